#!/usr/bin/env bash
# An installed tree works where it lands: install into one temporary prefix,
# move the tree to another, then start the station offscreen (it must find its
# Russian language file in the moved tree), run varnaby-cli version, --help and
# one analyze, read both manual pages and complete commands and options.
#   installed_tree.sh BUILD_DIR
set -euo pipefail
BUILD=$1
T=$(mktemp -d)
PID=""
cleanup() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; fi
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$T/first" >/dev/null
mv "$T/first" "$T/moved"
P=$T/moved
unset VARNABY_RESOURCES

for f in bin/varnaby bin/varnaby-cli libexec/varnaby/tamsel-sim share/varnaby/lang/russian.lng \
         share/varnaby/help/varnaby.html share/applications/com.quelmar.Varnaby.desktop \
         share/icons/hicolor/scalable/apps/com.quelmar.Varnaby.svg \
         share/icons/hicolor/48x48/apps/com.quelmar.Varnaby.png \
         share/metainfo/com.quelmar.Varnaby.metainfo.xml share/man/man1/varnaby.1.gz \
         share/man/man1/varnaby-cli.1.gz share/bash-completion/completions/varnaby-cli; do
  [ -e "$P/$f" ] || fail "missing $f"
done

# The station, offscreen, in a station directory of its own; no Tamsel unit
# is looked for on the network, and where possible it has no network at all.
export VARNABY_HOME=$T/home
mkdir -p "$VARNABY_HOME"
printf '[Settings]\ntamsel_wifi=0\nDefaultLanguage=1049\n' >"$VARNABY_HOME/settings.ini"
NONET=()
if unshare -n true 2>/dev/null; then NONET=(unshare -n); fi
(cd "$T" && QT_QPA_PLATFORM=offscreen exec "${NONET[@]}" "$P/bin/varnaby") >"$T/station.log" 2>&1 &
PID=$!
for _ in $(seq 1 300); do
  grep -q "Application.Run" "$T/station.log" && break
  kill -0 "$PID" 2>/dev/null || { cat "$T/station.log" >&2; fail "the station ended at start"; }
  sleep 0.1
done
grep -q "Application.Run" "$T/station.log" || { cat "$T/station.log" >&2; fail "the station did not start"; }
grep -q "Language files in $P/share/varnaby/lang: Russian" "$T/station.log" ||
  { grep "Language files" "$T/station.log" >&2 || true; fail "the Russian language file was not found in the moved tree"; }
kill -TERM "$PID"
rc=0
wait "$PID" || rc=$?
PID=""
[ "$rc" = 0 ] || { tail -n 20 "$T/station.log" >&2; fail "the station ended with $rc after SIGTERM"; }

# The command-line companion.
version=$("$P/bin/varnaby-cli" version)
[[ "$version" =~ ^v[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "varnaby-cli version printed '$version'"
"$P/bin/varnaby-cli" --help | grep -q "^  analyze " || fail "varnaby-cli --help does not list analyze"
"$P/bin/varnaby-cli" analyze --help | grep -q -- "--mode MODE" || fail "varnaby-cli analyze --help has no --mode"
python3 - "$T/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 100 * i / 48000))) for i in range(48000)))
w.close()
PY
"$P/bin/varnaby-cli" analyze "$T/tone.wav" --mode pmSPL 2>/dev/null >"$T/analyze.out" || fail "analyze failed"
tail -n 1 "$T/analyze.out" | grep -q '"rmaxP":1[0-9][0-9]\.' || { tail -n 3 "$T/analyze.out" >&2; fail "analyze gave no level"; }

# Manual pages render without complaint.
for page in varnaby varnaby-cli; do
  out=$(MANWIDTH=80 man -l "$P/share/man/man1/$page.1.gz" 2>"$T/man.err")
  [ ! -s "$T/man.err" ] || { cat "$T/man.err" >&2; fail "man -l $page complained"; }
  grep -q "^NAME" <<<"$out" || fail "man -l $page has no NAME section"
done
MANWIDTH=80 man -l "$P/share/man/man1/varnaby-cli.1.gz" 2>/dev/null | grep -q "analyze" ||
  fail "the varnaby-cli page does not describe analyze"

# Bash completion: commands after the program, options after a command.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); _varnaby_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$P/share/bash-completion/completions/varnaby-cli" "$@"
}
[ "$(complete_words varnaby-cli ana)" = "analyze" ] || fail "completion of 'ana' is '$(complete_words varnaby-cli ana)'"
complete_words varnaby-cli analyze --he | grep -qx -- "--help" || fail "completion of 'analyze --he' has no --help"
complete_words varnaby-cli analyze --mo | grep -qx -- "--mode" || fail "completion of 'analyze --mo' has no --mode"
complete_words varnaby-cli event "" | grep -qx "export" || fail "completion of 'event' has no export"
complete_words varnaby-cli event export --res | grep -qx -- "--result-mode" || fail "completion of 'event export --res'"
echo "installed tree in $P: ok"
