#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the module or its tests.
#   ./build.sh run      open the module in zhost on the embedded demo database
#   ./build.sh package  build the Debian package (cnmprdef_*.deb)
#   ./build.sh test     run the whole test suite through ctest
#   ./build.sh setup    only install what the tests need
# BUILD_DIR (default build for test, build-run for run and package),
# SANITIZE=1 (AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer)
# and FUZZ=1 (the fuzz targets of fuzz/ as well, with CC=clang CXX=clang++)
# choose the build; CC and CXX choose the compiler when a build folder is
# first configured.
set -euo pipefail
cd "$(dirname "$0")"

# What building and running need.
run_packages=(build-essential cmake pkg-config qt6-base-dev qt6-tools-dev qt6-l10n-tools
              qt6-translations-l10n libsqlite3-dev libpq-dev libxlsxwriter-dev libminizip-dev fonts-liberation)
# The package's dependencies are computed from the binaries.
package_packages=(dpkg-dev file)
# The tests' server, the benchmark library, the PDF tools, the desktop entry's
# validator, the sanitizer build's compiler and the style check.
test_packages=(libbenchmark-dev postgresql poppler-utils desktop-file-utils openssl qpdf unzip
               clang libclang-rt-14-dev clang-format)

install_missing() {
  local packages=("$@") missing=()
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
  shift
  local flags=("$@")
  [ "${SANITIZE:-0}" = 1 ] && flags+=(-DCNM_SANITIZE=ON)
  [ "${FUZZ:-0}" = 1 ] && flags+=(-DCNM_FUZZ=ON)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# One line of the session zhost printed as JSON.
session_value() {
  sed -n "s/^ *\"$1\": \"\(.*\)\",\{0,1\}\$/\1/p" <<<"$2"
}

# Without a display the window cannot be seen: do its main job visibly
# instead, and say how to see it.
run_without_display() {
  local zhost=$1 pdf
  pdf="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
  echo "No display: the window cannot be shown here; writing the demo company's report instead."
  export QT_QPA_PLATFORM=offscreen
  "$zhost" --report "$pdf"
  echo "Report: $pdf"
  local session
  session=$("$zhost" --print-session)
  echo "Session: user $(session_value gStParUsu "$session"), company $(session_value gStParEmp "$session")," \
       "$(session_value gStProtocolo "$session") database $(session_value gStAliasCnx "$session")"
  echo "To see the window, run ./build.sh run where a display is: on the desktop, over 'ssh -X' from one,"
  echo "or on a virtual display with 'xvfb-run ./build.sh run' (package xvfb)."
}

mode=${1:-run}
case "$mode" in
  test | setup)
    dir=${BUILD_DIR:-build}
    install_missing "${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}"
    [ "$mode" = setup ] && exit 0
    build "$dir" -DCNM_BUILD_TESTS=ON -DCNM_BUILD_BENCHMARKS=ON
    ;;
  run | package)
    dir=${BUILD_DIR:-build-run}
    packages=("${run_packages[@]}")
    [ "$mode" = package ] && packages+=("${package_packages[@]}")
    install_missing "${packages[@]}"
    build "$dir" -DCNM_BUILD_TESTS=OFF -DCNM_BUILD_BENCHMARKS=OFF
    ;;
  *)
    echo "usage: $0 [run|package|test|setup]" >&2
    exit 2
    ;;
esac

case "$mode" in
  test)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
    ;;
  run)
    if [ -x "$dir/hostapp/zhost" ] && [ "${CNM_SHOW:-0}" != 1 ]; then
      if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        run_without_display "$dir/hostapp/zhost" "$dir/demo-report.pdf"
        exit 0
      fi
      exec "$dir/hostapp/zhost"
    fi
    demo="$dir/demo.sqlite"
    [ -f "$demo" ] || "$dir/server/cnmprdemo" --out "$demo"
    exec "$dir/tools/cnmprshow" "$demo"
    ;;
  package)
    rm -f "$dir"/package/cnmprdef_*.deb
    cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir/package" >/dev/null
    deb=$(cd "$dir/package" && ls "$PWD"/cnmprdef_*.deb)
    echo "Package: $deb"
    echo "Install it with: sudo apt install $deb   (remove it with: sudo apt remove cnmprdef)"
    ;;
esac
