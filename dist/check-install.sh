#!/usr/bin/env bash
# As root on a throwaway machine: builds the package from a built tree,
# installs it with apt, runs zhost and cnmprdb from PATH, removes it again
# and checks that none of its files is left.
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
deb=$(ls "$work"/pkg/cnmprdef_*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
files=$(dpkg -L cnmprdef)

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
cd "$HOME"
[ "$(command -v zhost)" = /usr/bin/zhost ] || fail "zhost is not on PATH"
zhost --report report.pdf || fail "zhost --report"
[ "$(head -c 4 report.pdf)" = "%PDF" ] || fail "zhost --report wrote no PDF"
zhost --print-session | grep -q '"gStParUsu": "ADMIN"' || fail "zhost --print-session"
cnmprdb create --file office.sqlite >/dev/null || fail "cnmprdb create"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq cnmprdef >/dev/null
while read -r f; do
  [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is left after apt remove"
done <<<"$files"
[ ! -e /usr/lib/cnmprdef ] && [ ! -e /usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)"/cnmprdef ] \
  || fail "the module folder is left after apt remove"
# the record dpkg keeps for the package's maintainer scripts
dpkg --purge cnmprdef >/dev/null
echo "installed, ran and removed: $(basename "$deb")"
