#!/usr/bin/env bash
# Builds the Debian package as scripts/package makes it (release build with Debian's hardening
# flags, in a folder of the build tree kept between runs) and checks it as the archive would:
# control fields, the tree (unpacked with dpkg-deb -x; nothing is installed on this machine),
# the hardening of every program and module, the AppStream metadata, and lintian (when
# installed) reporting no error.
# Usage: package_test.sh <build folder> <source folder>
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
fail() { echo "package test: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source/scripts/package" --no-bootstrap --build "$build/package-release" --out "$work/out" \
  >"$work/package.log" 2>&1 || fail "scripts/package failed: $(tail -n 30 "$work/package.log")"
deb=$(ls -1 "$work"/out/qivo_*.deb)
arch=$(dpkg --print-architecture)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "qivo_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"
[[ "$version" == *-1 ]] || fail "version $version has no Debian revision"

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = qivo ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ ]] || fail "maintainer '$maintainer'"
[[ "$maintainer" != *localhost* ]] || fail "maintainer '$maintainer' is on localhost"
[[ "$(dpkg-deb -f "$deb" Homepage)" == https://* ]] || fail "no homepage"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
# Libraries found by dpkg-shlibdeps, and the programs and modules QIVO runs or loads.
for needed in libqt6core6 libqt6quick6 libvips42 libpoppler-cpp0v5 libavformat59 lsof \
    bubblewrap xdg-utils adwaita-icon-theme qml6-module-qtquick-controls qt6-image-formats-plugins qt6-wayland; do
  grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Documents and the portal's choosers are recommended: the program works without them.
for wanted in libreoffice-writer-nogui python3-uno xdg-desktop-portal-gtk \
    qt6-xdgdesktopportal-platformtheme; do
  grep -q "\b$wanted\b" <<<"$recommends" || fail "Recommends lacks $wanted: $recommends"
  ! grep -q "\b$wanted\b" <<<"$depends" || fail "Depends holds $wanted"
done
# The previews decode sound and video themselves (FFmpeg) and play sound through Qt's audio
# output: neither GStreamer's plugins nor Qt's QML media player are used.
for unused in qml6-module-qtquick-dialogs qml6-module-qtquick-shapes qml6-module-qtmultimedia \
    gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav; do
  ! grep -q "\b$unused\b" <<<"$depends" || fail "Depends holds $unused, which nothing uses"
done

# The tree.
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
for path in usr/bin/qivo usr/libexec/qivo/afconvert usr/libexec/qivo/textutil \
    usr/libexec/qivo/document_service.py usr/libexec/qivo/qivo-worker \
    usr/libexec/qivo/qivo-sandbox-hold usr/libexec/qivo/iconutil \
    usr/share/qivo/artwork/logo.png usr/share/qivo/artwork/hero.webp \
    usr/share/doc/qivo/copyright usr/share/doc/qivo/changelog.Debian.gz \
    usr/share/man/man1/qivo.1.gz usr/share/man/man1/qivo-cleaner.1.gz \
    usr/share/man/man1/qivo-converter.1.gz; do
  [ -s "$tree/$path" ] || fail "the package lacks /$path"
done
gzip -t "$tree"/usr/share/doc/qivo/changelog.Debian.gz "$tree"/usr/share/man/man1/*.gz
zcat "$tree/usr/share/doc/qivo/changelog.Debian.gz" | head -n1 | grep -q "^qivo ($version) " ||
  fail "the change log does not start with this version"
grep -q "^License: ISC" "$tree/usr/share/doc/qivo/copyright" || fail "copyright lacks the glyphs' ISC notice"
grep -q "^License: MIT" "$tree/usr/share/doc/qivo/copyright" || fail "copyright lacks the MIT notice"
if [ -e "$build/libexec/qivo/libqivo-media.so" ]; then
  [ -e "$tree/usr/libexec/qivo/libqivo-media.so" ] || fail "the package lacks the media module"
fi
for edition in cleaner converter; do
  [ "$(readlink "$tree/usr/bin/qivo-$edition")" = qivo ] || fail "/usr/bin/qivo-$edition"
  [ -s "$tree/usr/share/applications/qivo-$edition.desktop" ] || fail "no desktop entry of $edition"
  [ -s "$tree/usr/share/metainfo/org.qivo.$edition.metainfo.xml" ] || fail "no metainfo of $edition"
  for size in 16 22 24 32 48 64 128 256; do
    png=$tree/usr/share/icons/hicolor/${size}x${size}/apps/qivo-$edition.png
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] ||
      fail "no ${size} px icon of $edition"
  done
  [ -s "$tree/usr/share/icons/hicolor/scalable/apps/qivo-$edition.svg" ] || fail "no scalable icon"
done

# Hardening: every program and module is linked with full RELRO and immediate binding; every
# source was compiled with the stack protector and fortified functions, and the three large
# ones show them (small tools may have no function either applies to).
elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elves=$((elves + 1))
  name=${file#"$tree"}
  readelf -lW "$file" | grep -q GNU_RELRO || fail "$name is not linked with RELRO"
  readelf -dW "$file" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$name does not bind now"
  case "$name" in
    /usr/bin/qivo | */qivo-worker | */libqivo-media.so)
      symbols=$(readelf --dyn-syms -W "$file")
      grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
      grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "$name uses no fortified function" ;;
  esac
done < <(find "$tree/usr/bin" "$tree/usr/libexec" -type f -print0)
[ "$elves" -ge 6 ] || fail "only $elves programs and modules found"
commands=$build/package-release/compile_commands.json
[ -s "$commands" ] || fail "no compile commands in $build/package-release"
unhardened=$(grep '"command"' "$commands" | grep -v -- '-D_FORTIFY_SOURCE=2' || true)
[ -z "$unhardened" ] || fail "compiled without fortified functions: $(head -c 300 <<<"$unhardened")"
unhardened=$(grep '"command"' "$commands" | grep -v -- '-fstack-protector-strong' || true)
[ -z "$unhardened" ] || fail "compiled without the stack protector: $(head -c 300 <<<"$unhardened")"

# AppStream: valid in every detail, file names equal to the component ids, and the installed
# tree as a whole (desktop entries, icons) agreeing with it.
for file in "$tree"/usr/share/metainfo/*.metainfo.xml; do
  id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$file")
  [ "$(basename "$file")" = "$id.metainfo.xml" ] || fail "$(basename "$file") holds $id"
  report=$(appstreamcli validate --pedantic --no-net "$file" 2>&1) || fail "$report"
  ! grep -Eq '^[EWIP]: ' <<<"$report" || fail "AppStream: $report"
done
report=$(appstreamcli validate-tree --pedantic --no-net "$tree" 2>&1) || fail "$report"
! grep -Eq '^[EW]: ' <<<"$report" || fail "AppStream tree: $report"

if command -v lintian >/dev/null; then
  lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
  echo "lintian: $(grep -c '^[WIPX]: ' "$work/lintian.log" || true) notes below error"
  cat "$work/lintian.log"
else
  echo "package test: lintian is not installed; its check was skipped"
fi
echo "package test: passed ($(basename "$deb"), $(du -h "$deb" | cut -f1))"
