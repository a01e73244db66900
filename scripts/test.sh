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
status=0
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" || status=$?

# ctest names the skipped tests; their reasons are in its log.
log=$build_dir/Testing/Temporary/LastTest.log
if [ -f "$log" ] && grep -q ': Skipped$' "$log"; then
  echo "Why they were skipped:"
  awk '/^\[ RUN      \] / { name = $4 } /: Skipped$/ { getline reason; print "  " name ": " reason }' "$log"
fi
exit "$status"
