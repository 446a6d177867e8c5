#!/usr/bin/env bash
# The project's one test command (Debian 12, as root):
#
#   bash scripts/test.sh
#
# Installs what is missing (scripts/setup.sh), then builds and tests, in order:
#   native    every portable layer and tool, with g++ (ctest)
#   sanitize  the same under AddressSanitizer and UBSan (ctest; tests labelled
#             no-sanitize are left out)
#   fuzz      the short fuzzing pass (fuzz/run-short.sh)
#   windows   the MinGW-w64 build, its tests run under Wine in an Xvfb
# Every step runs even when an earlier one failed (a failed build skips only
# its own tests); the summary at the end lists each step, and the exit code is
# non-zero when any failed.
#
# Environment: NOTABIX_SAMPLES_DIR overrides where the Jet sample databases
# are (default ../shared/jet-samples beside the repository);
# NOTABIX_TEST_STEPS picks steps, e.g. "native windows" (default: all).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# Builds and tests use the cores the machine has.
JOBS="${NOTABIX_JOBS:-$(nproc)}"
STEPS="${NOTABIX_TEST_STEPS:-setup external native sanitize fuzz windows}"

configure_args=()
if [[ -n "${NOTABIX_SAMPLES_DIR:-}" ]]; then
  configure_args+=("-DNOTABIX_SAMPLES_DIR=$NOTABIX_SAMPLES_DIR")
fi

summary=()
failed=0
tests_passed=0
tests_failed=0
run_started=$SECONDS

wants() { [[ " $STEPS " == *" $1 "* ]]; }

# step NAME COMMAND...: runs one step, records its result and duration.
step() {
  local name="$1"
  shift
  local started=$SECONDS status=0
  printf '\n===== %s =====\n' "$name"
  "$@" || status=$?
  local took=$((SECONDS - started))
  if ((status == 0)); then
    summary+=("$(printf '  %-20s ok      %4ds' "$name" "$took")")
  else
    summary+=("$(printf '  %-20s FAILED  %4ds  (exit %d)' "$name" "$took" "$status")")
    failed=1
  fi
  return "$status"
}

skip() {
  summary+=("$(printf '  %-20s skipped  (%s)' "$1" "$2")")
}

# Runs ctest and adds its counts to the totals, read from ctest's JUnit
# report; its output stays visible.
count_ctest() {
  local junit status=0
  junit="$(mktemp --suffix=.xml)"
  "$@" --output-junit "$junit" || status=$?
  local counts
  if counts="$(python3 - "$junit" <<'PY'
import sys, xml.etree.ElementTree as ET
try:
    suite = ET.parse(sys.argv[1]).getroot()
except (ET.ParseError, OSError):
    sys.exit(1)
cases = suite.iter("testcase")
passed = failed = 0
for case in cases:
    status = case.get("status", "")
    if status == "run":
        passed += 1
    elif status == "fail":
        failed += 1
print(passed, failed)
PY
)"; then
    read -r passed failures <<<"$counts"
    tests_passed=$((tests_passed + passed))
    tests_failed=$((tests_failed + failures))
    ((passed + failures > 0)) || echo "(no tests in this build)"
  else
    echo "(ctest wrote no report)"
  fi
  rm -f "$junit"
  return "$status"
}

build_preset() {
  local preset="$1"
  cmake --preset "$preset" "${configure_args[@]}" >/dev/null &&
    cmake --build --preset "$preset" -j "$JOBS"
}

if wants setup; then
  step setup bash scripts/setup.sh
fi

# The comparisons with an independent reader (tests/external) need its npm
# packages before the native tests run.
if wants external; then
  step "npm ci" npm ci --prefix tests/external --no-audit --no-fund || true
fi

if wants native; then
  if step "native build" build_preset native; then
    step "native tests" count_ctest ctest --preset native -j "$JOBS" --no-tests=error || true
  else
    skip "native tests" "build failed"
  fi
fi

if wants sanitize; then
  if step "sanitize build" build_preset sanitize; then
    # Leaks are reported at exit; halting on the first UB report makes the
    # failing test name the problem.
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
      step "sanitize tests" count_ctest ctest --preset sanitize -j "$JOBS" -LE no-sanitize || true
  else
    skip "sanitize tests" "build failed"
  fi
fi

if wants fuzz; then
  step "fuzz (short)" bash fuzz/run-short.sh || true
fi

if wants windows; then
  if step "windows build" build_preset windows; then
    # One program at a time: the GUI tests share one display, the clipboard
    # and the single-instance mutex.
    step "windows tests" count_ctest scripts/wine-ctest build/windows --no-tests=error || true
  else
    skip "windows tests" "build failed"
  fi
fi

printf '\n===== summary =====\n'
printf '%s\n' "${summary[@]}"
printf '  total %ds\n' "$((SECONDS - run_started))"
printf 'tests: %d passed, %d failed\n' "$tests_passed" "$tests_failed"
exit "$failed"
