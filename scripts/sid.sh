# Sourced (after common.sh and roots.sh) by scripts that need the newest
# CPython releases: Debian sid ships 3.14 and 3.15 (standard builds) as
# binary packages. A minbase sid root with both interpreters, what the suite
# calls and a venv of the suite's requirements per interpreter is made once
# into the cache.
#   make_sid_root            makes or reuses the root, and sets sid_root to its folder
#   sid_suite_venv VERSION   prints the root's venv of the suite's requirements for python VERSION
#   in_sid [--env NAME=VALUE]... -- COMMAND...
#                            runs COMMAND in the root, with nothing of the host's
#                            environment but the variables given

sid_root=""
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

# The repository and the cache (zig, nettle) are seen at their host paths.
in_sid() {  # [--env name=value]... -- command...
    mkdir -p "$sid_zig_cache"
    in_root "$sid_root" --bind "$repo" --bind "$cache" --bind "$sid_zig_cache" \
        --env ZIG_GLOBAL_CACHE_DIR="$sid_zig_cache" "$@"
}

make_sid_root() {
    local version
    sid_root=$(make_root sid-suite sid amd64 "${sid_packages[@]}")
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
        in_sid -- /bin/sh -c "python$1 -m venv $venv && $venv/bin/python -m pip install -q --upgrade pip &&
                           $venv/bin/python -m pip install -q --group $repo/pyproject.toml:test ${sid_extra_requirements[*]}"
    echo "$sid_requirements" > "$stamp"
}
