# Sourced (after common.sh, toolchain.sh, manylinux.sh and roots.sh) by the
# scripts that build and test the musllinux wheels.
#   build_musl_wheels     builds the musllinux_1_2 wheels into dist/ (scripts/wheels musl)
#   musl_python           prints the prefix of CPython 3.13 built for musl, building it once
#   make_musl_root        prints the Debian trixie root that runs it
#
# No musl CPython can be had ready-made here, so one is built from the same
# Debian source as the free-threaded 3.13 (fetch_python_source), with Debian's
# musl-gcc, and zlib and libffi built for musl from Debian's sources. It runs
# in a trixie root: musl 1.2.5 loads what current musllinux wheels need
# (DT_RELR); bookworm's 1.2.3 does not (numpy's musllinux wheel crashes there).

musl_targets=(x86_64-linux-musl aarch64-linux-musl)
musl_prefix=$cache/musl-python3.13

# Which interpreters get a musllinux wheel for each architecture, as for the
# glibc wheels: every interpreter here on x86_64, 3.13t and 3.13 on aarch64.
musl_wheel_venvs() {  # arch
    local entry
    echo .venv
    if [ "$1" = x86_64 ]; then
        for entry in "${gil_versions[@]}"; do
            [ -x "${entry#*:}/bin/python" ] && echo "${entry#*:}"
        done
    else
        [ -x .venv-gil/bin/python ] && echo .venv-gil
    fi
    return 0
}

build_musl_wheels() {
    local target venv
    for target in "${musl_targets[@]}"; do
        for venv in $(musl_wheel_venvs "${target%%-*}"); do build_musl_wheel "$target" "$venv"; done
    done
}

# The interpreter here runs the build, as for the aarch64 glibc wheels: its
# headers serve, and the target's platform and extension suffix replace its
# own (musl's triplet is ARCH-linux-musl).
build_musl_wheel() {  # target, venv
    local target=$1 python=$2/bin/python arch abi suffix started=$SECONDS wheel repaired tag raw
    arch=${target%%-*}
    abi=$(abi_of "$python")
    raw=$repo/build/release/raw/$target-$abi
    log "building the $abi musllinux wheel for $arch"
    suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
    suffix=${suffix/-x86_64-linux-gnu./-$arch-linux-musl.}
    with_toolchain "$target" \
        env _PYTHON_HOST_PLATFORM="linux-$arch" SETUPTOOLS_EXT_SUFFIX="$suffix" \
        "$python" -m pip wheel -q --no-deps --config-settings=build-dir="build/release/$target/{wheel_tag}" \
        -w "$raw" . >/dev/null
    wheel=$(ls "$raw"/tavric-*.whl)
    read -r repaired tag <<<"$(repair_musllinux "$wheel" "$arch")"
    [ -n "$repaired" ] || exit 1
    add_row "$repaired" "$tag" "$started"
}

# auditwheel tags the wheel for musl 1.2 and must find no library to graft:
# the modules need musl's libc alone.
repair_musllinux() {  # wheel, arch
    local wheel=$1 arch=$2 out repaired report tag tag_ok
    out=$(mktemp -d)
    musl_libc_stand_in "$arch" "$out/libc"
    # It offers only this machine's architecture by name; "auto" takes the wheel's.
    musl_auditwheel repair --plat auto --ldpaths "$out/libc" -w "$out" "$wheel" >"$out/repair.log" 2>&1 ||
        { cat "$out/repair.log" >&2; musl_auditwheel show --ldpaths "$out/libc" "$wheel" >&2
          log "auditwheel cannot repair $wheel"; rm -rf "$out"; return 1; }
    repaired=$(ls "$out"/tavric-*.whl)
    report=$(musl_auditwheel show --ldpaths "$out/libc" "$repaired" | tr '\n' ' ')
    tag=$(report_tag "$report")
    tag_ok=false
    [[ $tag == musllinux_1_[12]_$arch && $(basename "$repaired") == *musllinux_1_2_$arch* ]] && tag_ok=true
    keep_checked_wheel "$out" "$repaired" "$report" "$tag_ok" "musllinux_1_2 $arch" || return 1
    echo "dist/$(basename "$repaired") musllinux_1_2_$arch"
}

