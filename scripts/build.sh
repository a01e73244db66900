#!/usr/bin/env bash
# Builds the tool and its tests. Usage: scripts/build.sh [--sanitize | --thread-sanitize]
# The plain build goes to build/, the sanitizer build to build-sanitize/, the
# ThreadSanitizer build (the link and its tests only) to build-tsan/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/build.sh [--sanitize | --thread-sanitize]"
build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$*" in
  "") ;;
  --sanitize)
    build_dir=build-sanitize
    cmake_args=(-DCMAKE_BUILD_TYPE=Debug
      "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
    ;;
  --thread-sanitize)
    # The link and its tests only: the build leaves out the window and the
    # dump engine (DUMPER_BUILD_GUI=OFF), because Debian's Qt 5 is not built
    # for ThreadSanitizer, which then reports races inside Qt in tests that
    # start a QThread (not in every run: nes_dump_test once ran clean in two
    # runs). With them go all of their tests, ines_image_test and
    # known_carts_test too, which use no Qt and start no thread.
    build_dir=build-tsan
    cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DDUMPER_BUILD_GUI=OFF
      "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread")
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
