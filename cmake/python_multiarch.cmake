# Debian's interpreters keep the real pyconfig.h in a multiarch folder, which
# theirs includes as <MULTIARCH/pythonX.Y/pyconfig.h>. A compiler that must
# not search the whole include folder (zig's clang brings the target's C
# library headers; scripts/free-threaded-headers compiles against another
# root's) is given a folder holding just links to those folders.
#
# In a project: include() it and call
#   tavric_python_multiarch_shim(<include folder> <X.Y> <shim folder> <result variable>)
# which sets the result variable to whether it found any. As a script:
#   cmake -DINCLUDE_ROOT=<include folder> -DPYTHON_VERSION=<X.Y> -DSHIM=<shim folder> -P cmake/python_multiarch.cmake
function(tavric_python_multiarch_shim include_root version shim result)
  file(GLOB configs LIST_DIRECTORIES true "${include_root}/*/python${version}*")
  foreach(config IN LISTS configs)
    file(RELATIVE_PATH relative "${include_root}" "${config}")
    get_filename_component(parent "${shim}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${config}" "${shim}/${relative}" SYMBOLIC)
  endforeach()
  if(configs)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tavric_python_multiarch_shim("${INCLUDE_ROOT}" "${PYTHON_VERSION}" "${SHIM}" found)
  if(NOT found)
    message(FATAL_ERROR "no ${INCLUDE_ROOT}/*/python${PYTHON_VERSION}")
  endif()
endif()
