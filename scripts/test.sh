#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: scripts/test.sh [--sanitize | --thread-sanitize]
#   --sanitize: built with ASan and UBSan
#   --thread-sanitize: the link's tests only, built with ThreadSanitizer
# A test that cannot run for this user (one that needs root, say) is listed
# as skipped at the end, with the reason it gave.
set -euo pipefail
cd "$(dirname "$0")/.."

case "$*" in
  "") build_dir=build ;;
  --sanitize) build_dir=build-sanitize ;;
  --thread-sanitize) build_dir=build-tsan ;;
  *)
    echo "usage: scripts/test.sh [--sanitize | --thread-sanitize]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
scripts/build.sh "$@"
# ctest names the skipped tests; their reasons are in its log. A case that
# skipped and then failed on its way out is a failure, not a skip: the list
# of failures is ctest's own, which it leaves as it was after a run without
# any.
log=$build_dir/Testing/Temporary/LastTest.log
failed=$build_dir/Testing/Temporary/LastTestsFailed.log
rm -f "$failed"
status=0
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" || status=$?

if [ -f "$log" ]; then
  reasons=$(awk -v failed_log="$failed" '
    BEGIN { while ((getline line < failed_log) > 0) { sub(/^[0-9]+:/, "", line); failed[line] = 1 } }
    /^\[ RUN      \] / { name = $4 }
    /: Skipped$/ { getline reason; if (!(name in failed)) print "  " name ": " reason }' "$log")
  if [ -n "$reasons" ]; then
    echo "Why they were skipped:"
    echo "$reasons"
  fi
fi
exit "$status"
