# zig's clang and libc++ for one target. TAVRIC_ZIG_WRAPPERS names a folder
# made by scripts/toolchain.sh's zig_wrappers: cc, c++, ar and ranlib bound to
# the target, and the target's names in target.cmake (zig's form, for example
# aarch64-linux-gnu.2.28 or x86_64-freebsd, its processor and CMake's system).
set(TAVRIC_ZIG_WRAPPERS "$ENV{TAVRIC_ZIG_WRAPPERS}")
if(NOT EXISTS "${TAVRIC_ZIG_WRAPPERS}/target.cmake")
  message(FATAL_ERROR "TAVRIC_ZIG_WRAPPERS must name a folder made by zig_wrappers (scripts/toolchain.sh)")
endif()
# tavric_zig_target, tavric_zig_arch and tavric_system_name, from the table
# of names in scripts/toolchain.sh.
include("${TAVRIC_ZIG_WRAPPERS}/target.cmake")

# Only a foreign target makes this a cross build: a build for the host's own
# system and processor (an older glibc, say) still runs its own test programs.
cmake_host_system_information(RESULT tavric_host_arch QUERY OS_PLATFORM)
if(NOT tavric_system_name STREQUAL CMAKE_HOST_SYSTEM_NAME OR NOT tavric_zig_arch STREQUAL tavric_host_arch)
  set(CMAKE_SYSTEM_NAME ${tavric_system_name})
  set(CMAKE_SYSTEM_PROCESSOR ${tavric_zig_arch})
endif()

set(CMAKE_C_COMPILER "${TAVRIC_ZIG_WRAPPERS}/cc")
set(CMAKE_CXX_COMPILER "${TAVRIC_ZIG_WRAPPERS}/c++")
set(CMAKE_AR "${TAVRIC_ZIG_WRAPPERS}/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${TAVRIC_ZIG_WRAPPERS}/ranlib" CACHE FILEPATH "")
set(TAVRIC_ZIG_TARGET "${tavric_zig_target}")
