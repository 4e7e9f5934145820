# zig's clang and libc++ for one target. TAVRIC_ZIG_WRAPPERS names a folder
# made by scripts/toolchain.sh's zig_wrappers: cc, c++, ar and ranlib bound to
# the target, whose name is in its file "target" (zig's form, for example
# aarch64-linux-gnu.2.28 or x86_64-freebsd).
set(TAVRIC_ZIG_WRAPPERS "$ENV{TAVRIC_ZIG_WRAPPERS}")
if(NOT EXISTS "${TAVRIC_ZIG_WRAPPERS}/target")
  message(FATAL_ERROR "TAVRIC_ZIG_WRAPPERS must name a folder made by zig_wrappers (scripts/toolchain.sh)")
endif()
file(STRINGS "${TAVRIC_ZIG_WRAPPERS}/target" tavric_zig_target LIMIT_COUNT 1)
string(REPLACE "-" ";" tavric_zig_parts "${tavric_zig_target}")
list(GET tavric_zig_parts 0 tavric_zig_arch)
list(GET tavric_zig_parts 1 tavric_zig_os)
string(REGEX REPLACE "\\..*" "" tavric_zig_os "${tavric_zig_os}")  # macos.11.0: the version
set(tavric_system_names linux Linux freebsd FreeBSD macos Darwin windows Windows)
list(FIND tavric_system_names "${tavric_zig_os}" tavric_os_index)
math(EXPR tavric_os_index "${tavric_os_index} + 1")
list(GET tavric_system_names ${tavric_os_index} tavric_system_name)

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
