# Sourced (after common.sh): the Debian roots that scripts build and test in.
# One function makes a root, one enters it; nothing else calls debootstrap,
# chroot or unshare.
#
#   make_root NAME SUITE ARCH [--then COMMAND] [PACKAGE...]
#       Prints the folder of the root NAME in the cache: a minbase Debian SUITE
#       for ARCH (Debian's names: amd64, arm64, s390x) with PACKAGEs, made once
#       and again only when the arguments change (they are its stamp). COMMAND,
#       if given, runs once on the host after debootstrap with the root's folder
#       as its argument (to strip or add what packages cannot); its text is part
#       of the stamp too. A foreign ARCH runs through qemu-user.
#
#   in_root ROOT [--bind FOLDER | --bind HOST:INSIDE]... [--env NAME=VALUE]... [--cd FOLDER] -- COMMAND...
#       Runs COMMAND in ROOT in a private mount namespace (so nothing stays
#       mounted however it ends), with /proc, /dev and the named folders
#       mounted, and an environment holding only PATH (root's, with the sbin
#       folders dpkg needs), HOME, LANG, TERM and the variables given. A FOLDER alone is seen at its host path.
#
# Roots are shared by every clone through the cache; making one takes a lock,
# so two runs that want the same root wait for each other.

roots_dir=$cache/roots

# qemu's name of each foreign architecture Debian's name stands for.
qemu_arch_of() {  # debian architecture
    case $1 in
        arm64) echo aarch64 ;;
        armhf) echo arm ;;
        *) echo "$1" ;;
    esac
}

host_debian_arch() { dpkg --print-architecture; }

make_root() {  # name suite arch [--then command] [packages...]
    local name=$1 suite=$2 arch=$3 then="" root stamp
    shift 3
    if [ "${1:-}" = --then ]; then then=$2; shift 2; fi
    root=$roots_dir/$name
    stamp="$suite $arch then=$then packages=$*"
    [ "$arch" = "$(host_debian_arch)" ] || enable_emulation "$(qemu_arch_of "$arch")" >&2
    mkdir -p "$roots_dir"
    # Each step says what its failure does: callers take the root's folder
    # through $(...), where errexit does not hold, and a root that failed
    # half-way must not be stamped as made.
    (
        flock 9
        [ "$(cat "$root/.made-with" 2>/dev/null)" = "$stamp" ] && exit 0
        apt_install debootstrap >&2 || exit 1
        log "making the root $name ($suite, $arch) in $root; kept for later runs"
        rm -rf "$root"
        local include=()
        [ $# -gt 0 ] && include=(--include="$(IFS=,; echo "$*")")
        run_logged "debootstrap of $name" "$root.debootstrap.log" \
            debootstrap --arch="$arch" --variant=minbase "${include[@]}" "$suite" "$root" "$(debian_mirror)" >&2 || exit 1
        # pip and other clients inside verify certificates with the host's bundle.
        mkdir -p "$root/etc/ssl/certs" && cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/" || exit 1
        if [ -n "$then" ]; then $then "$root" >&2 || { log "$then failed for the root $name"; exit 1; }; fi
        echo "$stamp" > "$root/.made-with"
    ) 9>"$roots_dir/$name.lock" || return 1
    echo "$root"
}

in_root() {  # root [--bind folder]... [--env name=value]... [--cd folder] -- command...
    local root=$1 binds=() envs=() folder=/
    shift
    while [ $# -gt 0 ]; do
        case $1 in
            --bind) binds+=("$2"); shift 2 ;;
            --env) envs+=("$2"); shift 2 ;;
            --cd) folder=$2; shift 2 ;;
            --) shift; break ;;
            *) echo "in_root: unknown option $1" >&2; return 2 ;;
        esac
    done
    # The host's name servers, as they are now.
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    unshare --mount --propagation private /bin/bash -euc '
        root=$1 count=$2
        shift 2
        mount -t proc proc "$root/proc"
        for folder in /dev /dev/pts /dev/shm; do
            mkdir -p "$root$folder" && mount --bind "$folder" "$root$folder"
        done
        while [ "$count" -gt 0 ]; do
            host=${1%%:*} inside=${1#*:}
            mkdir -p "$root$inside" && mount --bind "$host" "$root$inside"
            shift; count=$((count - 1))
        done
        exec chroot "$root" "$@"
    ' in_root "$root" "${#binds[@]}" "${binds[@]}" \
        /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb "${envs[@]}" \
        /bin/sh -c 'cd "$0" && exec "$@"' "$folder" "$@"
}