# auditwheel knows musl's libc only by Alpine's name for it,
# libc.musl-<arch>.so.1, as Alpine's compiler links it; zig links musl's own
# name, libc.so. musl's loader takes any name libc.* for itself, whatever
# files the system has (Debian's musl has no libc.musl-* file), so both load
# alike. auditwheel is told that the wheel is musl's (seeing neither Alpine's
# name nor a musl loader, it takes this machine's glibc for the wheel's) and
# that libc.so is musl's libc too. It searches none of this machine's
# libraries (glibc's libc.so is a linker script it cannot read): only a
# folder holding a stand-in for musl's libc.so for the wheel's architecture,
# so that any other library the modules needed would be reported.
# An empty shared library named as musl's libc, for ARCH: all auditwheel
# reads of it is its name and architecture.
musl_libc_stand_in() {  # arch, folder
    mkdir -p "$2"
    : > "$2/empty.c"
    "$(zig_wrappers "$1-linux-musl")/cc" -shared -nostdlib -Wl,-soname,libc.so -o "$2/libc.so" "$2/empty.c"
}

musl_auditwheel() {  # auditwheel arguments...
    local tools
    tools=$(wheel_tools)
    PATH="$tools/bin:$PATH" "$tools/bin/python" -c '
import sys
from auditwheel import libc, policy
libc.Libc.detect = staticmethod(lambda: libc.Libc.MUSL)
alpine_names = policy._fixup_musl_libc_soname
policy._fixup_musl_libc_soname = lambda *args: alpine_names(*args) | {"libc.so"}
from auditwheel.main import main
sys.argv[0] = "auditwheel"
sys.exit(main())' "$@"
}

# A Debian trixie source package, fetched once into the cache; prints its
# upstream tarball.
musl_dependency_source() {  # source package
    local src_dir=$cache/src/$1
    if ! ls "$src_dir"/"$1"_*.orig.tar.* >/dev/null 2>&1; then
        mkdir -p "$src_dir"
        log "  downloading Debian's $1 source package (trixie)"
        (cd "$src_dir" && debian_source_apt source --download-only "$1" >/dev/null)
    fi
    ls "$src_dir"/"$1"_*.orig.tar.* | grep -v '\.asc$' | head -n1
}

# musl-gcc searches musl's headers alone; libffi and some of CPython's modules
# need the kernel's too, which a folder of links to them gives without
# exposing glibc's. configure asks the compiler for its multiarch triplet and
# refuses the answer of the glibc gcc that musl-gcc wraps (x86_64-linux-gnu,
# while musl's own is x86_64-linux-musl); a compiler that names none passes.
musl_compiler() {  # folder
    local dir=$1 header
    mkdir -p "$dir/kernel-headers"
    for header in /usr/include/linux /usr/include/asm-generic "/usr/include/$(gcc -print-multiarch)/asm"; do
        ln -sfn "$header" "$dir/kernel-headers/$(basename "$header")"
    done
    cat > "$dir/cc" <<'CC'
#!/bin/sh
[ "$*" = --print-multiarch ] && exit 0
exec musl-gcc "$@"
CC
    chmod +x "$dir/cc"
}

