#!/usr/bin/env bash
# Checks the Debian package and the desktop's metadata: the package builds, lintian reports no
# errors, the software centre entry and the desktop entry validate, the manual pages list the
# commands the program has; then installs the package with apt-get in a clean Debian 12 root made
# here (debootstrap), runs both programs there, removes it and checks nothing is left behind.
# The clean root needs root rights and Debian's archive: without them that part is skipped, and
# says so. VELMORA_PACKAGE_CHROOT=0 skips it too.
# Usage: scripts/package_test.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$here/build"}
build_dir=$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)
fail() {
    echo "package test: FAILED: $*" >&2
    exit 1
}

deb=$("$here/scripts/package.sh" "$build_dir")
[ -f "$deb" ] || fail "no package was built"
echo "package test: built $(basename "$deb")"

# Depends computed from the binaries, plus the GStreamer plug-ins playback needs.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libgstreamer1.0-0 libsqlite3-0 gstreamer1.0-plugins-good; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian reports errors"; fi

metainfo="$build_dir/packaging/org.velmora.Velmora.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
desktop-file-validate "$here/packaging/org.velmora.Velmora.desktop" || fail "desktop-file-validate"

# The manual page lists exactly the commands of --help.
help_commands=$(VELMORA_HOME=$(mktemp -d) "$build_dir/src/cli/larvessa-cli" --help |
    sed -n '/^Commands/,$p' | awk '/^  [a-z]/ {print $1}')
page_commands=$(zcat "$build_dir/man/larvessa-cli.1.gz" | awk '/^\.SS / {print $2}' | sed 's/\\-/-/g')
[ -n "$help_commands" ] || fail "no commands in larvessa-cli --help"
[ "$help_commands" = "$page_commands" ] || fail "the manual page's commands differ from --help"
contents=$(dpkg-deb -c "$deb")
for page in larvessa.1.gz larvessa-cli.1.gz; do
    grep -q "usr/share/man/man1/$page" <<<"$contents" || fail "$page is not in the package"
done
echo "package test: metadata and manual pages checked"

if [ "${VELMORA_PACKAGE_CHROOT:-1}" = 0 ]; then
    echo "package test: SKIPPED the install in a clean root (VELMORA_PACKAGE_CHROOT=0)"
    exit 0
fi
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
    echo "package test: SKIPPED the install in a clean root (needs root and debootstrap)"
    exit 0
fi
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
mirror=${mirror:-http://deb.debian.org/debian}
root=$(mktemp -d /var/tmp/velmora-root.XXXXXX)
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
# Bounded, so that an archive that stops answering skips this part instead of stalling the run.
if ! timeout 900 debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1; then
    tail -n 5 "$root.log"
    rm -f "$root.log"
    echo "package test: SKIPPED the install in a clean root (debootstrap could not reach $mirror)"
    exit 0
fi
rm -f "$root.log"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/"
clean_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
in_root() { chroot "$root" "${clean_env[@]}" "$@"; }
in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var/cache -o -path /var/lib \
    -o -path /var/log \) -prune -o -print | sort >"$root/tmp/before.txt"
if ! timeout 600 chroot "$root" "${clean_env[@]}" apt-get -qq update; then
    echo "package test: SKIPPED the install in a clean root (its package lists could not be fetched)"
    exit 0
fi
timeout 900 chroot "$root" "${clean_env[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null || fail "apt-get install of the package"

in_root larvessa-cli --version || fail "larvessa-cli --version in the clean root"
# A second of silence as a WAV file, written byte by byte (the clean root has no encoder).
wav="$root/tmp/silence.wav"
{
    printf 'RIFF'; printf '\x24\x58\x01\x00'; printf 'WAVEfmt '
    printf '\x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00'
    printf 'data'; printf '\x00\x58\x01\x00'
    head -c 88064 /dev/zero
} >"$wav"
probe=$(in_root env VELMORA_HOME=/tmp/home larvessa-cli probe /tmp/silence.wav) ||
    fail "larvessa-cli probe in the clean root"
grep -q '"SampleRate":44100' <<<"$probe" || fail "probe in the clean root: $probe"
status=0
in_root env VELMORA_HOME=/tmp/home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp \
    timeout 1 larvessa >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "larvessa did not keep running offscreen (exit $status)"
echo "package test: installed and ran in a clean Debian 12 root"

in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velmora >/dev/null
in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var/cache -o -path /var/lib \
    -o -path /var/log \) -prune -o -print | sort >"$root/tmp/after.txt"
# What the package's dependencies brought may stay; nothing of Velmora's own may.
left=$(comm -13 "$root/tmp/before.txt" "$root/tmp/after.txt" | grep -i -E 'velmora|larvessa' || true)
[ -z "$left" ] || fail "left behind after removal: $left"
echo "package test: removed without a trace"
