#!/usr/bin/env bash
# Runs the Wine tests of one cross build in a fresh Wine prefix of its own: regsvr32 registers
# (registry checked), the late-bound C++ client calls all 37 methods, VBScript and JScript call
# them as script hosts do, a screenshot of the programming dialog is taken during a run, the
# control is sited in Wine's ATL container (velto_container_host, photographed too), and
# regsvr32 /u leaves nothing behind. Needs an X display (scripts/win-test runs it under Xvfb).
#
# Usage: wine_suite.sh win64|win32 BUILD_DIR ARTIFACT_DIR
# Environment: QD5140_EMU, the native emulator server, for the step over TCP.
set -uo pipefail
arch=$1
build=$(cd "$2" && pwd)
artifacts=$(mkdir -p "$3" && cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/win/wine_prefix.sh
source "$here/wine_prefix.sh" velto-wine
cleanup() {
  wineserver -k >/dev/null 2>&1 || true  # the server of this prefix only
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wineserver -p  # keep the server up between the steps

dir="$WINEPREFIX/drive_c/velto"
mkdir -p "$dir"
cp "$build/control/win/VELTORW.OCX" "$build/driver/veltousb.dll" \
   "$build/tests/win/velto_dispatch_client.exe" "$build/tests/win/velto_registry_check.exe" \
   "$here/all_methods.vbs" "$here/smoke.js" "$dir/"
python3 "$here/make_fixtures.py" "$dir"
cd "$dir"

board='emu?scale=0'
srec='C:\velto\program.srec'
blast='C:\velto\blast.bin'
failed=0

# step NAME COMMAND...: runs the command, its output kept as ARTIFACT_DIR/NAME.log.
step() {
  local name=$1
  shift
  if "$@" >"$artifacts/$name.log" 2>&1; then
    echo "PASS $arch $name"
  else
    echo "FAIL $arch $name"
    sed 's/^/    /' "$artifacts/$name.log"
    failed=1
  fi
}

# Wine's cscript exits 0 even when the script fails: the script's end marker decides.
script() {
  local marker=$1
  shift
  "$wine" cscript //nologo "$@" | tr -d '\r' | tee /dev/stderr | grep "^$marker failures=0\$" >/dev/null
}

# Waits for a window titled $1 and photographs the whole screen into $2 (PNG); false when the
# window never showed.
snap() {
  local title=$1 png=$2
  for _ in $(seq 1 400); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"$title\""; then
      sleep "$3"  # let the bar move
      xwd -root -silent -out "$artifacts/snap.xwd" &&
        python3 "$here/xwd_to_png.py" "$artifacts/snap.xwd" "$png" && rm -f "$artifacts/snap.xwd"
      return
    fi
    sleep 0.05
  done
  echo "the dialog \"$title\" never showed"
  return 1
}

# Both progress dialogs during runs slow enough to be seen (emulator scale 1).
screenshot() {
  "$wine" velto_dispatch_client.exe --screenshot-run 'emu?scale=1' 'C:\velto\long.srec' &
  local client=$!
  local shots=0
  # The answers follow the streamed rows: the programming run takes about 6 s.
  snap "Programming from Srec file" "$artifacts/programming-dialog-$arch.png" 2.5 || shots=1
  snap "Reading Flash Memory" "$artifacts/reading-dialog-$arch.png" 0.3 || shots=1
  wait "$client" || return 1
  return $shots
}

# veltousb.dll over TCP to the native emulator server, when one is built (QD5140_EMU names it).
over_tcp() {
  local log="$artifacts/qd5140-emu.out"
  "$QD5140_EMU" --listen 127.0.0.1:0 --scale 0 >"$log" 2>&1 &
  local server=$!
  local address=""
  for _ in $(seq 1 100); do
    address=$(sed -n 's/^listening on //p' "$log")
    [[ -n $address ]] && break
    sleep 0.05
  done
  local status=1
  if [[ -n $address ]]; then
    script JSCRIPT-END 'C:\velto\smoke.js' "tcp:$address"
    status=$?
  else
    echo "the emulator server did not start"
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  return $status
}

step register "$wine" regsvr32 /s 'C:\velto\VELTORW.OCX'
step registry "$wine" velto_registry_check.exe --registered
step dispatch-client "$wine" velto_dispatch_client.exe "$board" "$srec" "$blast"
step vbscript script VBSCRIPT-END 'C:\velto\all_methods.vbs' "$board" "$srec" "$blast"
step jscript script JSCRIPT-END 'C:\velto\smoke.js' "$board"
if [[ -n ${QD5140_EMU:-} && -x ${QD5140_EMU:-} ]]; then
  step jscript-tcp over_tcp
else
  echo "SKIP $arch jscript-tcp (no native qd5140-emu)"
fi
step screenshot screenshot

# The control in Wine's ATL container (and a design-mode site beside it): the host's checks, and a
# photograph of its window during a programming run, the progress dialog over the host window.
container() {
  "$wine" velto_container_host.exe "$board" 'emu?scale=1' 'C:\velto\long.srec' &
  local host=$!
  local shot=0
  snap "Programming from Srec file" "$artifacts/container-$arch.png" 1.5 || shot=1
  wait "$host" || return 1
  return $shot
}
cp "$build/tests/win/velto_container_host.exe" "$dir/"
step container container
step unregister "$wine" regsvr32 /s /u 'C:\velto\VELTORW.OCX'
step registry-clean "$wine" velto_registry_check.exe --unregistered
exit $failed