# zlib for pip's wheels, libffi for ctypes, sqlite for Django's tests.
build_musl_dependencies() {  # folder, prefix
    local dir=$1 prefix=$2 zlib libffi sqlite flags
    flags="-O2 -fPIC -isystem $dir/kernel-headers"
    zlib=$(musl_dependency_source zlib)
    libffi=$(musl_dependency_source libffi)
    sqlite=$(musl_dependency_source sqlite3)
    mkdir -p "$dir/zlib" "$dir/libffi" "$dir/sqlite"
    tar -xf "$zlib" -C "$dir/zlib" --strip-components=1
    tar -xf "$libffi" -C "$dir/libffi" --strip-components=1
    tar -xf "$sqlite" -C "$dir/sqlite" --strip-components=1
    run_logged "zlib for musl" "$cache/musl-zlib.log" in_tree "$dir/zlib" \
        env CC="$dir/cc" CFLAGS="$flags" sh -c "./configure --static --prefix='$prefix' && make -j$(nproc) install"
    run_logged "libffi for musl" "$cache/musl-libffi.log" in_tree "$dir/libffi" \
        env CC="$dir/cc" CFLAGS="$flags" sh -c "autoreconf -fi && ./configure --disable-shared --enable-static --with-pic \
            --disable-docs --prefix='$prefix' --libdir='$prefix/lib' && make -j$(nproc) install"
    # Its amalgamation is generated with this machine's tclsh.
    run_logged "sqlite for musl" "$cache/musl-sqlite.log" in_tree "$dir/sqlite" \
        env CC="$dir/cc" CFLAGS="$flags" sh -c "./configure --disable-shared --enable-static --with-pic \
            --disable-tcl --disable-readline --prefix='$prefix' --libdir='$prefix/lib' && make -j$(nproc) install"
}

# Built once per source tarball and compiler: the stamp names them.
musl_python() {
    local stamp work deps
    fetch_python_source
    # libffi's Debian source is its git tree: autoreconf makes configure.
    apt_install musl-tools linux-libc-dev autoconf automake libtool tcl >&2
    stamp="$(basename "$(python_source_tarball)") $(musl_dependency_source zlib | xargs basename) \
$(musl_dependency_source libffi | xargs basename) $(musl_dependency_source sqlite3 | xargs basename) musl $(dpkg-query -W -f='${Version}' musl-dev)"
    if [ "$(cat "$musl_prefix/.built-from" 2>/dev/null)" != "$stamp" ]; then
        log "building CPython 3.13 for musl once (about 5 minutes on one core), kept in $musl_prefix"
        work=$(mktemp -d)
        deps=$work/deps
        musl_compiler "$work"
        build_musl_dependencies "$work" "$deps" >&2
        # Only the dependencies built here are seen: none of this machine's
        # glibc libraries (OpenSSL, sqlite...) can be linked into it.
        build_cpython musl-python3.13 "$musl_prefix" CC="$work/cc" \
            CPPFLAGS="-I$deps/include -isystem $work/kernel-headers" LDFLAGS="-L$deps/lib" \
            PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" PKG_CONFIG_PATH= >&2
        rm -rf "$work" "$cache/musl-python3.13-src"
        rm -rf "$musl_prefix"/lib/python3.13/test "$musl_prefix"/lib/python3.13/idlelib
        echo "$stamp" > "$musl_prefix/.built-from"
    fi
    echo "$musl_prefix"
}

# The root that runs the musl interpreter: musl 1.2.5 and what the suite
# calls beside it: a C compiler for its preloaded shims and the embedding
# test (musl-gcc, as "cc"), binutils and musl's ldd for the ELF checks, the
# other systems the interoperability tests hash with, and pkg-config for the
# slow test that builds a wheel from the sdist.
musl_root_packages=(musl musl-dev musl-tools gcc binutils pkgconf apache2-utils openssh-client openssl)

# Debian's ldd and cc serve glibc; in this root both mean musl's.
musl_root_commands() {  # root
    mkdir -p "$1/usr/local/bin"
    ln -sfn /usr/bin/musl-gcc "$1/usr/local/bin/cc"
    printf '#!/bin/sh\nexec /lib/ld-musl-%s.so.1 --list "$@"\n' "$(uname -m)" > "$1/usr/local/bin/ldd"
    chmod +x "$1/usr/local/bin/ldd"
}

make_musl_root() {
    make_root musl-trixie trixie amd64 --then musl_root_commands "${musl_root_packages[@]}"
}
