# Sourced by the scripts that build what ships: zig's clang with its own
# libc++, which is linked statically and reads no environment variable, for
# every target (docs/packaging.md says why), and nettle's static archive built
# with it.
#   zig_wrappers TARGET       prints a folder holding cc, c++, ar and ranlib for TARGET
#   static_nettle TARGET      prints the prefix of nettle built for TARGET
#   host_target               prints the machine's own TARGET (hosted runners)
#   with_toolchain TARGET CMD runs CMD so that CMake builds with both for TARGET
# TARGET is zig's: x86_64-linux-gnu.2.28, aarch64-linux-gnu.2.28,
# x86_64-linux-musl, x86_64-freebsd, ...

zig_version=0.17.1

zig_executable() {
    local venv=$cache/zig/venv python
    if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -m ziglang version 2>/dev/null | grep -qx "$zig_version"; then
        python=$(command -v python3)
        log "installing zig $zig_version (PyPI's ziglang) into $venv"
        rm -rf "$venv" && "$python" -m venv "$venv"
        "$venv/bin/python" -m pip install -q "ziglang==$zig_version"
    fi
    "$venv/bin/python" -c 'import ziglang, os; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))'
}

# How each system zig builds for is named by GNU configure (nettle's --host)
# and by CMake (CMAKE_SYSTEM_NAME): the one table of the toolchain's names.
#   zig's system (after the processor, before any version), GNU's, CMake's
zig_systems=(
    "linux-gnu   linux-gnu           Linux"
    "linux-musl  linux-musl          Linux"
    "freebsd     unknown-freebsd14.0 FreeBSD"
    "macos       apple-darwin        Darwin"
    "windows-gnu w64-mingw32         Windows"
)

# Prints the GNU and CMake names of TARGET's system.
target_system_names() {  # target
    local system=${1#*-} row zig gnu cmake
    system=${system%%.*}  # linux-gnu.2.28, macos.13.0: the version
    for row in "${zig_systems[@]}"; do
        read -r zig gnu cmake <<<"$row"
        [ "$zig" = "$system" ] && { echo "$gnu $cmake"; return; }
    done
    log "no system named $system in zig_systems (scripts/toolchain.sh)"
    return 1
}

zig_wrappers() {  # target
    local target=$1 zig dir tool names
    zig=$(zig_executable)
    names=$(target_system_names "$target")
    dir=$cache/zig/targets/$target
    mkdir -p "$dir"
    for tool in cc c++ ar ranlib; do
        case $tool in
            cc | c++) printf '#!/bin/sh\n# zig %s\nexec "%s" %s -target %s "$@"\n' "$zig_version" "$zig" "$tool" "$target" ;;
            *) printf '#!/bin/sh\n# zig %s\nexec "%s" %s "$@"\n' "$zig_version" "$zig" "$tool" ;;
        esac > "$dir/$tool.new"
        chmod +x "$dir/$tool.new" && mv "$dir/$tool.new" "$dir/$tool"
    done
    # cmake/toolchains/zig.cmake reads the target's processor and system.
    printf 'set(tavric_zig_target %s)\nset(tavric_zig_arch %s)\nset(tavric_system_name %s)\n' \
        "$target" "${target%%-*}" "${names#* }" > "$dir/target.cmake"
    echo "$dir"
}

# nettle's release, the one every build links: here from Debian's source
# package (trixie), whose orig tarball is that release; on hosted runners,
# which have no Debian archive, from GNU's. Either is checked against one hash.
nettle_version=3.10.1
nettle_sha256=b0fcdd7fc0cdea6e80dcf1dd85ba794af0d5b4a57e26397eee3bc193272d9132

