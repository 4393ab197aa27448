#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree elsewhere (it must not care where it
# lives), then checks what a user meets: the libraries' exports, SONAMEs and run paths, the
# example built against the package with CMake and with pkg-config and run on the emulated board,
# the installed programs, the man pages and the completions.
#
#   install_tree_test.sh BUILD_DIR SOURCE_DIR CXX GENERATOR WITH_API(0|1)
#
# Exit 77 (ctest's skip) only when a tool it needs is not installed.
set -euo pipefail
build=$1 source=$2 cxx=$3 generator=$4 with_api=$5

# What libveltousb exports, and nothing else, all under the version VELTOUSB_1.
expected_veltousb_exports=(
  CloseDevice FlushReceiveBuffer FlushTransmitBuffer GetAllBoards GetFreeBoards GetPacket
  OpenDevice PutPacket SetTimeout VeltoUsbBoardProduct VeltoUsbBusMessage VeltoUsbCloseFailure
  VeltoUsbOpenFailure VeltoUsbSetTrace VeltoUsbTraceFailure VeltoUsbUseClock)
# libveltorw: its interface under VELTORW_1 is the veltorw:: namespace; the internal code its own
# front ends reach is under VELTORW_PRIVATE (no headers, no promise); nothing else is exported.
veltorw_public_version=VELTORW_1
veltorw_private_version=VELTORW_PRIVATE
veltorw_public_pattern='^((typeinfo|typeinfo name|vtable|VTT) for )?veltorw::'

for tool in pkg-config help2man man nm readelf c++filt cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/packages-test.txt installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$work/staged" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
lib=$prefix/lib
[[ -d $lib ]] || { echo "FAIL: no lib/ in the installed tree"; exit 1; }

# Dynamic symbols defined by a library, one per line as NAME@VERSION (demangled with -C).
# (Demangled names hold spaces: everything after the address and the type is the name.)
exports() {
  nm -D --defined-only --with-symbol-versions "$@" | sed -nE 's/^[0-9a-f]+ [^A] (.*)$/\1/p' | sed 's/@@*/@/'
}

check_library() {  # NAME: the SONAME, its links and the run path
  local name=$1 file
  file=$lib/$name.so.1
  [[ -L $lib/$name.so && $(readlink "$lib/$name.so") == "$name.so.1" ]] || fail "$name.so is not a link to $name.so.1"
  [[ -L $file && $(readlink "$file") == "$name".so.1.* ]] || fail "$name.so.1 is not a link to $name.so.1.VERSION"
  local soname
  soname=$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "$name.so.1" ]] || fail "$name: SONAME '$soname', expected $name.so.1"
}

check_run_path() {  # FILE: a run path, if any, is relative to the file and never the build tree
  local file=$1 path
  if readelf -d "$file" | grep -q '(RPATH)'; then fail "$(basename "$file") has an RPATH (only RUNPATH, relative)"; fi
  path=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ -z $path || $path == '$ORIGIN'* ]] || fail "$(basename "$file"): run path '$path' is not relative (\$ORIGIN)"
  [[ $path != *"$build"* && $path != *"$source"* ]] || fail "$(basename "$file"): run path '$path' points into the build"
}

echo "== the files"
expected_files=(
  include/veltorw/veltousb.h lib/pkgconfig/veltousb.pc lib/cmake/VeltoRW/VeltoRWConfig.cmake
  lib/cmake/VeltoRW/VeltoRWConfigVersion.cmake lib/cmake/VeltoRW/VeltoRWTargets.cmake
  share/doc/veltorw/README.md share/doc/veltorw/docs/install.md share/doc/veltorw/docs/usage.md
  share/doc/veltorw/examples/firmware.srec share/doc/veltorw/examples/firmware.param
  share/doc/veltorw/examples/firmware.copy lib/udev/rules.d/70-qd5140.rules)
((with_api)) && expected_files+=(include/veltorw/veltorw.hpp lib/pkgconfig/veltorw.pc)
for file in "${expected_files[@]}"; do
  [[ -f $prefix/$file ]] || fail "$file was not installed"
done
# No text file names the build, the sources or the prefix it was installed to before the move.
for path in "$build" "$source" "$work/staged"; do
  named=$(grep -rIl --fixed-strings "$path" "$prefix" || true)
  [[ -z $named ]] || fail "installed files name $path: $named"
done

echo "== libveltousb: exports, SONAME, run path"
check_library libveltousb
check_run_path "$lib/libveltousb.so.1"
actual=$(exports "$lib/libveltousb.so.1" | sort)
expected=$(printf '%s@VELTOUSB_1\n' "${expected_veltousb_exports[@]}" | sort)
if [[ $actual != "$expected" ]]; then
  fail "libveltousb exports differ from the expected list:"
  diff <(echo "$expected") <(echo "$actual") || true
fi

