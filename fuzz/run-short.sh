#!/bin/sh
# Short fuzzing pass over every target: fuzz/run-short.sh [SECONDS per target, default 60]
#
# Builds the targets with clang (libFuzzer, AddressSanitizer, UBSan) in
# build/fuzz, seeds each corpus from the Jet samples and fuzz/seeds, runs each
# target for SECONDS, and copies every crashing or hanging input into
# tests/engine/fuzz-regressions/ (as open-*, like-* or compact-*), where a test replays
# it. Exits 1 when any target found something.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NOTABIX_FUZZ_BUILD:-$root/build/fuzz}
samples=${NOTABIX_SAMPLES_DIR:-$root/../shared/jet-samples}
regressions=$root/tests/engine/fuzz-regressions

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNOTABIX_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DNOTABIX_SAMPLES_DIR="$samples" >/dev/null
cmake --build "$build" --target fuzz_open fuzz_like fuzz_compact

# Corpora live in the build folder: the samples are too large to commit.
mkdir -p "$build/corpus/open" "$build/corpus/like" "$build/corpus/compact" "$build/artifacts"
cp "$samples"/*.mdb "$build/corpus/open/" 2>/dev/null || true
cp "$samples"/*.mdb "$build/corpus/compact/" 2>/dev/null || true
cp "$root"/fuzz/seeds/open/* "$build/corpus/open/"
cp "$root"/fuzz/seeds/like/* "$build/corpus/like/"
cp "$root"/fuzz/seeds/compact/* "$build/corpus/compact/"

found=0
run() {
  name=$1; shift
  rm -f "$build/artifacts/$name"-*
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$@" "$build/corpus/$name"; then
    found=1
  fi
  for artifact in "$build/artifacts/$name"-*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "$regressions/$name-$(sha1sum "$artifact" | cut -c1-16)"
    echo "fuzz_$name: kept $(basename "$artifact") in tests/engine/fuzz-regressions/" >&2
    found=1
  done
}
mkdir -p "$regressions"
run open -max_len=800000
run like -max_len=512
run compact -max_len=800000
exit $found
