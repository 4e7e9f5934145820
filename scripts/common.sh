# Sourced by the scripts: where things live, and helpers they share.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Built interpreters and the clean-room roots live outside the repository and
# are reused between clones.
cache=${TAVRIC_CACHE:-$HOME/.cache/tavric}
# The free-threaded CPython the suite, the wheels and the instrumented
# interpreters are built from; a move to another release is this line alone.
free_threaded_version=3.13
free_threaded_abi=${free_threaded_version/./}t  # 313t, as wheel and module names carry it
free_threaded_name=python${free_threaded_version}t
ft_prefix=$cache/$free_threaded_name
ft_python=$ft_prefix/bin/$free_threaded_name
# The free-threaded interpreter built with ThreadSanitizer and debug checks
# (scripts/tsan), and the free-threaded debug build the leak hunt counts
# references with (scripts/leaks).
tsan_prefix=$cache/$free_threaded_name-tsan
debug_prefix=$cache/$free_threaded_name-debug

log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }

# Compiled objects are kept in the cache, between builds and between clones
# (ccache, which scripts/setup installs): the wheels of one target share all
# but their interpreter's objects, and a run compiles only what changed.
# ccache hashes each compiler's content (zig's wrappers name zig's version)
# and every file a source includes. Sources are passed relative to the build
# folder, which CMakeLists.txt maps back, so that a release build is byte for
# byte what it is without the cache.
use_compiler_cache() {
    command -v ccache >/dev/null || return 0
    export CCACHE_DIR=$cache/ccache CCACHE_MAXSIZE=5G CCACHE_BASEDIR=$repo \
        CCACHE_COMPILERCHECK=content CCACHE_NOHASHDIR=1
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
}
use_compiler_cache

# Runs a step and says how long it took. A failure is returned, not passed
# over, also inside $(...), where errexit does not hold.
timed() {  # description, command...
    local what=$1 started=$SECONDS status=0
    shift
    "$@" || status=$?
    if [ "$status" != 0 ]; then log "$what failed after $((SECONDS - started)) s"; return "$status"; fi
    log "$what: $((SECONDS - started)) s"
}

# The Debian mirror from the machine's own apt configuration; nothing is edited.
debian_mirror() {
    local uri
    uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n1 || true)
    if [ -z "$uri" ]; then
        uri=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -n1 || true)
    fi
    [ -n "$uri" ] || { echo "no Debian mirror found in the apt sources" >&2; exit 1; }
    echo "$uri"
}

# A standard (GIL) CPython of the given version, when the machine has one
# with venv: pyenv's, else Debian's.
find_gil_python() {  # version, e.g. 3.13
    local c
    for c in "$HOME"/.pyenv/versions/"$1".*/bin/"python$1" "/usr/bin/python$1"; do
        [ -x "$c" ] || continue
        if "$c" -c 'import sys, sysconfig; sys.exit(bool(sysconfig.get_config_var("Py_GIL_DISABLED")))' 2>/dev/null &&
           "$c" -c 'import venv, ensurepip' 2>/dev/null; then
            echo "$c"; return
        fi
    done
}

# The standard interpreters the suite runs on beside the free-threaded one,
# each with its venv: VERSION:VENV.
gil_versions=(3.13:.venv-gil 3.11:.venv-3.11 3.12:.venv-3.12)

