#!/usr/bin/env bash
# Installs what is needed, builds torvex and runs every test. Exit status 0 only when all pass.
#   scripts/test.sh [preset]      (default preset: release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
preset=${1:-release}

scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# GUI tests need no display of the user's: offscreen Qt and a private session bus.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}
# The asan preset runs a failed test once more: LeakSanitizer's own tracer can crash while it
# stops a process's threads at exit ("Tracer caught signal 11 ... LeakSanitizer has encountered
# a fatal error"), seen once on a loaded machine in the window's bus test. A failure that comes
# back on the second run still fails the suite, and the first one stays in the log.
ctest --preset "$preset" -j "$(nproc)"
