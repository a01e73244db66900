#!/usr/bin/env bash
# Builds the tool and its tests. Usage: scripts/build.sh [--sanitize | --thread-sanitize]
# The plain build goes to build/, the sanitizer build to build-sanitize/, the
# ThreadSanitizer build (the link and its tests only) to build-tsan/.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "${1:-}" in
  --sanitize)
    build_dir=build-sanitize
    cmake_args=(-DCMAKE_BUILD_TYPE=Debug
      "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
    ;;
  --thread-sanitize)
    # The link and its tests only: Qt 5 from Debian is not built for
    # ThreadSanitizer, which then reports races inside Qt that are not there
    # in every test that starts a QThread.
    build_dir=build-tsan
    cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DDUMPER_BUILD_GUI=OFF
      "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread")
    ;;
esac

cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
