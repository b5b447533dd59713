#!/usr/bin/env bash
# Installs what is missing, builds with the address and undefined-behaviour sanitizers and
# the programs of the optimised release tree (whose warnings, also errors, the debug build
# does not always show), then runs every test in the sanitizer build and the package test
# of the release tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORGO_SANITIZE=ON "${launcher[@]}"
cmake --build "$build"

# The release tree is built as a maker builds its package: with a public key as the default
# of CataloguePublicKey, here a demo key pair made once below the tree.
release=${RELEASE_BUILD_DIR:-build-rel}
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
demo_key=$(scripts/demo-keys.sh "$release" "$release/demo-keys")
cmake -S . -B "$release" -DVORGO_CATALOGUE_PUBLIC_KEY="$demo_key"
# Only the programs the package carries: the tests run in the sanitizer tree, and building
# them a second time would double the time of a run without testing anything more.
cmake --build "$release" --target vorgo vorgolookup vorgo-catalog

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j2
# The package of the release tree, which must carry the demo key.
ctest --test-dir "$release" --output-on-failure -R '^debian_package$'
