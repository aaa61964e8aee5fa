#!/usr/bin/env bash
# The Debian package as a user gets it: cpack makes it from the build tree
# into this test's own directory, it is unpacked into a scratch root, and
# there it must hold exactly the files meant, with a menu entry and a
# software-centre entry that validate, icons as large as their folders say
# and dependencies found by dpkg-shlibdeps, and lintian must find no error in
# it; its program must start from there and show the address window.
#   deb_test.sh BUILD_TREE VERSION
set -uo pipefail
build=$1
version=$2

quarrow=
shots=
source "$(dirname "$0")/../e2e/lib.sh"
require cpack dpkg-deb dpkg-shlibdeps file desktop-file-validate appstreamcli lintian timeout \
    Xvfb openbox xdotool xclip wmctrl xwininfo
# same WHAT EXPECTED ACTUAL: equal, or both shown.
same() {
    [ "$2" = "$3" ] && return 0
    echo "$1 expected:"
    echo "$2"
    echo "$1 found:"
    echo "$3"
    return 1
}

# --- the package --------------------------------------------------------
# Its own output directory, so the build tree stays as it was: there the
# list of what `cmake --install` put where, which uninstalls it, above all.
manifest=$build/install_manifest.txt
manifest_before=$(stat -c '%s %Y' "$manifest" 2>/dev/null)
if ! timeout 60 cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" \
    >"$work/cpack.log" 2>&1; then
    echo "cpack failed:"
    tail -30 "$work/cpack.log"
    exit 1
fi
check "packaging leaves the build tree's install manifest as it was" \
    same "$manifest" "$manifest_before" "$(stat -c '%s %Y' "$manifest" 2>/dev/null)"
deb=$work/cpack/quarrow_${version}_$(timeout 10 dpkg --print-architecture).deb
check "cpack makes $(basename "$deb")" test -f "$deb"
[ -f "$deb" ] || { ls "$work/cpack"; finish; exit; }

field() { timeout 10 dpkg-deb --field "$deb" "$1"; }
check "the package is named quarrow" same Package quarrow "$(field Package)"
check "its version is the build's" same Version "$version" "$(field Version)"
depends=$(field Depends)
echo "Depends: $depends"
# Packages of libraries the program links, which only dpkg-shlibdeps adds.
has_dependency() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
check "dpkg-shlibdeps found the C library and Qt's widgets" \
    eval 'has_dependency libc6 && has_dependency libqt6widgets6 && has_dependency libssl3'
check "a platform plugin for Qt is a dependency" has_dependency qt6-qpa-plugins

# --- its files ----------------------------------------------------------
root=$work/root
timeout 60 dpkg -x "$deb" "$root"
expected=$(
    echo usr/bin/quarrow
    echo usr/share/applications/quarrow.desktop
    echo usr/share/doc/quarrow/changelog.gz
    echo usr/share/doc/quarrow/copyright
    for size in 128 16 22 24 256 32 48 64; do
        echo "usr/share/icons/hicolor/${size}x$size/apps/quarrow.png"
    done
    echo usr/share/metainfo/test.quarrow.Quarrow.metainfo.xml
)
check "the package holds the program, its menu entry, its copyright and changes, its icons and its software-centre entry, and nothing else" \
    same "files" "$expected" "$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"

# Each picture is as large as its folder says, or a desktop scales it wrong.
icons_fit() {
    local png size
    for png in "$root"/usr/share/icons/hicolor/*/apps/quarrow.png; do
        size=$(basename "$(dirname "$(dirname "$png")")")
        timeout 10 file -b "$png" | grep -q "^PNG image data, ${size%x*} x ${size#*x}," ||
            { echo "$png: $(file -b "$png")"; return 1; }
    done
}
check "every icon is as large as its folder says" icons_fit

desktop=$root/usr/share/applications/quarrow.desktop
metainfo=$root/usr/share/metainfo/test.quarrow.Quarrow.metainfo.xml
# validate FILE COMMAND...: passes with nothing to say, or shows what it said.
validate() {
    local said
    said=$("${@:2}" 2>&1) && [ -z "$said" ] && return 0
    echo "$1: $said"
    return 1
}
check "desktop-file-validate passes the menu entry" \
    validate menu timeout 30 desktop-file-validate "$desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "the menu entry starts the packaged program" test -x "$root/usr/bin/$(entry Exec)"
check "the menu entry's icon is in the package" \
    test -f "$root/usr/share/icons/hicolor/32x32/apps/$(entry Icon).png"
# filled_in FILE...: no @VARIABLE@ of the templates is left; shows any.
filled_in() { ! grep -n '@[A-Z_]*@' "$@"; }
check "the build filled in every blank of the two entries" filled_in "$desktop" "$metainfo"
check "appstreamcli validates the software-centre entry without the network" \
    timeout 60 appstreamcli validate --no-net "$metainfo"
check "the software-centre entry's release is the build's version" grep -q "<release version=\"$version\"" "$metainfo"
check "it names the menu entry that launches the program" \
    grep -q '<launchable type="desktop-id">quarrow.desktop</launchable>' "$metainfo"

copyright=$root/usr/share/doc/quarrow/copyright
check "the copyright file is in Debian's machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "it names the program and its authors, and keeps all rights" \
    eval 'grep -qx "Upstream-Name: Quarrow" "$copyright" &&
        grep -qx "Copyright: [0-9]* The Quarrow developers" "$copyright" &&
        grep -q "All rights reserved" "$copyright"'
# Its warnings (an extended description's long lines, no manual page) are
# shown; an error fails. Its scratch files go to the work directory.
lintian_passes() {
    local said
    said=$(TMPDIR=$work timeout 120 lintian --fail-on error "$deb" 2>&1)
    local status=$?
    echo "$said" | grep -v 'running with root privileges'
    return $status
}
check "lintian finds no error in the package" lintian_passes

# --- its program --------------------------------------------------------
start_x
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
quarrow=$root/usr/bin/quarrow
mkdir "$work/start"
start_quarrow "$work/start" "http://127.0.0.1:9/file.bin"
check "the packaged program shows the address window" \
    wait_for 20 window_named '^Quarrow beta by Tillane$'
address=$(window_named '^Quarrow beta by Tillane$')
check "the address window is on the screen and settles" wait_settled "$address"
[ -n "$address" ] && timeout 5 wmctrl -i -c "$address"
stop_within 10
check "closing it ends the program with status 0" test "$status" -eq 0
finish
