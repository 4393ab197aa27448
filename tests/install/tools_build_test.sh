#!/usr/bin/env bash
# The tools build (scripts/main) configures with none of the test-only packages: it is configured
# here with CMake told that GoogleTest, Python, pybind11 and Google Benchmark do not exist, and must
# then hold the programs and the driver library and no test, Python or benchmark target.
#
#   tools_build_test.sh SOURCE_DIR CXX GENERATOR
set -euo pipefail
source=$1 cxx=$2 generator=$3
test_only_packages=(GTest GMock Python3 pybind11 benchmark)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
disabled=()
for package in "${test_only_packages[@]}"; do disabled+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON"); done
if ! cmake -S "$source" -B "$work" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DVELTO_TOOLS_ONLY=ON \
     "${disabled[@]}" >"$work/configure.log" 2>&1; then
  echo "FAIL: the tools build does not configure without ${test_only_packages[*]}:"
  cat "$work/configure.log"
  exit 1
fi
targets=$(cmake --build "$work" --target help | sed -n 's/^\([^ :]*\): .*/\1/p; s/^\.\.\. \([^ ]*\).*/\1/p')
status=0
for wanted in veltorw qd5140-emu veltousb; do
  grep -qx "$wanted" <<<"$targets" || { echo "FAIL: the tools build has no target $wanted"; status=1; }
done
unwanted=$(grep -E '_tests$|^veltorw_python$|_bench$|^fuzz_' <<<"$targets" || true)
[[ -z $unwanted ]] || { echo "FAIL: the tools build has targets it does not need:"; echo "$unwanted"; status=1; }
exit $status
