#!/usr/bin/env bash
# bench/run.sh [--smoke | --analysis | --finder | --formats | --cli | --record | --protocols | --encode | --mqtt | --remote] [BUILD_DIR]
# bench/run.sh --assemble
# Builds zentaro_bench (a Release build in build-bench unless BUILD_DIR is given and
# already configured) and runs it. The full run writes its figures, the targets met or
# missed and the machine to bench/results/00-core.md (the DBC and plot figures to
# bench/results/30-dbc.md), then assembles bench/RESULTS.md
# from every bench/results/*.md (the longer benchmarks write their own there) and the
# notes in bench/notes.md. The serial driver's real-tty benchmark runs for many minutes and
# writes bench/results/20-serial-realtty.md itself (command in that file). --assemble only
# assembles. --smoke runs every benchmark once
# at a tiny size, writes nothing, and fails if anything breaks.
# --analysis runs only zentaro_analysis_bench and writes bench/results/50-analysis.md.
# --finder runs only zentaro_signalfinder_bench (the signal finder over ~5 M frames, the bit
# sniffer per tick) and writes bench/results/51-signal-finder.md.
# --formats runs only zentaro_formatsbench (ten million rows written, read and opened in
# every capture format) and writes bench/results/45-formats.md.
# --cli runs only zentaro_clibench (zentaro-cli converting ten million frames, candump log
# to BLF and BLF to ASC) and writes bench/results/46-cli-convert.md.
# --record runs only zentaro_recordbench (zentaro-cli record on the serial driver over a
# pseudo-terminal at four rates for a minute each and ten minutes at 21,300 lines/s) and
# writes bench/results/47-cli-record.md.
# --protocols runs only zentaro_protocols_bench (transactions per tick, 10,000 address
# pairs) and writes bench/results/52-protocols.md.
# --encode runs only zentaro_encodebench (message rows by signal: encoding cost per send)
# and writes bench/results/35-encode.md.
# --mqtt runs only zentaro_mqttbench (benches over MQTT through a loopback mosquitto: frames
# lost, latency, bytes per frame) and writes bench/results/62-mqtt.md, keeping its Remote
# Benches section. --remote runs only zentaro_remotebench (zentaro-cli record at the bus limit
# through mosquitto to the Remote Benches window's engine and to zentaro-cli subscribe for ten
# minutes, then 8 simulated benches into one window) and replaces that section.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
assemble() {
    local part first=1
    {
        for part in "$ROOT"/bench/results/*.md; do
            [ "$first" = 1 ] || echo
            first=0
            cat "$part"
        done
        cat "$ROOT/bench/notes.md"
    } > "$ROOT/bench/RESULTS.md"
    echo "Wrote $ROOT/bench/RESULTS.md"
}
if [ "${1:-}" = "--assemble" ]; then
    assemble
    exit 0
fi
smoke=0
only=""
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    shift
elif [ "${1:-}" = "--analysis" ] || [ "${1:-}" = "--finder" ] || [ "${1:-}" = "--formats" ] || [ "${1:-}" = "--cli" ] || [ "${1:-}" = "--record" ] || [ "${1:-}" = "--protocols" ] || [ "${1:-}" = "--encode" ] || [ "${1:-}" = "--mqtt" ] || [ "${1:-}" = "--remote" ]; then
    only="${1#--}"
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
cmake --build "$BUILD" --target zentaro_bench zentaro_dbcbench zentaro_serverbench zentaro_realtty_bench zentaro_arrival_bench zentaro_formatsbench zentaro_analysis_bench zentaro_signalfinder_bench zentaro_sendbench zentaro_protocols_bench zentaro_encodebench zentaro_clibench zentaro_recordbench zentaro_mqttbench zentaro_remotebench zentaro-cli zentaro-sim zentaro-serial -j"$JOBS"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "$smoke" = 1 ]; then
    "$BUILD/zentaro_dbcbench" --smoke >/dev/null
    "$BUILD/zentaro_serverbench" --smoke >/dev/null
    # The serial driver over a pseudo-terminal, a few seconds; its long run is separate:
    # zentaro_realtty_bench --results bench/results/20-serial-realtty.md (see that file).
    "$BUILD/zentaro_realtty_bench" --smoke >/dev/null
    # Frame times against the moments their lines were written; its run is separate too:
    # zentaro_arrival_bench --seconds 20 --results bench/results/22-arrival-times.md.
    "$BUILD/zentaro_arrival_bench" --seconds 1 >/dev/null
    "$BUILD/zentaro_formatsbench" --smoke >/dev/null
    "$BUILD/zentaro_clibench" --smoke >/dev/null
    "$BUILD/zentaro_recordbench" --smoke >/dev/null
    "$BUILD/zentaro_sendbench" --smoke >/dev/null
    "$BUILD/zentaro_analysis_bench" --smoke >/dev/null
    "$BUILD/zentaro_signalfinder_bench" --smoke >/dev/null
    "$BUILD/zentaro_protocols_bench" --smoke >/dev/null
    "$BUILD/zentaro_encodebench" --smoke >/dev/null
    "$BUILD/zentaro_mqttbench" --smoke >/dev/null
    "$BUILD/zentaro_remotebench" --smoke >/dev/null
    exec "$BUILD/zentaro_bench" --smoke
fi
if [ -n "$only" ]; then
    partial="$(mktemp)"
    trap 'rm -f "$partial"' EXIT
    case "$only" in
        analysis) "$BUILD/zentaro_analysis_bench" --results "$partial"; part=50-analysis.md ;;
        finder) "$BUILD/zentaro_signalfinder_bench" --results "$partial"; part=51-signal-finder.md ;;
        formats) "$BUILD/zentaro_formatsbench" --results "$partial"; part=45-formats.md ;;
        cli) "$BUILD/zentaro_clibench" --results "$partial"; part=46-cli-convert.md ;;
        record) "$BUILD/zentaro_recordbench" --results "$partial"; part=47-cli-record.md ;;
        protocols) "$BUILD/zentaro_protocols_bench" --results "$partial"; part=52-protocols.md ;;
        encode) "$BUILD/zentaro_encodebench" --results "$partial"; part=35-encode.md ;;
        mqtt)
            "$BUILD/zentaro_mqttbench" --results "$partial"; part=62-mqtt.md
            # The Remote Benches section stays as it was measured.
            { echo; sed -n '/^## The Remote Benches window over MQTT/,$p' "$ROOT/bench/results/$part"; } >> "$partial" ;;
        remote)
            "$BUILD/zentaro_remotebench" --results "$partial.section"; part=62-mqtt.md
            { sed '/^## The Remote Benches window over MQTT/,$d' "$ROOT/bench/results/$part"
              echo; cat "$partial.section"; } > "$partial"
            rm -f "$partial.section" ;;
    esac
    mv "$partial" "$ROOT/bench/results/$part"
    assemble
    exit 0
fi

partial="$(mktemp)"
trap 'rm -f "$partial"' EXIT
"$BUILD/zentaro_bench" --results "$partial" --command "bench/run.sh${1:+ $1}"
mv "$partial" "$ROOT/bench/results/00-core.md"
"$BUILD/zentaro_dbcbench" --results "$ROOT/bench/results/30-dbc.md" >/dev/null
"$BUILD/zentaro_serverbench" --seconds 20 --results "$ROOT/bench/results/60-server.md" >/dev/null
assemble
