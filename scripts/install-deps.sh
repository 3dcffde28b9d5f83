#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tesk Desktop needs.
# Only what is missing is installed, so a second run is quick and offline-safe.
#   scripts/install-deps.sh          everything
#   scripts/install-deps.sh build    only what the debug build needs, so that it can start
#                                    while the rest installs
set -euo pipefail

BUILD_PACKAGES=(
  # toolchain and build
  build-essential binutils cmake ninja-build pkg-config git
  # the shell's libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev libbrotli-dev zlib1g-dev
  # the tray menu, exported over com.canonical.dbusmenu
  libdbusmenu-glib-dev
  # unit tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)

PACKAGES=(
  "${BUILD_PACKAGES[@]}"
  # spelling in editable fields: WebKitGTK checks through enchant, which reads these
  hunspell-en-us libenchant-2-2
  # fuzzing and sanitizers
  clang-19 libclang-rt-19-dev
  # Windows resource script check
  binutils-mingw-w64-x86-64
  # end-to-end tests: X server, window manager, session bus, inspection tools
  xvfb openbox xdotool x11-utils x11-apps imagemagick dbus dbus-bin dbus-x11 desktop-file-utils
  # each end-to-end file's own network namespace: unshare (ip, which brings its loopback up,
  # is with the GNOME tests' packages below)
  util-linux
  python3 python3-pytest python3-gi python3-dbus gir1.2-gtk-3.0 gir1.2-atspi-2.0 at-spi2-core
  fonts-dejavu-core
  # the GNOME tests: a headless GNOME Shell on Wayland, its AppIndicator extension, and gjs
  # for its notification service; ip, to bring up the loopback of its network namespace
  gnome-shell gnome-shell-extension-appindicator gjs iproute2
  # certificates made at test time, and the system bundle the test authority stands in for
  python3-cryptography ca-certificates
  # start-up and memory benchmark
  hyperfine
  # instruction counts of the URL comparison, system calls before the first request
  valgrind strace
  # installing and packaging: the Debian package, its checks, and opening tesk links as a desktop would
  dpkg-dev fakeroot file lintian xdg-utils
  # releases: Authenticode signing, the apt repository (apt-ftparchive) and its GnuPG signature,
  # the update manifest's ECDSA signature
  osslsigncode apt-utils gnupg openssl
  # the AppStream metainfo check (appstreamcli validate)
  appstream
  # attaching a debugger to a running copy in the single-instance tests
  gdb
  # Windows build: MinGW-w64 cross compiler, Wine to run it, NSIS installer, resource reader
  g++-mingw-w64-x86-64-posix wine64 wine nsis icoutils
  # reading the files packed inside an installer (its NSIS plugins' signatures)
  p7zip-full
  # running the page side of the Windows bridge script in the Wine tests
  nodejs
)

if [ "${1:-}" = build ]; then PACKAGES=("${BUILD_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Wait for another install (a second checkout, a parallel build) instead of failing on the lock.
APT=(apt-get -o DPkg::Lock::Timeout=900)
$SUDO "${APT[@]}" update -qq
$SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
