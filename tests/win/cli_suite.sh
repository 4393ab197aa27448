#!/usr/bin/env bash
# Runs the command line of one cross build under Wine, in a fresh Wine prefix of its own:
# veltorw.exe against the built-in board, against emu:C:\...\board.json and over TCP against the
# native qd5140-emu, with the output and exit codes of the native veltorw; and qd5140-emu.exe
# serving --listen to the native veltorw, stopped with its state saved.
#
# Usage: cli_suite.sh win64|win32 BUILD_DIR ARTIFACT_DIR
# Environment: QD5140_EMU, the native emulator server; VELTO_NATIVE_VELTORW, the native veltorw
# (default: beside QD5140_EMU's build, cli/veltorw). Without them the steps that need them are
# skipped.
set -uo pipefail
arch=$1
build=$(cd "$2" && pwd)
artifacts=$(mkdir -p "$3" && cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)

native_emu=${QD5140_EMU:-}
native_cli=${VELTO_NATIVE_VELTORW:-}
if [[ -z $native_cli && -n $native_emu ]]; then
  native_cli=$(dirname "$native_emu")/../cli/veltorw
fi
[[ -x $native_emu ]] || native_emu=""
[[ -x $native_cli ]] || native_cli=""

# shellcheck source=tests/win/wine_prefix.sh
source "$here/wine_prefix.sh" velto-wine-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/velto-cli-$arch.XXXXXX")  # the native side's files
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  wineserver -k >/dev/null 2>&1 || true  # the server of this prefix only
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wineserver -p  # keep the server up between the steps

dir="$WINEPREFIX/drive_c/velto-cli"
mkdir -p "$dir"
cp "$build/cli/veltorw.exe" "$build/emu/qd5140-emu.exe" "$build/driver/veltousb.dll" \
   "$build/tests/win/velto_child_process_check.exe" \
   "$examples/firmware.srec" "$examples/firmware.param" "$examples/firmware.copy" "$dir/"
python3 "$here/make_fixtures.py" "$dir"  # long.srec, for a run slow enough to interrupt
cd "$dir"

win='C:\velto-cli'
fw="$win\\firmware.srec"
flash_files=(--param "$win\\firmware.param" --copy "$win\\firmware.copy")
native_files=(--param "$examples/firmware.param" --copy "$examples/firmware.copy")
failed=0

# step NAME COMMAND...: runs the command, its output kept as ARTIFACT_DIR/cli-NAME.log.
step() {
  local name=$1
  shift
  if "$@" >"$artifacts/cli-$name.log" 2>&1; then
    echo "PASS $arch cli-$name"
  else
    echo "FAIL $arch cli-$name"
    sed 's/^/    /' "$artifacts/cli-$name.log"
    failed=1
  fi
}