nettle_source() {
    local src_dir=$cache/src/nettle file sum
    file=$src_dir/nettle_$nettle_version.orig.tar.gz
    if [ ! -f "$file" ]; then
        mkdir -p "$src_dir"
        if command -v apt-get >/dev/null; then
            log "  downloading Debian's nettle source package (trixie)"
            (cd "$src_dir" && debian_source_apt source --download-only nettle >/dev/null)
            [ -f "$file" ] || { log "trixie's nettle is no longer $nettle_version: update nettle_version and nettle_sha256"; return 1; }
        else
            log "  downloading nettle $nettle_version's release"
            curl -fsSLo "$file.part" "https://ftp.gnu.org/gnu/nettle/nettle-$nettle_version.tar.gz" && mv "$file.part" "$file"
        fi
    fi
    sum=$( (sha256sum "$file" 2>/dev/null || shasum -a 256 "$file") | cut -d' ' -f1)
    [ "$sum" = "$nettle_sha256" ] || { log "$file is not nettle $nettle_version's release (SHA-256 $sum)"; return 1; }
    echo "$file"
}

static_nettle() {  # target
    local target=$1 source prefix wrappers work host cflags names
    source=$(nettle_source)
    prefix=$cache/nettle/$nettle_version-$target
    [ -f "$prefix/.complete" ] && { echo "$prefix"; return; }
    # nettle's assembly goes through m4 (hosted runners: scripts/ci/nettle).
    command -v m4 >/dev/null || apt_install m4 >&2
    wrappers=$(zig_wrappers "$target")
    work=$(mktemp -d)
    mkdir -p "$cache/nettle"
    tar -xf "$source" -C "$work" --strip-components=1
    names=$(target_system_names "$target")
    host=${target%%-*}-${names%% *}
    cflags="-O2 -fPIC"
    # zig's Mach-O linker exports every symbol that is not hidden (see
    # CMakeLists.txt), so nettle's are hidden where it builds.
    [[ $target == *-macos* ]] && cflags+=" -fvisibility=hidden"
    log "  building $(basename "$prefix")"
    (
        set -e
        cd "$work"
        # Only SHA-512 is linked; no public-key code (no GMP), no run-time CPU
        # dispatch (it reads NETTLE_FAT_OVERRIDE), position-independent for
        # the shared module.
        run_logged "nettle configure ($target)" "$cache/nettle/$target-configure.log" \
            ./configure --host="$host" --prefix="$prefix" --libdir="$prefix/lib" \
            --disable-shared --enable-static --disable-public-key --disable-fat \
            --disable-documentation --disable-openssl \
            CC="$wrappers/cc" AR="$wrappers/ar" RANLIB="$wrappers/ranlib" CFLAGS="$cflags"
        run_logged "nettle build ($target)" "$cache/nettle/$target-make.log" make -j"$(getconf _NPROCESSORS_ONLN)" libnettle.a
        run_logged "nettle install ($target)" "$cache/nettle/$target-install.log" make install-headers install-static install-pkgconfig
    ) >&2 || { rm -rf "$work"; return 1; }
    rm -rf "$work"
    touch "$prefix/.complete"
    echo "$prefix"
}

# zig's name of the machine's own platform, for hosted runners (scripts/ci).
host_target() {
    local arch
    arch=$(uname -m)
    [ "$arch" = arm64 ] && arch=aarch64
    case "$(uname -s)" in
        Linux)
            if ldd --version 2>&1 | grep -qi musl; then echo "$arch-linux-musl"; else echo "$arch-linux-gnu.2.28"; fi ;;
        Darwin) echo "$arch-macos.${MACOSX_DEPLOYMENT_TARGET:-11.0}" ;;
        FreeBSD) echo "$arch-freebsd" ;;
        *) log "no zig target for $(uname -s)"; return 1 ;;
    esac
}

# Runs a command with the environment that makes CMake build with zig for
# TARGET and find nettle built for it, and nothing of the host's.
with_toolchain() {  # target, command...
    local target=$1 nettle
    shift
    nettle=$(static_nettle "$target")
    TAVRIC_ZIG_WRAPPERS=$(zig_wrappers "$target") \
    CMAKE_TOOLCHAIN_FILE=$repo/cmake/toolchains/zig.cmake \
    PKG_CONFIG_LIBDIR=$nettle/lib/pkgconfig PKG_CONFIG_PATH= \
        "$@"
}
