#!/usr/bin/env bash
# The Debian package builds, passes lintian without errors, and holds every
# file in its standard place.
#   deb_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SRC=$1
export VARNABY_BUILD_DIR=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
DEB=$("$SRC/scripts/package" --lintian | tail -n 1)
[ -f "$DEB" ] || fail "no package ($DEB)"
[[ "$(basename "$DEB")" =~ ^varnaby_[0-9.]+_[a-z0-9]+\.deb$ ]] || fail "unexpected package name $DEB"
contents=$(dpkg-deb --contents "$DEB" | awk '{print $6}')
for f in ./usr/bin/varnaby ./usr/bin/varnaby-cli ./usr/libexec/varnaby/tamsel-sim \
         ./usr/share/varnaby/lang/russian.lng ./usr/share/varnaby/help/varnaby.html \
         ./usr/share/applications/com.quelmar.Varnaby.desktop \
         ./usr/share/icons/hicolor/scalable/apps/com.quelmar.Varnaby.svg \
         ./usr/share/icons/hicolor/16x16/apps/com.quelmar.Varnaby.png \
         ./usr/share/icons/hicolor/256x256/apps/com.quelmar.Varnaby.png \
         ./usr/share/metainfo/com.quelmar.Varnaby.metainfo.xml \
         ./usr/share/man/man1/varnaby.1.gz ./usr/share/man/man1/varnaby-cli.1.gz \
         ./usr/share/bash-completion/completions/varnaby-cli \
         ./usr/share/doc/varnaby/copyright ./usr/share/doc/varnaby/changelog.gz; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done
# Dependencies were computed, not only the hand-written ones.
depends=$(dpkg-deb --field "$DEB" Depends)
grep -q "libqt6core6" <<<"$depends" || fail "Depends has no computed libraries: $depends"
# The packaged (stripped) programs run from the unpacked tree and find its
# resources.
X=$(mktemp -d)
trap 'rm -rf "$X"' EXIT
dpkg-deb -x "$DEB" "$X"
[ "$("$X/usr/bin/varnaby-cli" version)" = "$(dpkg-deb --field "$DEB" Version | sed 's/^/v/')" ] ||
  fail "the packaged varnaby-cli does not print the package's version"
"$X/usr/bin/varnaby-cli" analyze --help | grep -q -- "--mode MODE" || fail "the packaged varnaby-cli has no analyze help"
echo "$DEB: ok"
