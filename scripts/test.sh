#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: scripts/test.sh [--sanitize | --thread-sanitize]
#   --sanitize: built with ASan and UBSan
#   --thread-sanitize: the link's tests only, built with ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "$@"
build_dir=build
case "${1:-}" in
  --sanitize) build_dir=build-sanitize ;;
  --thread-sanitize) build_dir=build-tsan ;;
esac
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
