#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the Debian
# package made from it and checked in a throwaway root, the same tests under AddressSanitizer
# (with leak checks) and UndefinedBehaviorSanitizer, a bounded fuzzing run of the line handling
# and the readers, and each benchmark once at a tiny size.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" python3 python3-can python3-canmatrix python3-crcmod \
    tshark can-utils clang libclang-rt-14-dev libbenchmark-dev lintian appstream desktop-file-utils fakeroot \
    mosquitto mosquitto-clients python3-paho-mqtt openssl

# Line tables only (-g1): enough for a backtrace with file and line, and the build takes a
# third less time than with full debug information.
echo "== build and test"
build "$ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
(cd "$ROOT/build-test" && ctest --output-on-failure -j"$JOBS")

echo "== Debian package, from the build above"
"$ROOT/tests/package_test.sh" "$ROOT/build-test"

echo "== benchmarks, once at a tiny size"
[ -x "$ROOT/bench/run.sh" ] && "$ROOT/bench/run.sh" --smoke "$ROOT/build-test"

echo "== sanitizers"
build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DZENTARO_SANITIZE=ON -DZENTARO_BENCH=OFF
(cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$JOBS")

echo "== fuzzing the line handling and the DBC reader"
"$ROOT/tests/fuzz/run.sh" "$ROOT/build-fuzz" "${ZENTARO_FUZZ_SECONDS:-60}"

echo "All tests passed."
