#!/usr/bin/env bash
# Configures and builds <folder> with clang, the address, undefined-behaviour and leak checkers and
# every library built with coverage: the fuzz programs (scripts/fuzz.sh builds its folder so), and
# the tests too when no target is named. Further arguments go to cmake's configure, for example
# -DVT_GENERATED_FROM=<build> to copy the generated data of a build that has made it instead of
# making it again. CI builds and runs both the tests and the fuzz programs here.
# Usage: scripts/sanitizer-build.sh <folder> [cmake arguments] [-- build target ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
dir=$1
shift
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=("$@")
# Unoptimised, with line tables: the checkers' reports name file and line. Optimising all the
# instrumented code takes three to four times as long to compile as the tests then gain in running;
# the recognition engine's libraries alone are optimised, where the tests spend their time.
# The benchmarks are never run here, so they are not built.
flags="-O0 -gline-tables-only -fno-omit-frame-pointer"
# And the few other files where the checked tests spend most of their time: the drawing of a scan
# behind the output page, the text outline tracer, and two tests' own reference code (the grid of
# grey pages, the merger's flat patches). A name that is no file of the tree stops the configure.
optimised_sources="Code/editor/PageImage.cpp;Code/text/OutlineTracer.cpp;tests/reading/task/GreyPagePreparationTest.cpp;tests/Quenz/GrangeMergerTest.cpp"
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="$flags" -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
  -DVT_SANITIZE=ON -DVT_FUZZ=ON -DVT_BENCHMARKS=OFF -DVT_OPTIMISED_LIBS="vt_Quenz;vt_reading;vt_handwriting;vt_pages" \
  -DVT_OPTIMISED_SOURCES="$optimised_sources" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache ${configure[@]+"${configure[@]}"} >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  cmake --build "$dir"
else
  cmake --build "$dir" --target "${targets[@]}"
fi
