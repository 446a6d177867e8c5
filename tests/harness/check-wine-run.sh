#!/usr/bin/env bash
# check-wine-run.sh WINE_RUN HARNESS_ECHO_EXE
# Runs a tiny Windows program through scripts/wine-run the way CTest does and
# checks that stdout, stderr, arguments and exit codes come through, that the
# program reads no input, and that no Wine helper keeps the output pipe open.
set -uo pipefail
wine_run="$1"
exe="$2"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# Exit codes, including ones a shell would treat specially.
for code in 0 1 3 42 255; do
  "$wine_run" "$exe" "$code" >"$dir/out" 2>"$dir/err"
  got=$?
  [[ $got == "$code" ]] || fail "exit code $code came back as $got"
done

# Output streams stay apart and complete; arguments with spaces and Chinese
# text arrive as one argument each.
"$wine_run" "$exe" 0 "two words" "记事" >"$dir/out" 2>"$dir/err"
printf 'arg:two words\narg:记事\nstdin:0\n' >"$dir/want-out"
tr -d '\r' <"$dir/out" | iconv -f GBK -t UTF-8 >"$dir/got-out" 2>/dev/null ||
  tr -d '\r' <"$dir/out" >"$dir/got-out"
cmp -s "$dir/want-out" "$dir/got-out" || fail "stdout was: $(cat "$dir/got-out")"
[[ "$(tr -d '\r' <"$dir/err")" == "to stderr" ]] || fail "stderr was: $(cat "$dir/err")"

# Through a pipe, the way CTest reads it, and with an endless input: the
# program sees no input, and the reader sees end-of-file as soon as the
# program has ended, though Wine's helpers live on (a hang here ends in the
# test's timeout).
out="$("$wine_run" "$exe" 7 </dev/zero 2>&1 | tr -d '\r')"
status=${PIPESTATUS[0]}
[[ $status == 7 ]] || fail "exit code through a pipe: $status"
grep -qx 'stdin:0' <<<"$out" || fail "pipe output was: $out"
grep -qx 'to stderr' <<<"$out" || fail "stderr missing from the pipe: $out"

# A missing program is a clear error, not a Wine dialog.
"$wine_run" "$dir/no-such.exe" >"$dir/out" 2>"$dir/err"
got=$?
[[ $got != 0 ]] || fail "a missing program reported success"
grep -q 'no such program' "$dir/err" || fail "missing program message: $(cat "$dir/err")"

echo "wine-run checks: $failures failed"
exit $((failures > 0))
