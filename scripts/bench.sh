#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark in one go, printing the tables (Markdown);
# a copy goes to <build>/bench-results.md and the programs' own messages to
# <build>/bench-stderr.log. The whole run takes about fourteen minutes.
#   scripts/bench.sh [build-dir]      (default: the release preset, build/release)
# TORVEX_BENCH_IDLE_SECONDS sets each idle window (default 30 s), TORVEX_BENCH_USE_CYCLES the
# simulated use of the window (default 1000 cycles of three page switches and 21 hovers).
# TORVEX_BENCH_BASELINE=<path to another build's torvex> measures it beside this build's in the
# hover and preview figures (torvex-bench-preview).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/deps.sh
# The peer programs of the side-by-side table, from Debian; only this script wants them, so they
# are not in packages.txt (CI and the tests never need them). A machine without them, or without
# the rights to install, runs the table with torvex alone.
peers=(solaar piper)
missing_peers=()
for p in "${peers[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) == "install ok installed" ]] ||
        missing_peers+=("$p")
done
if [[ ${#missing_peers[@]} -gt 0 ]]; then
    as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(sudo -n)
    echo "torvex: installing the peer programs ${missing_peers[*]} for the comparison" >&2
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing_peers[@]}" >/dev/null ||
        echo "torvex: could not install ${missing_peers[*]}; the table leaves them out" >&2
fi
if [[ $# -eq 0 ]]; then
    build=build/release
    cmake --preset release >/dev/null
else
    build=$1
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target bench-programs >/dev/null

export TORVEX_BENCH_IDLE_SECONDS=${TORVEX_BENCH_IDLE_SECONDS:-30}
export QT_QPA_PLATFORM=offscreen # the session harness starts its own X server for the window
export DBUS_SESSION_BUS_ADDRESS=disabled:
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

out="$build/bench-results.md"
status=0
{
    echo "# torvex benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo
    echo "$(nproc) cores, $(uname -sr), $(git rev-parse --short HEAD 2>/dev/null || echo '?')," \
        "load average $(loadavg) at the start."
    for harness in torvex-bench-device torvex-bench-download torvex-bench-paint torvex-bench-window \
        torvex-bench-session torvex-bench-preview torvex-bench-peers; do
        [[ -x "$build/bin/$harness" ]] || continue
        args=()
        if [[ $harness == torvex-bench-preview && -n ${TORVEX_BENCH_BASELINE:-} ]]; then
            # Another build's torvex, measured beside this one in the same run.
            args=("$TORVEX_BENCH_BASELINE" "$build/bin/torvex")
        fi
        echo
        "$build/bin/$harness" "${args[@]}" || { echo "**$harness failed (status $?)**"; status=1; }
        echo
        echo "_Load average after $harness: $(loadavg)._"
    done
    exit $status
} 2>"$build/bench-stderr.log" | tee "$out"
exit "${PIPESTATUS[0]}"
