#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan on) and runs each for a
# bounded time, starting from the seeds in fuzz/corpus/<target>/. The seeds are only read: what
# the fuzzer finds goes to a scratch corpus. A crash or a broken property keeps its input in
# the report directory and fails the script.
#
#   FUZZ_SECONDS   time for each target (default 60)
#   FUZZ_TARGETS   targets to run (default: all of fuzz/*_fuzz.cpp)
#   FUZZ_REPORTS   where logs and failing inputs go (default build-fuzz-clang/reports)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KALDERO_FUZZ_BUILD:-build-fuzz-clang}
build=$(mkdir -p "$build" && cd "$build" && pwd)
seconds=${FUZZ_SECONDS:-60}
reports=${FUZZ_REPORTS:-$build/reports}
jobs=$(nproc)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# A warning fails this build too.
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDERO_FUZZ=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

rm -rf "$reports"
mkdir -p "$reports"
# Absolute paths: each target works in a directory of its own once it has started.
reports=$(cd "$reports" && pwd)
seeds_root=$PWD/fuzz/corpus
scratch=$(mktemp -d)
# The targets' working files, on a memory file system where there is one.
work=$(mktemp -d -p "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}" )" kaldero-fuzz.XXXXXX)
trap 'rm -rf "$scratch" "$work"' EXIT
export KALDERO_FUZZ_WORK=$work

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

run_target() {
  local target=$1
  local corpus=$scratch/$target
  mkdir -p "$corpus"
  local status=0
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$reports/$target-" \
    "$corpus" "$seeds_root/$target" >"$reports/$target.log" 2>&1 || status=$?
  local seeds kept
  seeds=$(find "$seeds_root/$target" -type f | wc -l)
  kept=$(find "$corpus" -type f | wc -l)
  echo "$status $seeds $kept" >"$reports/$target.result"
}

# As many targets at once as there are cores; each libFuzzer process uses one.
running=0
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/${target}_fuzz" ]; then
    echo "fuzz: no target $target" >&2
    exit 1
  fi
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

passed=0
failed=0
total_runs=0
printf '%-14s %12s %8s %10s  %s\n' target executions seeds new-inputs result
for target in "${targets[@]}"; do
  read -r status seeds kept <"$reports/$target.result"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$reports/$target.log" | tail -1)
  runs=${runs:-0}
  total_runs=$((total_runs + runs))
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    result=ok
  else
    failed=$((failed + 1))
    result="FAILED (exit $status, see $reports/$target.log)"
    grep -E '^\*\*\* property broken|^SUMMARY|ERROR: (Address|Undefined|libFuzzer)' "$reports/$target.log" | head -5 >&2 || true
  fi
  printf '%-14s %12s %8s %10s  %s\n' "$target" "$runs" "$seeds" "$kept" "$result"
done
echo "fuzz: $total_runs executions in ${#targets[@]} targets, ${seconds}s each"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
