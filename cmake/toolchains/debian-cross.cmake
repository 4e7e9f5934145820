# Cross-compiling with one of Debian's cross compilers (g++-<triple>) against
# a root of the target's Debian packages, given as CMAKE_SYSROOT. Include it
# after setting cross_triple, e.g. s390x-linux-gnu.
if(NOT CMAKE_SYSROOT)
  message(FATAL_ERROR "give the target's root with -DCMAKE_SYSROOT=<dir>")
endif()

string(REGEX MATCH "^[^-]+" processor "${cross_triple}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_triple})
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)

# Libraries, headers and CMake packages come from the root alone; programs
# (pkg-config, the emulator) from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the root's .pc files only and prefixes their paths with
# the root, so that no host include or library folder gets in.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/${cross_triple}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# Whatever the build runs of its own output (GoogleTest's test discovery)
# goes through qemu-user, with the root's loader and libraries.
find_program(cross_emulator qemu-${processor}-static qemu-${processor} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator} -L ${CMAKE_SYSROOT})
