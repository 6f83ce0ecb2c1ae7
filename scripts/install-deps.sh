#!/usr/bin/env bash
# Installs the Debian 12 packages Keyharp needs, and only those missing.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --tests  also what the tests and benchmarks use
#   scripts/install-deps.sh --package  also what builds the Debian package
#   scripts/install-deps.sh --windows  also what cross-builds for Windows and
#                                      runs the result (--tests includes it)
#
# --windows also installs wine's 32-bit half (wine32:i386) where 32-bit
# programs can run: natively where the kernel runs them (tools/runs-i386.sh
# asks it), else through qemu-user from the release's backports with a
# binfmt_misc handler for i386 programs. Where neither can be had (no root, no
# binfmt_misc), it says so and the 32-bit program's tests are left out.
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
    # the 32-bit program's compilers (the zlib package has both); binutils
    # makes the tiny 32-bit program that asks the kernel (tools/runs-i386.sh)
    g++-mingw-w64-i686-posix binutils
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

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'
}
install() {  # install <package...>: those not installed yet
  local missing=() p
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
install "${packages[@]}" || exit 1

case ${1:-} in --windows|--tests) ;; *) exit 0 ;; esac

# wine's 32-bit half, and what lets 32-bit programs run here. Debian's
# /usr/bin/wine (and wineboot, which goes through it) starts the 32-bit loader
# whenever that is installed, so wine32 comes only where 32-bit programs run;
# the scripts start 64-bit programs through /usr/lib/wine/wine64 either way.
tools=$(cd "$(dirname "$0")/../tools" && pwd)
binfmt=/proc/sys/fs/binfmt_misc

# The Debian archive this machine already uses: the URI (and key) of the first
# enabled source, one-line or deb822, that carries the release itself.
debian_source() {  # debian_source <codename>: prints "<uri> [<signed-by>]"
  local codename=$1 f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -E 's/#.*//' "$f" | awk -v c="$codename" '$1 == "deb" {
        i = 2; key = ""
        if ($i ~ /^\[/) {
          for (; i <= NF; i++) { if ($i ~ /signed-by=/) key = $i; if ($i ~ /\]$/) break }
          i++
        }
        if ($(i + 1) == c) { sub(/.*signed-by=/, "", key); sub(/\]$/, "", key); print $i, key; exit }
      }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E '/^[[:space:]]*#/d' "$f" | awk -v c="$codename" 'BEGIN { RS = ""; FS = "\n" }
      { uri = ""; key = ""; hit = 0; deb = 0; off = 0
        for (i = 1; i <= NF; i++) {
          n = split($i, w, /[ \t]+/)
          if (tolower(w[1]) == "types:") for (j = 2; j <= n; j++) if (w[j] == "deb") deb = 1
          if (tolower(w[1]) == "enabled:" && tolower(w[2]) == "no") off = 1
          if (tolower(w[1]) == "uris:") uri = w[2]
          if (tolower(w[1]) == "signed-by:") key = w[2]
          if (tolower(w[1]) == "suites:") for (j = 2; j <= n; j++) if (w[j] == c) hit = 1
        }
        if (deb && hit && !off && uri != "") { print uri, key; exit } }'
  done
}

# qemu-user from the release's backports (bookworm's own, 7.2, takes about a
# minute of CPU to start one wine program; the backport a second or two),
# through an apt source of Keyharp's own, pinned so that nothing else comes
# from there.
install_qemu() {
  # Any qemu-i386 from 8 on starts wine programs quickly enough.
  /usr/bin/qemu-i386 --version 2>/dev/null | grep -Eq 'version ([89]|[1-9][0-9])\.' && return 0
  local codename uri key
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 1
  read -r uri key < <(debian_source "$codename" | head -n 1) || return 1
  [ -n "$uri" ] || return 1
  {
    echo "# qemu-user for Keyharp's 32-bit Windows tests (scripts/install-deps.sh)"
    echo "Types: deb"
    echo "URIs: $uri"
    echo "Suites: $codename-backports"
    echo "Components: main"
    [ -z "$key" ] || echo "Signed-By: $key"
  } >/etc/apt/sources.list.d/keyharp-qemu-backports.sources
  {
    echo "# Only qemu-user from $codename-backports (scripts/install-deps.sh)"
    echo "Package: *"
    echo "Pin: release n=$codename-backports"
    echo "Pin-Priority: -1"
    echo
    echo "Package: qemu-user"
    echo "Pin: release n=$codename-backports"
    echo "Pin-Priority: 500"
  } >/etc/apt/preferences.d/keyharp-qemu-backports
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user >/dev/null &&
    [ -x /usr/bin/qemu-i386 ]
}

# Every i386 ELF executable (32-bit, little-endian, static or not, machine
# 386) through qemu-i386. F: the interpreter is opened now, so it also serves
# in other mount namespaces and chroots.
register_qemu() {
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || return 1
  fi
  [ -e "$binfmt/qemu-i386" ] && return 0
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386:F" >"$binfmt/register" 2>/dev/null
}

if ! "$tools/runs-i386.sh"; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: this kernel runs no 32-bit programs and only root can add qemu for them: the 32-bit Windows tests are left out" >&2
    exit 0
  fi
  if ! install_qemu || ! register_qemu || ! "$tools/runs-i386.sh"; then
    echo "install-deps.sh: no way to run 32-bit programs here (qemu-user's backport or binfmt_misc missing): the 32-bit Windows tests are left out" >&2
    exit 0
  fi
fi
if ! installed wine32:i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: wine32:i386 is missing (run as root to install it): the 32-bit Windows tests are left out" >&2
    exit 0
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  # Without recommends: wine's are fonts and libraries for its other drivers.
  echo "Installing: wine32:i386"
  if ! apt-get update -qq ||
      ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null; then
    echo "install-deps.sh: wine32:i386 could not be installed: the 32-bit Windows tests are left out" >&2
  fi
fi
