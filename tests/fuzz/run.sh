#!/bin/sh
# Builds the fuzz target with clang and runs it for a bounded time.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

cmake -S "$source_dir" -B "$build" -DZENTARO_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" --target fuzz_lines -j2

# New inputs go to the build's corpus; the seeds in the tree stay as they are.
corpus="$build/fuzz_lines-corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_lines" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -dict="$here/lines.dict" -artifact_prefix="$build/" "$corpus" "$here/seeds"