apt_install() {  # packages...
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    log "installing system packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Runs a command with its output in a log file, printing a line every 30 s so
# that a long build is seen to move; the log's tail is shown if it fails.
run_logged() {  # description, log file, command...
    local what=$1 file=$2 started=$SECONDS
    shift 2
    "$@" >"$file" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        if (( (SECONDS - started) % 30 == 0 )); then log "  $what: $((SECONDS - started)) s so far"; fi
    done
    if ! wait "$pid"; then
        tail -n 30 "$file" >&2
        log "$what failed; the whole log is $file"
        return 1
    fi
    log "  $what: done in $((SECONDS - started)) s"
}

# Runs apt-get over a private apt folder that knows Debian trixie's source
# packages; the machine's own apt sources are only read.
debian_source_apt() {  # apt-get arguments...
    local apt_dir=$cache/apt
    local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
                -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
    if [ ! -f "$apt_dir/lists/.updated" ]; then
        mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
        cat > "$apt_dir/sources/trixie-src.sources" <<SRC
Types: deb-src
URIs: $(debian_mirror)
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        apt-get "${opts[@]}" update -qq
        touch "$apt_dir/lists/.updated"
    fi
    apt-get "${opts[@]}" "$@" && return
    # Debian replaces a source package's files as it publishes updates, so the
    # lists kept here go stale: read them again once.
    apt-get "${opts[@]}" update -qq && apt-get "${opts[@]}" "$@"
}

# Downloads Debian's source package of the free-threaded interpreter's
# release (trixie's) into the cache.
fetch_python_source() {
    local src_dir=$cache/src package=python$free_threaded_version
    ls "$src_dir"/${package}_*.orig.tar.* >/dev/null 2>&1 && return
    mkdir -p "$src_dir"
    log "  downloading Debian's $package source package (trixie)"
    (cd "$src_dir" && debian_source_apt source --download-only "$package" >/dev/null)
}

# The path of the source tarball fetch_python_source downloaded.
python_source_tarball() { ls "$cache"/src/python${free_threaded_version}_*.orig.tar.* | head -n1; }

# Builds CPython (the release of python_source_tarball) into PREFIX with the given configure arguments; logs go
# to the cache as NAME-*.log. The source tree is kept as NAME-src for the
# files some runs need from it (ThreadSanitizer's suppressions).
#   build_cpython [--no-compiled-stdlib] [--in-root ROOT] NAME PREFIX [configure arguments...]
# With --no-compiled-stdlib, the standard library is installed without
# byte-compiling it, and without pip: an instrumented interpreter spends a
# quarter of an hour on that, while at run time it compiles just the modules
# it imports (once, with use_pycache below). Both install steps call
# $(PYTHON_FOR_BUILD), which "true" then stands in for.
# With --in-root ROOT (made by roots.sh, which the caller then sources),
# configure, make and install run in ROOT, so that the interpreter links
# against that root's C library; PREFIX is then a path inside the root, and
# the source tree is ROOT/usr/src/NAME-src.
build_cpython() {
    local root="" install_args=()
    while true; do
        case $1 in
            --no-compiled-stdlib) install_args=(PYTHON_FOR_BUILD=true); shift ;;
            --in-root) root=$2; shift 2 ;;
            *) break ;;
        esac
    done
    local name=$1 prefix=$2 started=$SECONDS tree tarball step=(in_tree)
    shift 2
    tree=$cache/$name-src
    if [ -n "$root" ]; then
        tree=/usr/src/$name-src
        step=(in_root_folder "$root")
    fi
    fetch_python_source
    tarball=$(python_source_tarball)
    rm -rf "$root$tree" "$root$prefix" && mkdir -p "$root$tree"
    tar -xf "$tarball" -C "$root$tree" --strip-components=1
    run_logged "configure" "$cache/$name-configure.log" "${step[@]}" "$tree" ./configure --prefix="$prefix" "$@"
    run_logged "compile" "$cache/$name-make.log" "${step[@]}" "$tree" make -j"$(nproc)"
    run_logged "install" "$cache/$name-install.log" "${step[@]}" "$tree" make install "${install_args[@]}"
    log "  $name built in $((SECONDS - started)) s"
}

# Runs a command in a folder of the build.
in_tree() {  # folder, command...
    local tree=$1
    shift
    (cd "$tree" && "$@")
}

# Runs a command in a folder of a root, with none of this machine's environment.
in_root_folder() {  # root, folder, command...
    local root=$1 folder=$2
    shift 2
    in_root "$root" --cd "$folder" -- "$@"
}

# Lets an interpreter keep what it compiles, whatever the environment says
# (some machines set PYTHONDONTWRITEBYTECODE), in a folder of the cache
# rather than beside the sources.
use_pycache() {  # name
    unset PYTHONDONTWRITEBYTECODE
    export PYTHONPYCACHEPREFIX=$cache/pycache/$1
}

# A venv over one of the cache's interpreters that sees its packages: pip and
# the test requirements go once into the interpreter itself (an instrumented
# one takes minutes to install them, which every clone would pay again), and
# the project into the venv.
#   make_overlay_venv INTERPRETER VENV [requirements...]
make_overlay_venv() {
    local python=$1 venv=$2
    shift 2
    local stamp
    stamp=$(dirname "$(dirname "$python")")/installed-requirements
    if [ "$(cat "$stamp" 2>/dev/null)" != "$*" ]; then
        log "installing pip and $* into $(dirname "$(dirname "$python")") (once; a few minutes)"
        # Modules are compiled when first imported, not all at install.
        PIP_NO_COMPILE=1 "$python" -m ensurepip >/dev/null
        PIP_NO_COMPILE=1 "$python" -m pip install -q "$@"
        echo "$*" > "$stamp"
    fi
    [ -x "$venv/bin/python" ] || "$python" -m venv --system-site-packages --without-pip "$venv"
}

# clang++ (for libFuzzer and ThreadSanitizer), installed if missing; prints
# its path. The C compiler is beside it, named clang for clang++.
find_clang() {
    local clang
    clang=$(command -v clang++ || command -v clang++-14 || true)
    if [ -z "$clang" ]; then
        log "installing clang"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq clang libclang-rt-dev >/dev/null 2>&1 ||
            apt-get install -y -qq clang-14 libclang-rt-14-dev >/dev/null
        clang=$(command -v clang++ || command -v clang++-14)
    fi
    echo "$clang"
}

# Lets the kernel run another architecture's programs through qemu-user.
# Debian registers the handlers with the F flag: the emulator is opened once,
# at registration, so it need not be inside a root.
enable_emulation() {  # qemu's name of the architecture: s390x, aarch64, ...
    apt_install qemu-user-static binfmt-support
    local handler=/proc/sys/fs/binfmt_misc/qemu-$1
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [ -f "$handler" ] || update-binfmts --enable "qemu-$1"
    grep -qx enabled "$handler" || { echo "the qemu-$1 handler is disabled" >&2; exit 1; }
    grep -q '^flags: .*F' "$handler" || { echo "the qemu-$1 handler lacks the F flag" >&2; exit 1; }
}

