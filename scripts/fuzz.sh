#!/usr/bin/env bash
# Fuzzes the INI reader and writer for SECONDS seconds.
#
#   scripts/fuzz.sh SECONDS
#
# Builds fuzz/IniFileFuzz.cpp with src/platform/IniFile.cpp and the file
# services it writes through (no Qt)
# under libFuzzer, AddressSanitizer (with leak detection) and
# UndefinedBehaviorSanitizer into build-fuzz/, rebuilding only when a source
# changed, and runs it on a working copy of the seeds in fuzz/corpus/.
# Exits non-zero on a crash, a hang, a leak or a broken invariant; the input
# that did it is left in build-fuzz/ as crash-*, timeout-* or leak-*.
set -euo pipefail

seconds=${1:?seconds to fuzz}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
bin=$out/IniFileFuzz
sources=("$root/fuzz/IniFileFuzz.cpp" "$root/src/platform/IniFile.cpp"
         "$root/src/platform/IniFile.h" "$root/src/platform/Files.cpp"
         "$root/src/platform/Files.h" "$0")

mkdir -p "$out/corpus"
stale=0
[[ -x $bin ]] || stale=1
for s in "${sources[@]}"; do
  [[ $s -nt $bin ]] && stale=1
done
if (( stale )); then
  echo "building $bin"
  clang++ -std=c++20 -g -O1 -Wall -Wextra -Wpedantic -Wshadow -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I "$root/src" "$root/fuzz/IniFileFuzz.cpp" "$root/src/platform/IniFile.cpp" \
    "$root/src/platform/Files.cpp" -o "$bin.new"
  mv "$bin.new" "$bin"
fi

# New inputs go to the working corpus; the committed seeds stay as they are.
cp -n "$root"/fuzz/corpus/* "$out/corpus/"
cd "$out"
exec "$bin" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -max_len=4096 -detect_leaks=1 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus"
