#!/usr/bin/env bash
# Builds the Debian package of Quillmarsh: a Release build of the program
# alone (no tests, no benchmarks) in build-package/, packed by CPack. Prints
# the package's path.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh package
if [ ! -f build-package/CMakeCache.txt ]; then
  cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_WERROR=ON \
    -DBUILD_TESTING=OFF -DQM_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-package
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/quillmarsh_*.deb
