#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with the
# offscreen Qt platform. The last line is CTest's summary of what ran.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
./scripts/build
export QT_QPA_PLATFORM=offscreen
# Qt wants a private runtime directory; give the tests their own.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
BUILD_DIR=${VARNABY_BUILD_DIR:-build}
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
set +e
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${VARNABY_TEST_JOBS:-$(nproc)}" --timeout 300 "$@" 2>&1 | tee "$LOG"
rc=${PIPESTATUS[0]}
set -e
summary=$(grep -E '^[0-9]+% tests passed' "$LOG" | tail -n 1 || true)
echo
echo "${summary:-no tests ran}"
exit "$rc"
