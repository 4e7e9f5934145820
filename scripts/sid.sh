# Sourced by scripts that need the newest CPython releases: Debian sid ships
# 3.14 and 3.15 (standard builds) as binary packages. A minbase sid root with
# both interpreters, what the suite calls and a venv of the suite's
# requirements per interpreter is made once into the cache.
#   make_sid_root            makes or reuses the root
#   sid_suite_venv VERSION   prints the root's venv of the suite's requirements for python VERSION
#   in_sid COMMAND...        runs COMMAND in the root, with nothing of the host's environment
#                            but the variables named in sid_pass

sid_root=$cache/roots/sid
sid_versions=(3.14 3.15)
# The interpreters, and what the suite calls: a C compiler for the preloaded
# shims and the embedding test, binutils and ldd for the ELF checks, the other
# systems the interoperability tests hash with, and for the slow test that
# builds a wheel from the sdist, a C++ compiler and nettle found by pkg-config.
sid_packages=(python3.14-dev python3.14-venv python3.15-dev python3.15-venv
              gcc g++ libc6-dev binutils pkg-config nettle-dev apache2-utils openssh-client openssl)
# The suite's requirements: pyproject.toml's test group, mypy for the typing
# tests, and build, which the slow packaging test calls.
sid_extra_requirements=(mypy build)
sid_requirements="$(grep '^test = ' "$repo/pyproject.toml") ${sid_extra_requirements[*]}"

# zig's global cache of the runtime libraries it builds (libc++, glibc's
# stubs), shared with the host's builds.
sid_zig_cache=${ZIG_GLOBAL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zig}

# In a private mount namespace, so that nothing stays mounted when the command
# ends, however it ends. The repository and the cache (zig, nettle) are seen
# at their host paths. Variables named in sid_pass are handed in.
in_sid() {  # command...
    local folders passed=(ZIG_GLOBAL_CACHE_DIR="$sid_zig_cache") name
    mkdir -p "$sid_zig_cache"
    folders="$repo $cache $sid_zig_cache"
    for name in ${sid_pass:-}; do passed+=("$name=${!name}"); done
    unshare --mount --propagation private /bin/bash -euc '
        root=$1 folders=$2
        shift 2
        mount -t proc proc "$root/proc"
        for folder in /dev /dev/pts /dev/shm $folders; do
            mkdir -p "$root$folder" && mount --bind "$folder" "$root$folder"
        done
        exec chroot "$root" "$@"
    ' in_sid "$sid_root" "$folders" \
        /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb "${passed[@]}" "$@"
}

make_sid_root() {
    local wanted="${sid_packages[*]}" version
    if [ "$(cat "$sid_root/.complete" 2>/dev/null)" != "$wanted" ]; then
        apt_install debootstrap
        log "making the Debian sid root (about a minute), kept in $sid_root"
        rm -rf "$sid_root" && mkdir -p "$(dirname "$sid_root")"
        run_logged "debootstrap" "$sid_root.debootstrap.log" \
            debootstrap --variant=minbase --include="$(IFS=,; echo "${sid_packages[*]}")" \
            sid "$sid_root" "$(debian_mirror)"
        # pip inside the root verifies PyPI's certificate with the host's bundle.
        mkdir -p "$sid_root/etc/ssl/certs" && cp /etc/ssl/certs/ca-certificates.crt "$sid_root/etc/ssl/certs/"
        echo "$wanted" > "$sid_root/.complete"
    fi
    cp /etc/resolv.conf "$sid_root/etc/resolv.conf"
    for version in "${sid_versions[@]}"; do make_sid_suite_venv "$version"; done
}

sid_suite_venv() {  # version
    echo "/opt/suite-$1"
}

make_sid_suite_venv() {  # version
    local venv stamp
    venv=$(sid_suite_venv "$1")
    stamp=$sid_root$venv/requirements
    [ "$(cat "$stamp" 2>/dev/null)" = "$sid_requirements" ] && return
    log "installing the suite's requirements for $1 into the root's $venv"
    rm -rf "$sid_root$venv"
    run_logged "the suite's requirements for $1" "$sid_root.pip-$1.log" \
        in_sid /bin/sh -c "python$1 -m venv $venv && $venv/bin/python -m pip install -q --upgrade pip &&
                           $venv/bin/python -m pip install -q --group $repo/pyproject.toml:test ${sid_extra_requirements[*]}"
    echo "$sid_requirements" > "$stamp"
}
