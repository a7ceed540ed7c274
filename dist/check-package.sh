#!/usr/bin/env bash
# Makes the Debian package of a built tree, checks what it holds and what it
# depends on, then runs the programs unpacked from it, as an office would
# after installing it: zhost with no build tree to fall back on. Builds
# nothing: the tree is installed as it is, and packed from there.
#   check-package.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/stage/usr" --strip >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "cmake --install"; }
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" -D CPACK_INSTALL_CMAKE_PROJECTS= \
      -D "CPACK_INSTALLED_DIRECTORIES=$work/stage;." >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/pkg/cnmprdef_*.deb)
[ -f "${debs[0]}" ] || fail "no cnmprdef_*.deb was made"
deb=${debs[0]}

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for want in ./usr/bin/zhost ./usr/bin/cnmprdb ./usr/share/applications/cnmprdef.desktop ./usr/share/doc/cnmprdef/README.md \
            ./usr/share/icons/hicolor/scalable/apps/cnmprdef.svg \
            ./usr/share/icons/hicolor/48x48/apps/cnmprdef.png ./usr/share/icons/hicolor/128x128/apps/cnmprdef.png; do
  grep -qxF "$want" <<<"$files" || fail "$want is not in the package"
done
grep -qE '^\./usr/lib/.*cnmprdef/libCNmPrdef\.so$' <<<"$files" || fail "the module library is not in the package"
grep -qE '^\./usr/lib/.*cnmprdef/libcnm_bstr\.so$' <<<"$files" || fail "the allocator library is not in the package"
# runtime pieces only
if grep -E '/(tst_|[a-z_]*_bench|cnmprdemo|cnmprshow)[^/]*$|\.a$|\.h$|\.sqlite$' <<<"$files"; then
  fail "the package holds build-only files"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6printsupport6 libpq5 libsqlite3-0 libxlsxwriter4 libminizip1 fonts-liberation; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/cnmprdef.desktop" || fail "desktop entry"
fi
runpath=$(readelf -d "$root"/usr/lib/*cnmprdef/libCNmPrdef.so 2>/dev/null | sed -n 's/.*R.*PATH.*\[\(.*\)\]/\1/p' || true)
[ "$runpath" = '$ORIGIN' ] || fail "the module library's run path is '$runpath'"

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
# No build path may serve the unpacked zhost: the library must come from the package.
unset LD_LIBRARY_PATH
"$root/usr/bin/zhost" --report "$work/report.pdf" || fail "zhost --report"
[ "$(head -c 4 "$work/report.pdf")" = "%PDF" ] || fail "zhost --report wrote no PDF"
[ -f "$XDG_DATA_HOME/zhost/demo.sqlite" ] || fail "the demo database is not in the user's data folder"
session=$("$root/usr/bin/zhost" --print-session) || fail "zhost --print-session"
grep -q '"ADMIN"' <<<"$session" || fail "the session names no ADMIN: $session"

"$root/usr/bin/cnmprdb" create --file "$work/office.sqlite" >/dev/null || fail "cnmprdb create"
"$root/usr/bin/cnmprdb" check --file "$work/office.sqlite" >/dev/null || fail "cnmprdb check"
echo "package ok: $(basename "$deb")"
