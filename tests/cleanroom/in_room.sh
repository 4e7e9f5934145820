#!/bin/bash
# Runs inside the clean room as /tmp/in_room.sh INTERPRETER WHEEL: WHEEL's
# file name must be what pip picks from /tmp/wheels for a fresh venv of
# INTERPRETER, and the installed module must then work. STRIPPED names the
# packages that must not be in the room.
set -euo pipefail
python=$1 expected=$2
venv=/tmp/venv
cd /tmp

no_toolchain_or_stripped_package() {
    ! command -v cc gcc g++ c++ clang >/dev/null || { echo "the room has a compiler" >&2; return 1; }
    local installed forbidden
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p')
    # The names are matched as fixed strings: "libstdc++6" is no pattern.
    forbidden=$({ grep -E -- '-dev$' <<<"$installed"; grep -Fx -f <(tr ' ' '\n' <<<"$STRIPPED") <<<"$installed"; } || true)
    [ -z "$forbidden" ] || { echo "the room has packages it must not have: $forbidden" >&2; return 1; }
}

# pip chooses among all the wheels by their tags; chosen.py says whether it
# took the expected one, and if not, why not.
install_by_tag() {
    local pip_status=0
    "$venv/bin/python" -m pip install -q --no-index --only-binary :all: --find-links /tmp/wheels \
        --report /tmp/pip-report.json tavric || pip_status=$?
    "$venv/bin/python" /tmp/chosen.py "/tmp/wheels/$expected" /tmp/pip-report.json "$pip_status"
}

# On a glibc older than 2.34, libpthread, libdl and librt are parts of the C
# library that live in files of their own.
links_only_the_c_library() {
    local extension
    for extension in $("$venv/bin/python" -c 'import tavric._tavric as t, tavric._lanes as l; print(t.__file__, l.__file__)'); do
        ldd "$extension"
        if ldd "$extension" | grep -v -E 'linux-vdso|ld-linux|lib(c|m|pthread|dl|rt)\.so'; then
            echo "$extension needs a library beyond the C library" >&2
            return 1
        fi
    done
}

command_line_works() {
    local stored
    stored=$(printf 'pass word\n' | "$venv/bin/python" -m tavric hash --rounds 4)
    echo "command line: $stored"
    printf 'pass word\n' | "$venv/bin/python" -m tavric check "$stored"
    if printf 'pass w0rd\n' | "$venv/bin/python" -m tavric check "$stored"; then
        echo "the command line accepted a wrong password" >&2
        return 1
    fi
}

no_toolchain_or_stripped_package
"$python" -m venv "$venv"
install_by_tag
"$venv/bin/python" /tmp/check.py
links_only_the_c_library
command_line_works
