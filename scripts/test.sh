#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Each window test
# program starts a virtual display of its own (core/gui/testkit).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="${BUILD_DIR:-$here/build}"
cmake_args=(-DLUMO_BUILD_TESTS=ON -DLUMO_BUILD_BENCHMARKS=ON)
cmake_args+=(-DLUMO_WERROR="${LUMO_WERROR:-OFF}")
# Extra cmake arguments from the caller, separated by blanks.
if [ -n "${LUMO_CMAKE_ARGS:-}" ]; then read -r -a extra <<<"$LUMO_CMAKE_ARGS"; cmake_args+=("${extra[@]}"); fi
BUILD_DIR="$build" "$here/scripts/build.sh" "${cmake_args[@]}"
jobs="$(nproc)"
ctest --test-dir "$build" -LE gui -j "$jobs" --output-on-failure --timeout 900
if ctest --test-dir "$build" -L gui -N | grep -q "Total Tests: [1-9]"; then
  # In a sanitizer build, leaks are not checked in window tests: the toolkit
  # and the GL driver keep their allocations until the process ends. And
  # allocations take the fast stack walk: the software GL driver registers
  # the code it generates with the unwinder, which allocates under the lock
  # that a full stack walk inside that allocation takes again (a hang).
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:fast_unwind_on_malloc=1" \
    ctest --test-dir "$build" -L gui -j "$jobs" --output-on-failure --timeout 900
fi
