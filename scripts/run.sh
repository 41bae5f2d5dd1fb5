#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the program with the given files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build
if [ ! -x build/bin/vantorelle ]; then echo "The program itself is not built yet: only the libraries and their tests exist." >&2; exit 1; fi
exec build/bin/vantorelle "$@"
