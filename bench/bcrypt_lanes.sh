#!/bin/sh
# Builds bench/bcrypt_lanes.cpp through CMake's bench preset and runs it;
# arguments: [rounds] [first cost] [last cost], a round being one call of
# each lane count and of libxcrypt (on a shared machine, take a few hundred).
# CXX picks the compiler, to compare toolchains on the same code: each one
# gets a build folder of its own.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "${CXX:-}" ]; then
    build=build/bench-$(basename "$CXX")
    cmake --preset bench -B "$build" -DCMAKE_CXX_COMPILER="$CXX" >/dev/null
else
    build=build/bench
    cmake --preset bench >/dev/null
fi
cmake --build "$build" --target bcrypt_lanes_bench >/dev/null
exec "$build/bcrypt_lanes_bench" "$@"
