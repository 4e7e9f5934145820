# s390x: a big-endian target. cmake --preset unit-s390x -DCMAKE_SYSROOT=<root>
set(cross_triple s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
