#!/usr/bin/env bash
# Builds the release configuration and prints one table of every benchmark figure beside its
# peer measured in the same run: median and minimum over the repeats, in milliseconds, and
# the ratio peer median / our median (above 1: faster than the peer).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build "$build" --target bench_catalogue bench_package_list bench_download bench_extract \
    bench_download_page bench_traffic bench_workstation_status bench_list_command -j2 >/dev/null
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
# VORGO_BENCH_REPEATS (default 3) sets the repeats of the package-list figures.
"$build/bin/bench_package_list" >>"$rows"
"$build/bin/bench_catalogue" >>"$rows"
# VORGO_BENCH_REPEATS (default 3) also sets the repeats of the download and extraction figures.
"$build/bin/bench_download" >>"$rows"
# The offscreen platform warns that it does not support size hints.
"$build/bin/bench_download_page" 2> >(grep -v propagateSizeHints >&2) >>"$rows"
"$build/bin/bench_extract" >>"$rows"
"$build/bin/bench_workstation_status" >>"$rows"
"$build/bin/bench_list_command" >>"$rows"
# Requests and bytes at the update server, and the lookup pass (VORGO_BENCH_REPEATS passes).
"$build/bin/bench_traffic" >>"$rows"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
{
    printf 'figure\tmedian ms\tmin ms\tpeer median ms\tpeer min ms\tratio (peer/ours)\n'
    cat "$rows"
} | column -t -s $'\t'
