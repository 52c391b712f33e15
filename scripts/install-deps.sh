#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Checks that the Debian packages the build needs are installed, and installs the
# missing ones with apt-get when this is possible without asking for a password (as
# root, or through sudo -n). Otherwise prints the exact apt-get command and ends with
# status 1, so that the make rules stop before a build that cannot work. While another
# installation holds the package manager's locks (dpkg's and the package lists'), the
# script waits for them up to INSTALL_DEPS_LOCK_WAIT seconds in all (default 300); after
# that it prints the command to run and ends with status 1.
#
# usage: install-deps.sh [--fuzz] [--dos] [--package] [--browser] [--check] [--help]
#   (no option)  the build, the tests, prog9346 and the ledger: cmake make g++
#                pkg-config libpci-dev pciutils libgtest-dev libbenchmark-dev
#                nlohmann-json3-dev libsimdjson-dev nettle-dev libpq-dev
#                postgresql (the ledger's tests' server)
#   --fuzz       also clang and its libFuzzer runtime, for `make fuzz`
#   --dos        also g++-multilib, dosbox and zip, for the DOS build, its tests and
#                `make dos-package`
#   --package    also dpkg-dev and lintian, for `make package`
#   --browser    also chromium, which the report's tests load its pages in
#   --check      only check and report; never install
#
# On a system without dpkg and apt-get nothing is checked: the script says so and ends
# with status 0, and CMake reports what it does not find.

set -u

core_packages="cmake make g++ pkg-config libpci-dev pciutils libgtest-dev libbenchmark-dev nlohmann-json3-dev libsimdjson-dev nettle-dev libpq-dev postgresql"
dos_packages="g++-multilib dosbox zip"
package_packages="dpkg-dev lintian"
browser_packages="chromium"
lock_wait=${INSTALL_DEPS_LOCK_WAIT:-300}

want_fuzz=no
want_dos=no
want_package=no
want_browser=no
check_only=no

usage() {
    sed -n 's/^# \{0,1\}//; 4,26p' "$0"
}

for argument in "$@"; do
    case $argument in
        --fuzz) want_fuzz=yes ;;
        --dos) want_dos=yes ;;
        --package) want_package=yes ;;
        --browser) want_browser=yes ;;
        --check) check_only=yes ;;
        -h | --help) usage; exit 0 ;;
        *) echo "install-deps.sh: unknown option '$argument'" >&2
           echo "Try 'install-deps.sh --help'." >&2
           exit 64 ;;
    esac
done

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps.sh: no dpkg or apt-get here; not checking packages." >&2
    echo "install-deps.sh: the build needs CMake 3.20 or later, make, a C++20 g++, pkg-config" >&2
    echo "install-deps.sh: and libpci (prog9346), GoogleTest (the tests), Google Benchmark (make bench)." >&2
    exit 0
fi

# The libFuzzer runtime is packaged per clang version: take the installed clang's, or
# the version Debian's clang package depends on.
fuzz_packages() {
    version=
    if command -v clang >/dev/null 2>&1; then
        version=$(clang -dumpversion 2>/dev/null | cut -d. -f1)
    fi
    if [ -z "$version" ]; then
        version=$(apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    fi
    echo "clang libclang-rt-${version:-14}-dev"
}

packages=$core_packages
[ "$want_fuzz" = yes ] && packages="$packages $(fuzz_packages)"
[ "$want_dos" = yes ] && packages="$packages $dos_packages"
[ "$want_package" = yes ] && packages="$packages $package_packages"
[ "$want_browser" = yes ] && packages="$packages $browser_packages"

missing=
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $package"
    fi
done
missing=${missing# }

if [ -z "$missing" ]; then
    exit 0
fi

echo "install-deps.sh: missing Debian packages: $missing"
command="apt-get update && apt-get install -y --no-install-recommends $missing"
if [ "$(id -u)" -ne 0 ]; then
    command="sudo sh -c '$command'"
fi

if [ "$check_only" = yes ]; then
    echo "install-deps.sh: install them with:"
    echo "    $command"
    exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root="sudo -n"
else
    echo "install-deps.sh: cannot install them here (not root, and no sudo without a password)."
    echo "install-deps.sh: install them with this command, then run make again:"
    echo "    $command"
    exit 1
fi

echo "install-deps.sh: installing: $missing"
echo "install-deps.sh: (waiting up to $lock_wait s for the package manager's lock if another installation holds it)"
export DEBIAN_FRONTEND=noninteractive
# apt-get waits for dpkg's lock under DPkg::Lock::Timeout, but fails at once on the other
# locks it takes (the package lists' of `apt-get update`, the downloads'): a run that
# failed on a lock ("Could not get lock", in the C locale) is tried again every 5 s
# until the same deadline. Its output is shown when it ends.
deadline=$(($(date +%s) + lock_wait))
apt_get_waiting() {
    while :; do
        left=$((deadline - $(date +%s)))
        [ "$left" -gt 0 ] || left=0
        # shellcheck disable=SC2086  # as_root is split on purpose
        output=$($as_root env LC_ALL=C apt-get -o "DPkg::Lock::Timeout=$left" "$@" 2>&1) &&
            { [ -z "$output" ] || printf '%s\n' "$output"; return 0; }
        if ! printf '%s\n' "$output" | grep -q '^E: Could not get lock' ||
            [ "$(date +%s)" -ge "$deadline" ]; then
            printf '%s\n' "$output" >&2
            return 1
        fi
        sleep 5
    done
}
# shellcheck disable=SC2086  # the package list is split on purpose
if ! apt_get_waiting update -qq ||
   ! apt_get_waiting install -y -qq --no-install-recommends $missing; then
    echo "install-deps.sh: the installation failed (or the package manager stayed locked for"
    echo "install-deps.sh: $lock_wait s by another installation); when it is done, run:"
    echo "    $command"
    exit 1
fi
echo "install-deps.sh: installed: $missing"
