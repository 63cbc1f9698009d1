#!/usr/bin/env bash
# bench/formats.sh [--smoke] [BUILD_DIR]
# Writes, reads and opens ten million rows in every capture format and records the
# figures in bench/results/45-formats.md (then reassembles bench/RESULTS.md).
# --smoke runs it once at a tiny size and writes nothing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
smoke=0
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    shift
fi
BUILD="${1:-$ROOT/build-bench}"
JOBS="$(nproc 2>/dev/null || echo 2)"
[ "$JOBS" -gt 2 ] && JOBS=2
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DZENTARO_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target zentaro_formatsbench zentaro-sim -j"$JOBS"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "$smoke" = 1 ]; then
    exec "$BUILD/zentaro_formatsbench" --smoke
fi
"$BUILD/zentaro_formatsbench" --results "$ROOT/bench/results/45-formats.md"
"$ROOT/bench/run.sh" --assemble
