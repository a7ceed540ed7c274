#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the module or its tests.
#   ./build.sh run    open the module in zhost on the embedded demo database
#   ./build.sh test   run the whole test suite through ctest
#   ./build.sh setup  only install what is missing
# BUILD_DIR (default build) and SANITIZE=1 (AddressSanitizer and
# UndefinedBehaviorSanitizer) choose the build.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
          libsqlite3-dev libpq-dev libbenchmark-dev libxlsxwriter-dev unzip postgresql fonts-liberation poppler-utils)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

build() {
  local dir=$1
  local flags=()
  [ "${SANITIZE:-0}" = 1 ] && flags+=(-DCNM_SANITIZE=ON)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

mode=${1:-run}
dir=${BUILD_DIR:-build}
install_missing
[ "$mode" = setup ] && exit 0
build "$dir"

case "$mode" in
  test)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
    ;;
  run)
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      echo "No display: running on the offscreen platform."
      export QT_QPA_PLATFORM=offscreen
    fi
    if [ -x "$dir/hostapp/zhost" ] && [ "${CNM_SHOW:-0}" != 1 ]; then
      exec "$dir/hostapp/zhost"
    fi
    demo="$dir/demo.sqlite"
    [ -f "$demo" ] || "$dir/server/cnmprdemo" --out "$demo"
    exec "$dir/tools/cnmprshow" "$demo"
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
