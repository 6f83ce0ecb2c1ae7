#!/usr/bin/env bash
# The Debian package as a user meets it: builds it (scripts/package.sh),
# checks it with the validators, then installs it with apt-get, plays it as a
# throwaway ordinary user on private test servers and purges it. Whatever
# happens, neither the package nor a test user is left on the machine. Needs
# root, and a machine where keyharp is not installed.
#   scripts/test-package.sh [build dir]
# The build dir (default build/test) is a configured test build; the test
# program is built there.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}

if dpkg-query -W keyharp >/dev/null 2>&1; then
  echo "test-package: keyharp is installed on this machine; remove it first" >&2
  exit 1
fi
cleanup() {
  if dpkg-query -W keyharp >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 keyharp >/dev/null 2>&1
  fi
  # A test killed before its own clean-up leaves its user behind; the name
  # holds the test's process id, so a user of a test still running stays.
  getent passwd | awk -F: '$1 ~ /^keyharp-t[0-9]+-[0-9]+$/ && $5 == "Keyharp test user" { print $1, $6 }' |
    while read -r name home; do
      owner=${name#keyharp-t}
      kill -0 "${owner%%-*}" 2>/dev/null && continue
      ps -o pid= -U "$name" | xargs -r kill -KILL 2>/dev/null
      userdel --force "$name" >/dev/null 2>&1
      case $home in /tmp/keyharp-user.*/home) rm -rf "${home%/home}" ;; esac
    done
}
trap cleanup EXIT

bash scripts/package.sh || exit 1
deb=$(ls "$PWD"/build/package/keyharp_*_amd64.deb) || exit 1
rc=0
tests/install/check_package.sh "$deb" || rc=1
cmake --build "$build" --target keyharp_package_e2e_test >/dev/null || exit 1
KEYHARP_DEB=$deb tools/with-test-services.sh "$build/tests/install/keyharp_package_e2e_test" || rc=1
exit $rc
