#!/bin/sh
# Builds the fuzz targets with clang and runs them for a bounded time in total,
# shared out equally: the adapter's line handling, the DBC reader, the scripting
# server's client input, the protocol reassemblers, the trigger conditions, the
# MQTT frame batch decoder and the signal finder's reference CSV reader.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [READERS_SECONDS]" >&2
    exit 2
fi
build=$1
seconds=$2
# The capture file readers share READERS_SECONDS (80 by default) on top, equally.
readers="candump asc blf text trc"
reader_count=$(echo $readers | wc -w)
reader_seconds=$(( (${3:-80} + reader_count - 1) / reader_count ))
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# Seven targets share SECONDS, rounded down so the total stays within it.
share=$(( seconds / 7 > 0 ? seconds / 7 : 1 ))

cmake -S "$source_dir" -B "$build" -DZENTARO_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
targets="fuzz_lines fuzz_dbc fuzz_socketcand fuzz_protocols fuzz_condition fuzz_framebatch fuzz_reference"
for reader in $readers; do targets="$targets fuzz_$reader"; done
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j2

# New inputs go to the build's corpus; the seeds in the tree stay as they are.
corpus="$build/fuzz_lines-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_lines" -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 \
    -dict="$here/lines.dict" -artifact_prefix="$build/" "$corpus" "$here/seeds"

corpus="$build/fuzz_dbc-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_dbc" -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 \
    -dict="$here/dbc.dict" -artifact_prefix="$build/dbc-" "$corpus" "$source_dir/tests/dbc/data"

corpus="$build/fuzz_socketcand-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_socketcand" -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 \
    -dict="$here/socketcand.dict" -artifact_prefix="$build/socketcand-" "$corpus" "$here/seeds-socketcand"

corpus="$build/fuzz_protocols-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_protocols" -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$build/protocols-" "$corpus" "$here/seeds-protocols"

corpus="$build/fuzz_condition-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_condition" -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 -max_len=256 \
    -dict="$here/condition.dict" -artifact_prefix="$build/condition-" "$corpus" "$here/seeds-condition"

corpus="$build/fuzz_framebatch-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_framebatch" -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
    -artifact_prefix="$build/framebatch-" "$corpus" "$here/seeds-framebatch"

corpus="$build/fuzz_reference-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_reference" -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
    -artifact_prefix="$build/reference-" "$corpus" "$here/seeds-reference"

for reader in $readers; do
    corpus="$build/fuzz_$reader-corpus"
    mkdir -p "$corpus"
    "$build/tests/fuzz/fuzz_$reader" -max_total_time="$reader_seconds" -timeout=10 -rss_limit_mb=1024 \
        -max_len=65536 -artifact_prefix="$build/fuzz_$reader-" "$corpus" "$here/seeds-$reader"
done
