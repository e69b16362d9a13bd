#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station.
#   ./run.sh            the station (under Xvfb when there is no display)
#   ./run.sh --demo     the station with a simulated Tamsel unit on loopback
# Other arguments are passed to the station (for example -NOMC cps9600).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
./scripts/build
BUILD_DIR=${VARNABY_BUILD_DIR:-build}
BIN="$BUILD_DIR/bin/varnaby"

DEMO=0
ARGS=()
for a in "$@"; do
  if [ "$a" = "--demo" ]; then DEMO=1; else ARGS+=("$a"); fi
done

PIDS=()
cleanup() { for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ "$DEMO" = 1 ]; then
  if [ -x scripts/demo-setup ]; then
    # shellcheck disable=SC1091
    source scripts/demo-setup
  else
    echo "run.sh: the simulated Tamsel unit is not part of this build yet" >&2
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "run.sh: no display found; starting the station under Xvfb (xvfb-run)" >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN" "${ARGS[@]}"
fi
"$BIN" "${ARGS[@]}"
