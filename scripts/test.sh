#!/usr/bin/env bash
# The whole test run: checks the formatting of every tracked C++ file, then
# sets up, builds and runs the suite on the offscreen platform twice: in the
# normal build and in a build with AddressSanitizer and UBSan, where any
# sanitizer report fails its test.
# BUILD_DIR selects the normal build folder (default: build); the sanitizer
# build goes to the same name with -asan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --packages-only

echo "Checking the formatting of the C++ files (clang-format)"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; then
    echo "Formatting is off in the files above; fix them with clang-format -i." >&2
    exit 1
fi

run_suite() {
    local build=$1
    shift
    BUILD_DIR=$build scripts/setup.sh "$@"
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
}

build=${BUILD_DIR:-build}
echo "Test suite, normal build ($build)"
run_suite "$build" -DKESTRO_SANITIZE=OFF
echo "Test suite, AddressSanitizer and UBSan build ($build-asan)"
run_suite "$build-asan" -DKESTRO_SANITIZE=ON
