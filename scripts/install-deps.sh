#!/usr/bin/env bash
# Installs the Debian 12 packages Keyharp needs, and only those missing.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --tests  also what the tests and benchmarks use
#   scripts/install-deps.sh --package  also what builds the Debian package
#   scripts/install-deps.sh --windows  also what cross-builds for Windows and
#                                      runs the result (--tests includes it)
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev libpng-dev libx11-dev libxi-dev libpulse-dev libminizip-dev zlib1g-dev
  libevdev-dev libudev-dev
  # run: Qt's X11 platform plugin; faces for the window's languages (Chinese,
  # Japanese, Korean and Latin in WenQuanYi, Cyrillic in DejaVu)
  qt6-qpa-plugins fonts-wqy-microhei fonts-dejavu-core xdg-user-dirs
)
if [ "${1:-}" = "--package" ]; then
  # dpkg-shlibdeps, and file, with which CPack finds the programs to ask it about
  packages+=(dpkg-dev file)
fi
if [ "${1:-}" = "--windows" ] || [ "${1:-}" = "--tests" ]; then
  packages+=(
    # mingw-w64 with POSIX threads, its zlib, GoogleTest's source to build for
    # it; dpkg-source unpacks the minizip source package; wine runs the result
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest dpkg-dev xz-utils wine wine64
    # the 32-bit program's compilers (the zlib package has both). Not wine's
    # 32-bit half (wine32:i386): once installed, /usr/bin/wine starts every
    # program through it, and on a kernel without 32-bit support (as on the
    # test machines) no wine program starts at all
    g++-mingw-w64-i686-posix
  )
fi
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libgtest-dev libgmock-dev
    # the servers the tests drive and the tools that drive them
    xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick pulseaudio pulseaudio-utils
    # each test server gets a session bus of its own; dbus-x11 (on most
    # desktops) is there so the tests show they never autolaunch one
    dbus-daemon dbus-bin dbus-x11
    # the second sound server: PipeWire and its PulseAudio service
    pipewire pipewire-pulse wireplumber
    sox unzip python3-numpy valgrind
    # an independent reader of the MIDI files Keyharp records
    python3-mido
    # the Debian package and its validators
    dpkg-dev file lintian desktop-file-utils appstream
    # other keyboard layouts; fake input devices; a private notification service
    xkb-data x11-xkb-utils umockdev libumockdev-dev dbus-daemon python3-dbus python3-gi
    # a screen reader's view of the window: the accessibility bus and its reader
    at-spi2-core python3-pyatspi
    # the latency benchmark and the X11 reader's tests press keys through XTEST
    libxtst-dev
    # fuzzing: clang with libFuzzer's runtime
    clang libclang-rt-14-dev
    # a FAT file system (ignores case) for the sound bank's tests: the kernel's
    # vfat where it has one, else through FUSE
    dosfstools fusefat
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
