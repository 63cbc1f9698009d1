#!/usr/bin/env bash
# Builds the Debian package from a finished build (no second build), lints it, and
# installs, starts and removes it in a throwaway root: nothing goes near the real
# system, even when run as root.
# Usage: tests/package_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PATH="$PATH:/usr/sbin:/sbin"   # dpkg wants ldconfig and start-stop-daemon in reach

fail() { echo "package check: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/out/zentaro_*.deb)"
echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# What is inside, where Debian and the desktops look for it.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
extcap_dir="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/extcap"
for file in /usr/bin/zentaro /usr/lib/zentaro/libzentaro-serial.so /usr/lib/zentaro/libzentaro-sim.so \
            /usr/share/applications/zentaro.desktop /usr/share/icons/hicolor/scalable/apps/zentaro.svg \
            /usr/share/icons/hicolor/48x48/apps/zentaro.png /usr/lib/udev/rules.d/70-zentaro.rules \
            /usr/share/man/man1/zentaro.1.gz /usr/share/metainfo/io.github.zentaro.Zentaro.metainfo.xml \
            /usr/share/doc/zentaro/copyright /usr/share/doc/zentaro/changelog.gz; do
    grep -qx "$file" "$work/files" || fail "$file is not in the package"
done
if [ -x "$build/zentaro-cli" ]; then
    grep -qx /usr/bin/zentaro-cli "$work/files" || fail "zentaro-cli is not in the package"
    grep -qx /usr/share/man/man1/zentaro-cli.1.gz "$work/files" || fail "zentaro-cli's man page is not in the package"
fi
if [ -x "$build/zentaro-extcap" ]; then
    grep -qx "$extcap_dir/zentaro-extcap" "$work/files" || fail "zentaro-extcap is not in $extcap_dir"
fi
! grep -q 'sim-nolist' "$work/files" || fail "a test-only driver is in the package"

dpkg-deb -x "$deb" "$work/tree"
appstreamcli validate --no-net --strict "$work/tree/usr/share/metainfo/io.github.zentaro.Zentaro.metainfo.xml"
desktop-file-validate "$work/tree/usr/share/applications/zentaro.desktop"
# The screenshots it names are the tree's own, published with it.
images="$(sed -n 's|.*<image>https://raw.githubusercontent.com/zentaro/zentaro/main/\(.*\)</image>.*|\1|p' \
              "$source_dir/packaging/io.github.zentaro.Zentaro.metainfo.xml")"
[ -n "$images" ] || fail "the metainfo names no screenshot of the tree"
for image in $images; do
    [ -f "$source_dir/$image" ] || fail "the metainfo names a screenshot the tree lacks: $image"
done

# Errors fail the check; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

# apt could install it here: every dependency resolves (simulated, nothing is installed).
apt-get install -s -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install it"; }
grep -q '^Inst zentaro ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install it"; }

# Installed into an empty root by dpkg itself: the program starts from there.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
dpkg_root=(fakeroot dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless --force-depends)
"${dpkg_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
[ "$("$root/usr/bin/zentaro" --version)" = "$("$build/zentaro" --version)" ] \
    || fail "the installed zentaro does not tell its version"
if [ -x "$build/zentaro-cli" ]; then
    [ "$("$root/usr/bin/zentaro-cli" --version)" = "$("$build/zentaro-cli" --version)" ] \
        || fail "the installed zentaro-cli does not tell its version"
fi
if [ -x "$build/zentaro-extcap" ]; then
    # Wireshark's way in: the installed drivers are found from the extcap folder.
    ZENTARO_EXTCAP_DRIVER=sim "$root$extcap_dir/zentaro-extcap" --extcap-interfaces | grep -q '^interface {value=zentaro-' \
        || fail "the installed zentaro-extcap lists no simulated adapter"
fi
# The window opens on the simulated adapter from the installed driver folder and keeps running.
status=0
env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    timeout 5 "$root/usr/bin/zentaro" --simulate >"$work/run.log" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$work/run.log"; fail "the installed zentaro stopped (exit $status)"; }
! grep -qi 'driver' "$work/run.log" || { cat "$work/run.log"; fail "the installed zentaro found no driver"; }

# Removed, it leaves nothing behind: the user's settings were never the package's.
"${dpkg_root[@]}" --purge zentaro >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
left="$(cd "$root" && find . -mindepth 1 ! -path './var/lib/dpkg*' ! -path './var/lib' ! -path './var')"
[ -z "$left" ] || fail "left after removal: $left"
echo "package check passed"
