#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks its control fields and tree,
# unpacked with dpkg-deb -x into a temporary folder (nothing is installed on this machine).
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "package test: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
version=$(grep -m1 'CPACK_PACKAGE_VERSION "' "$build/CPackConfig.cmake" | cut -d'"' -f2)
arch=$(dpkg --print-architecture)
deb=$work/out/qivo_${version}_${arch}.deb
[ -s "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

[ "$(dpkg-deb -f "$deb" Package)" = qivo ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
# Libraries found by dpkg-shlibdeps, and the programs and modules QIVO runs or loads.
for needed in libqt6core6 libqt6quick6 libvips42 libpoppler-cpp0v5 libavformat59 \
    libreoffice-writer-nogui lsof bubblewrap xdg-utils adwaita-icon-theme gstreamer1.0-plugins-good \
    gstreamer1.0-libav qml6-module-qtquick-controls qt6-image-formats-plugins; do
  grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

dpkg-deb -x "$deb" "$work/tree"
for path in usr/bin/qivo usr/libexec/qivo/afconvert usr/libexec/qivo/textutil \
    usr/libexec/qivo/document_service.py usr/libexec/qivo/qivo-worker usr/libexec/qivo/qivo-sandbox-hold \
    usr/libexec/qivo/iconutil usr/share/applications/qivo-cleaner.desktop \
    usr/share/applications/qivo-converter.desktop usr/share/metainfo/qivo-cleaner.metainfo.xml \
    usr/share/metainfo/qivo-converter.metainfo.xml usr/share/qivo/artwork/logo.png \
    usr/share/qivo/artwork/hero.webp usr/share/icons/hicolor/256x256/apps/qivo-converter.png \
    usr/share/icons/hicolor/scalable/apps/qivo-cleaner.svg; do
  [ -e "$work/tree/$path" ] || fail "the package lacks /$path"
done
if [ -e "$build/libexec/qivo/libqivo-media.so" ]; then
  [ -e "$work/tree/usr/libexec/qivo/libqivo-media.so" ] || fail "the package lacks the media module"
fi
for edition in cleaner converter; do
  [ "$(readlink "$work/tree/usr/bin/qivo-$edition")" = qivo ] || fail "/usr/bin/qivo-$edition"
done
echo "package test: passed ($(basename "$deb"), $(du -h "$deb" | cut -f1))"