if ((with_api)); then
  echo "== libveltorw: exports, SONAME, run path"
  check_library libveltorw
  check_run_path "$lib/libveltorw.so.1"
  stray=$(exports -C "$lib/libveltorw.so.1" | awk -v pub="@$veltorw_public_version" -v priv="@$veltorw_private_version" \
          -v pattern="$veltorw_public_pattern" '
            { version = substr($0, match($0, /@[^@]*$/)) }
            version == priv { next }
            version == pub && $0 ~ pattern { next }
            { print }')
  [[ -z $stray ]] || { fail "libveltorw exports outside its interface:"; echo "$stray" | head -20; }
fi

echo "== the installed programs"
for program in veltorw qd5140-emu; do
  [[ -x $prefix/bin/$program ]] || { fail "bin/$program missing"; continue; }
  check_run_path "$prefix/bin/$program"
done
version=$(sed -n 's/^project(VeltoRW VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[[ $("$prefix/bin/veltorw" --version) == "veltorw $version" ]] || fail "veltorw --version is not 'veltorw $version'"
[[ $("$prefix/bin/qd5140-emu" --version) == "qd5140-emu $version" ]] || fail "qd5140-emu --version is not 'qd5140-emu $version'"
# The installed program loads the installed library, from wherever the tree is, when a command
# first reaches a board (the dynamic loader's list of what it opened, LD_DEBUG=files).
LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$prefix/bin/veltorw" --board "emu?scale=0" version >/dev/null ||
  fail "veltorw --board emu version failed in the installed tree"
loaded=$(sed -n 's/.*calling init: \(.*libveltousb\.so\.1\)$/\1/p' "$work"/ld.* 2>/dev/null | sed -n '$p')
[[ -n $loaded && $(readlink -f "$loaded") == $(readlink -f "$lib/libveltousb.so.1") ]] ||
  fail "veltorw loads libveltousb.so.1 from '$loaded', not from lib/"
word=$(VELTO_EMU_SCALE=0 "$prefix/bin/veltorw" smbus read-word 0x0D) || fail "veltorw smbus read-word failed"
[[ ${word:-} == 0x0032 ]] || fail "veltorw smbus read-word 0x0D printed '${word:-}', expected 0x0032"
# Without the driver library a command that needs no board still works; one that needs a board
# ends as the dynamic loader would end a program whose library is missing (127), saying which.
mv "$lib/libveltousb.so.1" "$work/libveltousb.so.1.away"
"$prefix/bin/veltorw" image "$source/examples/firmware.srec" >/dev/null 2>&1 ||
  fail "veltorw image needs the driver library"
status=0
"$prefix/bin/veltorw" --board "emu?scale=0" version >/dev/null 2>"$work/no-driver.err" || status=$?
[[ $status == 127 ]] || fail "veltorw without the driver library exited $status, not 127"
grep -q "driver library cannot be loaded: libveltousb.so.1" "$work/no-driver.err" ||
  fail "veltorw without the driver library said: $(cat "$work/no-driver.err")"
mv "$work/libveltousb.so.1.away" "$lib/libveltousb.so.1"

echo "== the example, built against the package"
doc=$prefix/share/doc/veltorw
[[ -f $doc/examples/cpp/main.cpp && -f $doc/examples/cpp/CMakeLists.txt ]] || { echo "FAIL: no examples/cpp in share/doc/veltorw"; exit 1; }
firmware=$doc/examples/firmware.srec
run_example() {  # HOW BINARY
  local output
  if output=$(VELTO_EMU_SCALE=0 "$2" "$firmware" "emu?scale=0" 2>&1); then
    echo "$1: $output"
  else
    fail "the example built with $1 failed: $output"
  fi
}
if cmake -S "$doc/examples/cpp" -B "$work/example-cmake" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
       -DCMAKE_PREFIX_PATH="$prefix" >"$work/example-cmake.log" 2>&1 &&
   cmake --build "$work/example-cmake" >>"$work/example-cmake.log" 2>&1; then
  run_example CMake "$work/example-cmake/example"
else
  fail "the example does not build with find_package(VeltoRW):"; cat "$work/example-cmake.log"
fi
module=veltousb
((with_api)) && module=veltorw
export PKG_CONFIG_PATH=$lib/pkgconfig
if flags=$(pkg-config --cflags --libs "$module") && libdir=$(pkg-config --variable=libdir "$module") &&
   "$cxx" -std=c++20 "$doc/examples/cpp/main.cpp" $flags -Wl,-rpath,"$libdir" -o "$work/example-pc" 2>"$work/example-pc.log"; then
  run_example pkg-config "$work/example-pc"
else
  fail "the example does not build with pkg-config $module:"; cat "$work/example-pc.log"
fi

echo "== man pages and completions"
for page in veltorw qd5140-emu; do
  file=$prefix/share/man/man1/$page.1
  [[ -f $file ]] || { fail "share/man/man1/$page.1 missing"; continue; }
  text=$(MANWIDTH=80 man -l "$file" 2>&1) || fail "man -l $page.1 failed: $text"
  grep -q "^NAME" <<<"$text" && grep -Eq "$page +- " <<<"$text" && grep -q -- "--version" <<<"$text" ||
    fail "man -l $page.1 lacks its NAME or options: $(head -5 <<<"$text")"
done
bash_completion=$prefix/share/bash-completion/completions/veltorw
zsh_completion=$prefix/share/zsh/site-functions/_veltorw
[[ -f $bash_completion ]] && bash -n "$bash_completion" && grep -q "complete .* veltorw" "$bash_completion" ||
  fail "the bash completion is missing or does not complete veltorw"
[[ -f $zsh_completion ]] && head -1 "$zsh_completion" | grep -q "^#compdef veltorw" || fail "the zsh completion is missing or not a #compdef file"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the installed tree is complete"