# Installs this checkout into a venv, built afresh into its build folder:
# the one place the instrumented builds (scripts/sanitize, scripts/tsan,
# scripts/leaks) take their pip and scikit-build settings from. With
# --no-build-isolation the build uses the venv's own scikit-build-core (an
# instrumented interpreter takes minutes to make an isolated environment).
#   install_checkout [--no-build-isolation] VENV BUILD_FOLDER [scikit-build setting=value...]
install_checkout() {
    local args=(-q --force-reinstall --no-deps)
    if [ "$1" = --no-build-isolation ]; then args+=("$1"); shift; fi
    local venv=$1 build_folder=$2 setting
    shift 2
    args+=(--config-settings=build-dir="$build_folder")
    for setting in "$@"; do args+=(--config-settings="$setting"); done
    "$venv/bin/python" -m pip install "${args[@]}" "$repo"
}

# A build under sanitizers: optimised, with debug information for their
# reports, and with the fault-injection seams the fault tests preload.
# (scikit-build-core drops a build type given in CMAKE_ARGS, so it goes
# through its own setting.)
#   install_sanitized [--no-build-isolation] VENV BUILD_FOLDER SANITIZERS, e.g. address,undefined
install_sanitized() {
    local options=()
    if [ "$1" = --no-build-isolation ]; then options=("$1"); shift; fi
    install_checkout "${options[@]}" "$1" "$2" cmake.build-type=RelWithDebInfo \
        cmake.define.TAVRIC_SANITIZE="$3" cmake.define.TAVRIC_FAULT_SEAMS=ON
}

# A hash of everything a build of the package reads: the content and path of
# every file in the checkout, tracked or new, committed or not, that is
# neither ignored nor among the folders no build reads; the environment that
# steers the compiler and CMake; the compiler's and nettle's versions. Empty
# outside a git checkout.
package_inputs_hash() {
    git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
    {
        (cd "$repo" && git ls-files -z --cached --others --exclude-standard -- . \
            ':!tests' ':!docs' ':!bench' ':!fuzz' ':!scripts' ':!.ci' ':!.github' |
            sort -zu | xargs -0 -r sha256sum 2>/dev/null || true)
        env | grep -E '^(CC|CXX|CFLAGS|CXXFLAGS|CPPFLAGS|LDFLAGS|CMAKE_[A-Z_]*|SKBUILD_[A-Z_]*|PKG_CONFIG_PATH)=' | sort || true
        "${CXX:-c++}" --version 2>/dev/null | head -n1 || true
        pkg-config --modversion nettle 2>/dev/null || true
    } | sha256sum | cut -d' ' -f1
}

# The tools pinned in one of pyproject.toml's dependency groups, in a venv
# of their own under build/ that is made again when the pins change; prints
# the venv's bin folder. The first standard interpreter of the versions
# given serves, else the free-threaded one: the tools are pure Python or
# ship in wheels.
#   group_tools GROUP VERSION...
group_tools() {
    local group=$1 venv=$repo/build/$1-tools python="" version pins
    shift
    for version in "$@"; do
        python=$(find_gil_python "$version" || true)
        [ -n "$python" ] && break
    done
    [ -n "$python" ] || python=$ft_python
    [ -x "$python" ] || { echo "no interpreter for the $group tools: run scripts/setup" >&2; exit 1; }
    pins=$("$python" -c 'import sys, tomllib; print(*tomllib.load(open(sys.argv[1], "rb"))["dependency-groups"][sys.argv[2]])' \
        "$repo/pyproject.toml" "$group")
    if [ "$(cat "$venv/pins" 2>/dev/null)" != "$pins" ]; then
        log "installing $pins into build/$group-tools"
        rm -rf "$venv"
        "$python" -m venv "$venv"
        # shellcheck disable=SC2086  # one word per pin
        "$venv/bin/python" -m pip install -q $pins >&2
        echo "$pins" > "$venv/pins"
    fi
    echo "$venv/bin"
}

# The formatters and linters pinned in the "lint" group.
lint_tools() { group_tools lint 3.13 3.12 3.11; }

# The documentation site's generator and checks, pinned in the "docs" group
# (its Sphinx needs 3.12 or later).
docs_tools() { group_tools docs 3.13 3.12; }

# The reviewers of the hosted-CI workflows, pinned in the "workflow-check" group.
workflow_tools() { group_tools workflow-check 3.13 3.12 3.11; }

# The C and C++ sources clang-format keeps, tracked or new (not ignored),
# NUL-separated; the generated tables (*.inc) are left as generated.
cpp_sources() {
    (cd "$repo" && git ls-files -z --cached --others --exclude-standard -- '*.c' '*.h' '*.cc' '*.cpp' '*.hpp' |
        sort -zu | while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done)
}
