// JScript smoke test of VELTORW.VeltoRWCtrl.1: JScript passes every argument by value, also to
// by-reference parameters (nothing is written back then).
// Usage: cscript //nologo smoke.js BOARD
var failures = 0;
function check(got, want, what) {
  if (got !== want) {
    failures++;
    WScript.Echo("FAIL " + what + ": result " + got + ", expected " + want);
  }
}
var ctl = new ActiveXObject("VELTORW.VeltoRWCtrl.1");
check(ctl.OpenDevice(WScript.Arguments(0)), 0, "OpenDevice");
check(ctl.WriteSMBusWord(0x20, 0x55, 0x16), 0, "WriteSMBusWord");
check(ctl.ReadSMBusWord(0x20, 0, 0x16), 0, "ReadSMBusWord");
check(ctl.GPIOMask(15), 0, "GPIOMask");
check(ctl.CheckForError(), 0, "CheckForError");
check(ctl.SetQD5140Name(1, 0), 7, "SetQD5140Name without an array");
check(ctl.CloseDevice(), 0, "CloseDevice");
WScript.Echo("JSCRIPT-END failures=" + failures);
WScript.Quit(failures);
