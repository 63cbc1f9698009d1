#!/usr/bin/env bash
# bench/run.sh [--smoke] [BUILD_DIR]
# Builds zentaro_bench (a Release build in build-bench unless BUILD_DIR is given and
# already configured) and runs it. The full run writes bench/RESULTS.md: the figures,
# the targets met or missed, the machine, and the notes in bench/notes.md. --smoke runs
# every benchmark once at a tiny size, writes nothing, and fails if anything breaks.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
smoke=0
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    shift
fi
BUILD="${1:-$ROOT/build-bench}"
# Shared machines: two build jobs at most.
JOBS="$(nproc 2>/dev/null || echo 2)"
[ "$JOBS" -gt 2 ] && JOBS=2

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DZENTARO_BENCH=ON >/dev/null
elif grep -q '^ZENTARO_BENCH:BOOL=OFF' "$BUILD/CMakeCache.txt"; then
    cmake -S "$ROOT" -B "$BUILD" -DZENTARO_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target zentaro_bench zentaro-sim -j"$JOBS"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "$smoke" = 1 ]; then
    exec "$BUILD/zentaro_bench" --smoke
fi

results="$ROOT/bench/RESULTS.md"
partial="$(mktemp)"
trap 'rm -f "$partial"' EXIT
"$BUILD/zentaro_bench" --results "$partial" --command "bench/run.sh${1:+ $1}"
cat "$partial" "$ROOT/bench/notes.md" > "$results"
echo "Wrote $results"
