#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh release   normal build in build/release
#   scripts/build.sh ci        warnings as errors, in build/ci
#   scripts/build.sh asan      AddressSanitizer + UBSan, in build/asan
#   scripts/build.sh tsan      ThreadSanitizer, the tests of the threaded parts only, in build/tsan
#   scripts/build.sh fuzz      clang with libFuzzer targets, in build/fuzz
# BUILD_JOBS limits the parallel jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-release}
case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  ci)      args=(-DCMAKE_BUILD_TYPE=Debug -DSTATION_WERROR=ON) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DSTATION_WERROR=ON -DSTATION_SANITIZE=ON -DSTATION_BENCH=OFF) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON -DSTATION_TSAN=ON -DSTATION_BENCH=OFF) ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=Debug -DSTATION_FUZZ=ON -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown build flavour: $flavour" >&2; exit 2 ;;
esac

cmake -S . -B "build/$flavour" -G Ninja "${args[@]}" >/dev/null
if [ "$flavour" = fuzz ]; then
  cmake --build "build/$flavour" -j"${BUILD_JOBS:-$(nproc)}" --target fuzzers
elif [ "$flavour" = tsan ]; then
  cmake --build "build/$flavour" -j"${BUILD_JOBS:-$(nproc)}" --target threaded_tests
else
  cmake --build "build/$flavour" -j"${BUILD_JOBS:-$(nproc)}"
fi
