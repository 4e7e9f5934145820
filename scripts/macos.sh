# Sourced (after common.sh and toolchain.sh) by scripts/platform-check: both
# extension modules linked for macOS on x86_64 and arm64 with zig, as the
# hosted runners build them, and checked with LLVM's Mach-O tools. Nothing
# here can run them.
#   check_macos_modules   links and checks both modules for each macOS target

# The deployment targets of the hosted macOS jobs.
macos_targets=(x86_64-macos.13.0 aarch64-macos.14.0)

# CPython 3.13's headers with a pyconfig.h configured for macOS on ARCH,
# made once from the same Debian source as the other interpreters here; prints
# the include folder. CPython's configure probes zig's macOS headers and
# libSystem; it refuses to cross-configure for macOS only because its list of
# known cross targets lacks it, so that one case is added to a copy of it.
macos_python_include() {  # zig target
    local target=$1 arch dir stamp work tarball build_python
    arch=${target%%-*}
    dir=$cache/macos-python3.13/$arch
    fetch_python_source
    tarball=$(python_source_tarball)
    stamp="$(basename "$tarball") $target zig $zig_version"
    if [ "$(cat "$dir/.made-from" 2>/dev/null)" != "$stamp" ]; then
        build_python=$(find_gil_python 3.13)
        [ -n "$build_python" ] || { log "configuring CPython for macOS needs a standard CPython 3.13 here"; return 1; }
        log "configuring CPython 3.13 for $target once (a few minutes), kept in $dir"
        work=$(mktemp -d)
        tar -xf "$tarball" -C "$work" --strip-components=1
        sed -i 's/^\t\*-\*-vxworks\*)$/\t*-apple-darwin*)\n\t\t_host_ident=$host_cpu\n\t\t;;\n&/' "$work/configure"
        # configure cannot ask a cross target's uname, nor run its
        # programs: what macOS answers is told.
        run_logged "CPython configure ($target)" "$cache/macos-python3.13-$arch-configure.log" \
            in_tree "$work" env MACHDEP=darwin ac_sys_system=Darwin ac_sys_release=20.0 \
            ./configure --host="$arch-apple-darwin" --build="$(uname -m)-pc-linux-gnu" \
            CC="$(zig_wrappers "$target")/cc" --with-build-python="$build_python" \
            ac_cv_file__dev_ptmx=yes ac_cv_file__dev_ptc=no ac_cv_buggy_getaddrinfo=no >&2 || { rm -rf "$work"; return 1; }
        rm -rf "$dir" && mkdir -p "$dir/include"
        cp -r "$work/Include" "$dir/include/python3.13"
        cp "$work/pyconfig.h" "$dir/include/python3.13/"
        rm -rf "$work"
        echo "$stamp" > "$dir/.made-from"
    fi
    echo "$dir/include/python3.13"
}

# Links both modules for TARGET, installed stripped as a wheel's are, and
# checks each.
link_macos_modules() {  # zig target
    local target=$1 arch include build python module
    arch=${target%%-*}
    include=$(macos_python_include "$target")
    build=$repo/build/macos/$arch
    python=$(find_gil_python 3.13)
    log "linking both modules for $target"
    rm -rf "$build" && mkdir -p "$build"
    with_toolchain "$target" \
        .venv/bin/cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPython_EXECUTABLE="$python" -DPython_INCLUDE_DIR="$include" -DSKBUILD_SOABI=cpython-313-darwin \
        -DCMAKE_STRIP="$(command -v llvm-strip)" \
        >"$build.log" 2>&1 || { cat "$build.log" >&2; return 1; }
    with_toolchain "$target" .venv/bin/cmake --build "$build" >>"$build.log" 2>&1 ||
        { tail -n 40 "$build.log" >&2; return 1; }
    .venv/bin/cmake --install "$build" --prefix "$build/staged" --strip >>"$build.log"
    for module in "$build"/staged/tavric/_tavric.cpython-313-darwin.so "$build"/staged/tavric/_lanes.cpython-313-darwin.so; do
        check_macos_module "$module" "$arch" || return 1
    done
}

# A macOS extension module is a Mach-O image for its architecture that needs
# libSystem alone (the interpreter's symbols are looked up when it is loaded:
# -undefined dynamic_lookup) and exports its init function alone, but for
# what zig's Mach-O linker exports whatever is asked: zig links it as a dylib
# (CMakeLists.txt says why) and adds two symbols of its own to every dylib's
# exports, the image's header and its handle for C++ static destructors; and
# its libc++abi defines the replaceable global operators new and delete
# visible, as the C++ standard has them, which no export list can hide from
# this linker. Under macOS's two-level namespace nothing else binds to them.
# Nothing else of the module's code, libc++ or nettle may be exported.
check_macos_module() {  # file, arch
    local file=$1 arch=$2 header libraries exports
    [ "$arch" = aarch64 ] && arch=arm64
    # magic, cputype, cpusubtype, caps, filetype...
    header=$(llvm-objdump --macho --private-header "$file" | awk '$1 ~ /^MH_MAGIC/ {print $2, $5}')
    [[ $header =~ ^${arch^^}\ (BUNDLE|DYLIB)$ ]] || { log "$file is not a Mach-O module for $arch: $header"; return 1; }
    # The first line names the file; a dylib then names itself.
    libraries=$(llvm-objdump --macho --dylibs-used "$file" | tail -n +2 | awk '{print $1}' |
        grep -vx "$(basename "$file")" | tr '\n' ' ')
    [ "$libraries" = "/usr/lib/libSystem.B.dylib " ] || { log "$file needs: $libraries"; return 1; }
    exports=$(llvm-nm --extern-only --defined-only --format=just-symbols "$file" |
        grep -vx '___dso_handle\|__mh_dylib_header\|__Z\(nw\|na\|dl\|da\)[A-Za-z0-9_]*' | tr '\n' ' ')
    [ "$exports" = "_PyInit_$(basename "$file" | cut -d. -f1) " ] || { log "$file exports: $exports"; return 1; }
    log "$(basename "$file") ($arch, ${header#* }): needs only $libraries; of its own symbols, exports only $exports"
}

check_macos_modules() {
    local target
    for target in "${macos_targets[@]}"; do link_macos_modules "$target"; done
}