# veltorw.exe's stdout (line ends as on Linux: a console program writes CRLF in text mode).
velto() { "$wine" veltorw.exe "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# expect_exit CODE COMMAND...: the command exits with CODE.
expect_exit() {
  local want=$1
  shift
  "$@"
  local got=$?
  [[ $got -eq $want ]] && return 0
  echo "exit $got, expected $want: $*"
  return 1
}

# expect_output TEXT COMMAND...: the command succeeds and prints exactly TEXT.
expect_output() {
  local want=$1
  shift
  local got
  got=$("$@") || { echo "failed: $*"; return 1; }
  [[ $got == "$want" ]] && return 0
  echo "printed '$got', expected '$want': $*"
  return 1
}

# Waits for a server's "listening on HOST:PORT" in $1 and prints the address.
listening_address() {
  local log=$1 address=""
  for _ in $(seq 1 400); do
    address=$(tr -d '\r' <"$log" | sed -n 's/^listening on //p')
    [[ -n $address ]] && break
    sleep 0.05
  done
  [[ -n $address ]] || { echo "the server did not start:" >&2; cat "$log" >&2; return 1; }
  echo "$address"
}

version() {
  local printed
  printed=$(velto --version) || return 1
  echo "$printed"
  [[ $printed =~ ^veltorw\ [0-9.]+$ ]] || return 1
  [[ -z $native_cli ]] || [[ $printed == "$("$native_cli" --version)" ]]
}

# The flash verbs on a state file at a Windows path: program, compare (same, then a fresh board
# that differs), and the read-back as S-records, to a file and to standard output (binary), which
# must equal the native veltorw's read-back of the same run and hold the programmed image.
flash_on_state_file() {
  local board="emu:$win\\board.json?scale=0"
  velto --board "$board" program "$fw" "${flash_files[@]}" || return 1
  [[ -s $dir/board.json ]] || { echo "no state file at $win\\board.json"; return 1; }
  velto --board "$board" compare "$fw" "${flash_files[@]}" || return 1
  expect_exit 3 velto --board "emu:$win\\blank.json?scale=0" compare "$fw" || return 1
  velto --board "$board" read-flash --srec "$win\\back.srec" || return 1
  "$wine" veltorw.exe --board "$board" -q read-flash --srec - >"$work/stdout.srec" || return 1
  cmp "$dir/back.srec" "$work/stdout.srec" || { echo "read-flash --srec - differs from the file (line ends?)"; return 1; }
  # The instruction words as the image has them (the data flash carries the param and copy files).
  srec_cmp "$dir/back.srec" -crop 0x100000 0x100800 "$examples/firmware.srec" -crop 0x100000 0x100800 ||
    { echo "the read-back lacks the image"; return 1; }
  if [[ -n $native_cli ]]; then
    local nboard="emu:$work/native.json?scale=0"
    "$native_cli" --board "$nboard" -q program "$examples/firmware.srec" "${native_files[@]}" || return 1
    "$native_cli" --board "$nboard" -q read-flash --srec "$work/native.srec" || return 1
    cmp "$dir/back.srec" "$work/native.srec" || { echo "the read-back differs from the native veltorw's"; return 1; }
  fi
}

# "-" reads the firmware from standard input (a pipe, then a redirected file).
flash_from_stdin() {
  local board="emu:$win\\stdin.json?scale=0"
  "$wine" veltorw.exe --board "$board" -q program - <"$dir/firmware.srec" || return 1
  cat "$dir/firmware.srec" | "$wine" veltorw.exe --board "$board" -q compare - || return 1
}

# 0 success, 1 failure (no server, a missing file), 2 usage, 3 compare differences (above).
exit_codes() {
  expect_exit 0 velto smbus read-word 0x0D &&
    expect_exit 2 velto no-such-verb &&
    expect_exit 2 velto smbus read-word &&
    expect_exit 1 velto --board tcp:127.0.0.1:1 version &&
    expect_exit 1 velto program "$win\\missing.srec"
}

# Ctrl-C during a paced run cancels it through the run's own clean-up: exit 130. Wine turns the
# SIGINT of the process into the console's Ctrl-C event.
ctrl_c() {
  local log="$work/ctrl-c.log"
  "$wine" veltorw.exe --board 'emu?scale=1' --progress json program "$win\\long.srec" >"$log" 2>&1 &
  local run=$!
  for _ in $(seq 1 400); do
    grep -q '"done":[1-9]' "$log" 2>/dev/null && break
    sleep 0.05
  done
  kill -INT "$run"
  wait "$run"
  local status=$?
  tr -d '\r' <"$log" | tail -n 3
  [[ $status -eq 130 ]] || { echo "exit $status, expected 130"; return 1; }
}

# `boards` lists the serial ports the registry has (COM2 before COM10), after the driver's boards.
boards() {
  local key='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
  for n in 10 2; do
    "$wine" reg add "$key" /v "\\Device\\VeltoTest$n" /t REG_SZ /d "COM$n" /f >/dev/null || return 1
  done
  local listed
  listed=$(VELTO_BOARDS=tcp:127.0.0.1:5140 velto boards) || return 1
  echo "$listed"
  [[ $(head -n 2 <<<"$listed") == $'emu *\ntcp:127.0.0.1:5140' ]] || { echo "the driver's boards do not come first"; return 1; }
  local com2 com10
  com2=$(grep -nx 'serial:COM2' <<<"$listed" | cut -d: -f1)
  com10=$(grep -nx 'serial:COM10' <<<"$listed" | cut -d: -f1)
  [[ -n $com2 && -n $com10 && $com2 -lt $com10 ]] || { echo "COM2 and COM10 not listed in order"; return 1; }
}

# USB adapters through the system HID API: Wine's HID stack has no QD5140 to show, so the lists
# hold no usb: board and still succeed, and an open says which adapter it did not find.
usb_boards() {
  local listed
  listed=$(velto boards) || return 1
  echo "$listed"
  ! grep -q '^usb:' <<<"$listed" || { echo "a usb board listed where none is attached"; return 1; }
  velto boards --free >/dev/null || return 1
  local said
  said=$("$wine" veltorw.exe --board usb:QD5140-0001 version 2>&1 | tr -d '\r')
  echo "$said"
  [[ $said == *"usb:QD5140-0001: no adapter: no QD5140 (1209:5140) with serial number QD5140-0001 is attached"* ]] ||
    { echo "the open did not give the no-adapter reason"; return 1; }
  expect_exit 1 velto --board usb version
}

# veltorw.exe over TCP to the native qd5140-emu: a word and a programming run.
over_tcp() {
  local log="$work/native-emu.out"
  "$native_emu" --listen 127.0.0.1:0 --scale 0 --state "$work/tcp.json" >"$log" 2>&1 &
  local server=$!
  servers+=("$server")
  local address
  address=$(listening_address "$log") || return 1
  expect_output 0x0032 velto --board "tcp:$address" smbus read-word 0x0D &&
    velto --board "tcp:$address" program "$fw" "${flash_files[@]}" &&
    velto --board "tcp:$address" compare "$fw" "${flash_files[@]}"
  local status=$?
  kill "$server"
  wait "$server"
  return $status
}

# qd5140-emu.exe serving the native veltorw, one host at a time; stopped as Ctrl-C stops it, its
# state saved.
windows_server() {
  local log="$work/windows-emu.out"
  "$wine" qd5140-emu.exe --listen 127.0.0.1:0 --scale 0 --state "$win\\served.json" >"$log" 2>&1 &
  local server=$!
  servers+=("$server")
  local address
  address=$(listening_address "$log") || return 1
  expect_output 0x0032 "$native_cli" --board "tcp:$address" smbus read-word 0x0D &&
    "$native_cli" --board "tcp:$address" program "$examples/firmware.srec" "${native_files[@]}" &&
    "$native_cli" --board "tcp:$address" compare "$examples/firmware.srec" "${native_files[@]}"
  local status=$?
  # One host at a time: while a host holds the board, another learns at connect time.
  if [[ $status -eq 0 ]]; then
    python3 -c 'import socket, sys, time; s = socket.create_connection(("127.0.0.1", int(sys.argv[1]))); time.sleep(2)' \
      "${address##*:}" &
    local holder=$!
    sleep 0.5
    local refused
    refused=$("$native_cli" --board "tcp:$address" version 2>&1)
    local refused_status=$?
    wait "$holder"
    echo "$refused"
    [[ $refused_status -eq 1 && $refused == *"board in use"* ]] || { echo "a second host was not refused as 'board in use'"; status=1; }
  fi
  kill -INT "$server"
  wait "$server"
  local stopped=$?
  [[ $status -eq 0 ]] || return 1
  [[ $stopped -eq 0 ]] || { echo "qd5140-emu.exe exited $stopped after Ctrl-C"; tr -d '\r' <"$log"; return 1; }
  # The saved state holds the programmed image: a board loaded from it compares the same.
  "$native_cli" --board "emu:$dir/served.json?scale=0" -q compare "$examples/firmware.srec" "${native_files[@]}" ||
    { echo "the state saved at the stop is not the programmed board"; return 1; }
  expect_exit 1 "$wine" qd5140-emu.exe --pty
}

# Several boards at once, each in a child process of veltorw.exe: two state files and a board with
# no server, which fails alone (its reason the system's, as on Linux), each run one line of the
# log; then read-flash of the two programmed boards to a file each.
several_boards() {
  local boards=(--board "emu:$win\\line-a.json?scale=0" --board "emu:$win\\line-b.json?scale=0")
  local json="$work/line.json"
  velto "${boards[@]}" --board tcp:127.0.0.1:1 --json --log "$win\\line.jsonl" program "$fw" "${flash_files[@]}" >"$json"
  local status=$?
  cat "$json"
  [[ $status -eq 1 ]] || { echo "exit $status, expected 1"; return 1; }
  python3 - "$json" "$dir/line.jsonl" <<'CHECK' || return 1
import json, sys
runs = json.load(open(sys.argv[1]))
assert [(r["n"], r["exit"]) for r in runs] == [(1, 0), (2, 0), (3, 1)], "boards and exits"
assert all(r["meaning"] == "success" and r["word16_after"] == "0x020120" for r in runs[:2]), "the programmed boards"
refused = runs[2]["meaning"]
assert refused.startswith("cannot connect: ") and len(refused) > len("cannot connect: "), refused
log = [json.loads(line) for line in open(sys.argv[2])]
assert sorted(r["board"] for r in log) == sorted(r["board"] for r in runs), "one log line per board"
CHECK
  rm -f "$dir"/back-*.srec
  velto "${boards[@]}" -q read-flash --srec "$win\\back-{n}.srec" || return 1
  local n
  for n in 1 2; do
    srec_cmp "$dir/back-$n.srec" -crop 0x100000 0x100800 "$examples/firmware.srec" -crop 0x100000 0x100800 ||
      { echo "back-$n.srec lacks the image"; return 1; }
  done
  [[ $(ls "$dir"/back-*.srec | wc -l) -eq 2 ]] || { echo "not one file per board"; ls "$dir"; return 1; }
}

# --jobs 1 runs the boards one after another and --retries 1 runs the failed board once more:
# the run log has each try, none overlapping another.
jobs_and_retries() {
  local json="$work/retries.json"
  velto --jobs 1 --retries 1 --board "emu:$win\\line-a.json?scale=0" --board tcp:127.0.0.1:1 --json \
    --log "$win\\retries.jsonl" compare "$fw" "${flash_files[@]}" >"$json"
  local status=$?
  [[ $status -eq 1 ]] || { echo "exit $status, expected 1"; cat "$json"; return 1; }
  python3 - "$json" "$dir/retries.jsonl" <<'CHECK'
import json, sys
runs = json.load(open(sys.argv[1]))
assert [(r["exit"], r["try"]) for r in runs] == [(0, 1), (1, 2)], "the last try of each board"
log = sorted((json.loads(line) for line in open(sys.argv[2])), key=lambda r: r["start"])
assert [(r["board"].split(":")[0], r["try"]) for r in log] == [("emu", 1), ("tcp", 1), ("tcp", 2)], "every try logged"
for before, after in zip(log, log[1:]):
    assert after["start"] >= before["end"], f"tries overlap: {before['end']} > {after['start']}"
CHECK
}

# Several boards from a copy of veltorw.exe in a folder whose name the ANSI code page cannot
# spell: the children start from the program's own path as the system gives it.
several_boards_from_a_folder_outside_the_code_page() {
  local folder="$WINEPREFIX/drive_c/Плата"
  mkdir -p "$folder"
  cp "$dir/veltorw.exe" "$dir/veltousb.dll" "$folder/"
  (cd "$folder" && "$wine" veltorw.exe --board "emu:$win\\far-a.json?scale=0" --board "emu:$win\\far-b.json?scale=0" \
    -q program "$fw" "${flash_files[@]}") || return 1
  [[ -s $dir/far-a.json && -s $dir/far-b.json ]] || { echo "a board's state file is missing"; return 1; }
}

# Ctrl-C on several boards: a terminal's SIGINT goes to the whole process group, veltorw.exe and its
# children, and Wine turns it into the console's Ctrl-C in each, as a Windows console gives it to
# every process attached. Every running board is cancelled (result 34) and the exit status is 130.
several_boards_ctrl_c() {
  local log="$work/line-ctrl-c.log"
  set -m  # a process group of its own, as a terminal's foreground job has
  "$wine" veltorw.exe --board "emu:$win\\cancel-a.json?scale=1" --board "emu:$win\\cancel-b.json?scale=1" \
    --progress json --json program "$win\\long.srec" >"$log" 2>&1 &
  local run=$!
  set +m
  for _ in $(seq 1 400); do
    grep -q '"done":[1-9][^}]*"n":1,' "$log" 2>/dev/null && grep -q '"done":[1-9][^}]*"n":2,' "$log" 2>/dev/null && break
    sleep 0.05
  done
  kill -INT -- "-$run"
  wait "$run"
  local status=$?
  tr -d '\r' <"$log" | tail -n 3 | cut -c1-400
  [[ $status -eq 130 ]] || { echo "exit $status, expected 130"; return 1; }
  python3 - "$log" <<'CHECK'
import json, sys
array = next(line for line in open(sys.argv[1]) if line.startswith("["))
assert [(r["n"], r["result"]) for r in json.loads(array)] == [(1, 34), (2, 34)], "both boards cancelled"
CHECK
}

# Serial numbers from a counter file on Windows (LockFileEx, MoveFileEx): two boards at once each
# get a number of their own, in their data flash; a database is refused with its reason.
serial_numbers() {
  local serials="$win\\serials.json" json="$work/serials.json"
  velto --board "emu:$win\\sn-a.json?scale=0" --board "emu:$win\\sn-b.json?scale=0" --serials "$serials" \
    --serial-start 40 -q program "$fw" --param "$win\\firmware.param" --set 'Serial=VR-{serial:04}' || return 1
  velto --json serials "$serials" >"$json" || return 1
  python3 - "$json" "$dir/sn-a.json" "$dir/sn-b.json" <<'CHECK' || return 1
import json, sys
allocations = json.load(open(sys.argv[1]))["allocations"]
assert sorted(a["serial"] for a in allocations) == [40, 41], allocations
assert all(a["state"] == "used" for a in allocations), allocations
for a in allocations:
    state = json.load(open(sys.argv[2] if "sn-a" in a["board"] else sys.argv[3]))
    assert ("VR-%04d" % a["serial"]).encode().hex().upper() in state["data_flash"], a
CHECK
  local refused
  refused=$(velto --board "emu?scale=0" --log "sqlite:$win\\x.db" program "$fw" 2>&1)
  [[ $? -eq 1 && $refused == *"databases are not built into veltorw on Windows"* ]] || { echo "$refused"; return 1; }
}

# The child-process module the several-boards runs start their children through.
step child-process "$wine" velto_child_process_check.exe
step version version
step read-word expect_output 0x0032 velto smbus read-word 0x0D
step flash-state-file flash_on_state_file
step flash-stdin flash_from_stdin
step exit-codes exit_codes
step ctrl-c ctrl_c
step boards boards
step usb-boards usb_boards
step several-boards several_boards
step several-boards-far-folder several_boards_from_a_folder_outside_the_code_page
step jobs-retries jobs_and_retries
step several-boards-ctrl-c several_boards_ctrl_c
step serial-numbers serial_numbers
if [[ -n $native_emu ]]; then
  step tcp over_tcp
else
  echo "SKIP $arch cli-tcp (no native qd5140-emu)"
fi
if [[ -n $native_cli ]]; then
  step windows-server windows_server
else
  echo "SKIP $arch cli-windows-server (no native veltorw)"
fi
exit $failed
