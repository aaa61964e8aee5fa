#!/usr/bin/env bash
# Sets up, builds and then starts Quarrow or runs every test.
#   ./build.sh start   install what is missing, build, start build/quarrow
#   ./build.sh test    install what is missing, build, run every test: the
#                      suite, the suite again under AddressSanitizer and
#                      UndefinedBehaviorSanitizer, and a short run of each fuzzer
#   ./build.sh package install what is missing, build, make the Debian package
#                      quarrow_<version>_<arch>.deb here
#   ./build.sh bench   install what the benchmarks need, build them; the README's
#                      Performance section gives the commands that run them
set -euo pipefail
cd "$(dirname "$0")"

# qt6-wayland lets the program run natively in a Wayland session; without it
# Qt runs it through Xwayland. libidn2 converts host names in any script.
# libpsl, with the Public Suffix List from publicsuffix, refuses cookies set
# for a public suffix (".com", ".co.uk").
build_packages=(cmake g++ make pkg-config qt6-base-dev qt6-wayland libgtest-dev libssl-dev
    libidn2-dev libpsl-dev publicsuffix fonts-liberation2 fonts-dejavu-core)
# The Debian package: dpkg-shlibdeps (dpkg-dev) finds the libraries the
# program needs, and cpack asks file which installed files are programs.
package_packages=(dpkg-dev file)
# The tests also run real HTTP servers (nginx over http and https, with
# certificates made by the openssl tool; lighttpd; Python's http.server), a
# real X server with a window manager and a notification area, and a Wayland
# compositor (weston) with Qt's Wayland platform and its clipboard tools, and
# drive the program as a user would, and read it as a screen reader does, over
# at-spi2-core's accessibility bus on a D-Bus session bus of their own, with
# pyatspi. Downloads go through real proxies (tinyproxy for http and CONNECT,
# from tinyproxy-bin, which starts no service; microsocks for SOCKS5), and
# nss_wrapper maps a host name in its own script to loopback for one test.
# The package is made and checked too: its menu entry by desktop-file-validate
# (desktop-file-utils), its software-centre entry by appstreamcli (appstream).
# The fuzzers are built with clang and its libFuzzer runtime. A power cut is
# played on an ext4 image of its own (e2fsprogs), a failing sync with strace.
# The shell tests' watchdog asks ss (iproute2) whether an X server still
# listens. lintian checks the package as Debian's archive would. The
# benchmarks (bench/, built with -DQUARROW_BENCH=ON) use the same servers and
# desktop, and the window benchmark watches the X server with libxcb.
test_packages=(iproute2 nginx-light lighttpd python3 openssl curl xvfb xauth openbox trayer xdotool xclip
    wmctrl x11-utils imagemagick weston wl-clipboard tinyproxy-bin microsocks libnss-wrapper clang
    libclang-rt-14-dev e2fsprogs strace dbus-daemon at-spi2-core python3-gi python3-pyatspi
    gir1.2-atspi-2.0 "${package_packages[@]}" desktop-file-utils appstream lintian libxcb1-dev)

# The benchmarks run what the tests run, and compare with aria2 (aria2c), a
# downloader that fetches one file over several connections.
bench_packages=(aria2)

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# configure TREE [CMAKE OPTIONS...]: configures TREE quietly; its output is
# kept in TREE/configure.log and shown whole when the configure fails.
configure() {
    local tree=$1
    mkdir -p "$tree"
    if ! cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:2}" >"$tree/configure.log" 2>&1; then
        cat "$tree/configure.log" >&2
        echo "Configuring $tree failed (the output above is in $tree/configure.log)." >&2
        return 1
    fi
}

# build [TREE [CMAKE OPTIONS...]]: configures and builds TREE (build/).
build() {
    local tree=${1:-build}
    configure "$tree" "${@:2}"
    cmake --build "$tree" -j"$(nproc)"
}

case "${1:-}" in
start)
    install_missing "${build_packages[@]}"
    build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display to show Quarrow on (DISPLAY is not set). On a machine without one, run: xvfb-run -a build/quarrow" >&2
        exit 1
    fi
    exec build/quarrow
    ;;
test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    # Here a compiler warning fails the build, so "warnings clean" holds.
    build build -DQUARROW_WERROR=ON
    echo "== the tests"
    ctest --test-dir build --output-on-failure -j"$(nproc)"
    echo "== the tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize)"
    build build-sanitize -DQUARROW_SANITIZE=ON -DQUARROW_WERROR=ON
    ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
    echo "== a short run of each fuzzer (build-fuzz)"
    tools/fuzz.sh --runs 20000 --werror
    ;;
package)
    install_missing "${build_packages[@]}" "${package_packages[@]}"
    # The program as the tests build it (cpack strips it), and its icons, in
    # a tree of its own, so that build/ stays as the last start or test left
    # it; the tests themselves are not needed here.
    configure build-package -DQUARROW_TESTS=OFF
    cmake --build build-package -j"$(nproc)" --target quarrow quarrow_icons
    rm -rf build-package/package
    cpack --config build-package/CPackConfig.cmake -B build-package/package
    deb=$(cd build-package/package && ls quarrow_*.deb)
    cp "build-package/package/$deb" .
    echo "Made $deb. Install it with: sudo apt install ./$deb"
    ;;
bench)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
    build build -DQUARROW_BENCH=ON
    ;;
*)
    echo "usage: ./build.sh start | test | package | bench" >&2
    exit 2
    ;;
esac
