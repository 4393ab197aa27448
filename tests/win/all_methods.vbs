' Calls every method of VELTORW.VeltoRWCtrl.1 from VBScript (all but AboutBox, which waits for a
' user) against the emulated board. VBScript passes variables by reference (VT_BYREF|VT_VARIANT)
' and literals by value; byte arrays come from the control's own read methods, since a VBScript
' array holds VARIANTs. Wine's VBScript cannot index a byte array, so contents are checked by the
' C++ client; here results, counts and types are. Wine's WScript has no Sleep: the emulated board
' runs at scale 0, where the I2C memory's write cycle takes no wall time.
' Usage: cscript //nologo all_methods.vbs BOARD SREC_FILE BLAST_FILE
Option Explicit

Const vbByteArray = 8209  ' VT_ARRAY Or VT_UI1
Const vbLongArray = 8195  ' VT_ARRAY Or VT_I4
Dim failures : failures = 0

Sub Check(ok, what)
  If Not ok Then
    failures = failures + 1
    WScript.Echo "FAIL " & what
  End If
End Sub

Sub CheckResult(got, want, what)
  Check got = want, what & ": result " & got & ", expected " & want
End Sub

Dim board : board = WScript.Arguments(0)
Dim srecFile : srecFile = WScript.Arguments(1)
Dim blastFile : blastFile = WScript.Arguments(2)
Dim none1 : none1 = ""
Dim none2 : none2 = ""

Dim ctl : Set ctl = CreateObject("VELTORW.VeltoRWCtrl.1")

Dim count, names
ctl.GetAllBoards 10, count, names
Check count >= 1 And Left(names, 4) = "emu,", "GetAllBoards: " & count & " " & names
ctl.GetFreeBoards 10, count, names
Check count >= 1 And Left(names, 4) = "emu,", "GetFreeBoards: " & count & " " & names

CheckResult ctl.OpenDevice(board), 0, "OpenDevice"

Dim version, revision
CheckResult ctl.GetQD5140Version(version, revision), 0, "GetQD5140Version"
Check VarType(version) = vbInteger, "GetQD5140Version writes a short"

Dim word
CheckResult ctl.WriteSMBusWord(&H20, &H4321, &H16), 0, "WriteSMBusWord"
CheckResult ctl.ReadSMBusWord(&H20, word, &H16), 0, "ReadSMBusWord"
Check word = &H4321, "ReadSMBusWord reads back &H4321, got " & word
CheckResult ctl.WriteSMBusCmd(&H21, &H16), 0, "WriteSMBusCmd"
CheckResult ctl.CheckForError(), 0, "CheckForError"

Dim eeData, eeBack : eeData = &H3C
CheckResult ctl.I2CReadWrite(1, &HA0, 7, eeData), 0, "I2CReadWrite write"
CheckResult ctl.I2CReadWrite(2, &HA0, 7, eeBack), 0, "I2CReadWrite read"
Check eeBack = &H3C, "I2CReadWrite reads back &H3C, got " & eeBack

Dim wireWord
CheckResult ctl.WriteOneWire(1, 5, &H44), 0, "WriteOneWire"
CheckResult ctl.ReadOneWire(1, 5, wireWord), 0, "ReadOneWire"
Check wireWord = &H44, "ReadOneWire reads back &H44, got " & wireWord

Dim lines
CheckResult ctl.GPIOMask(&HF), 0, "GPIOMask"
CheckResult ctl.GPIOWrite(&HF, 5), 0, "GPIOWrite"
CheckResult ctl.GPIORead(&HF, lines), 0, "GPIORead"
ctl.Delay 10

' A VBScript array holds VARIANTs: refused as a byte block.
CheckResult ctl.SetQD5140Name(Array(65, 66, 67), 3), 7, "SetQD5140Name with a VARIANT array"

Dim dataFlash, instrFlash, dataSize, instrSize : dataSize = 2048 : instrSize = 64
CheckResult ctl.ReadFlash(&H4000, 0, dataFlash, dataSize, instrFlash, instrSize, &H17), 0, "ReadFlash"
Check VarType(dataFlash) = vbByteArray, "ReadFlash returns a byte array, got " & VarType(dataFlash)
Check VarType(instrFlash) = vbLongArray, "ReadFlash returns a long array, got " & VarType(instrFlash)
CheckResult ctl.ProgramFlash(&H4000, 0, dataFlash, 2048, 32, instrFlash, 64, &H17), 0, "ProgramFlash"

Dim block, blockLen
CheckResult ctl.WriteSMBusBlock(&H30, dataFlash, 4, &H16), 0, "WriteSMBusBlock"
CheckResult ctl.ReadSMBusBlock(&H30, block, blockLen, &H16), 0, "ReadSMBusBlock"
Check blockLen = 4 And VarType(block) = vbByteArray, "ReadSMBusBlock gives 4 bytes, got " & blockLen

Dim nameBlock, nameLen
CheckResult ctl.SetQD5140Name(dataFlash, 3), 0, "SetQD5140Name"
CheckResult ctl.GetQD5140Name(nameBlock, nameLen), 0, "GetQD5140Name"
Check nameLen = 3 And VarType(nameBlock) = vbByteArray, "GetQD5140Name gives 3 bytes, got " & nameLen

Dim eeBlock, eeLen : eeLen = 4
CheckResult ctl.I2CWriteBlock(&H10, dataFlash, 4, &HA0), 0, "I2CWriteBlock"
CheckResult ctl.I2CReadBlock(&H10, eeBlock, eeLen, &HA0), 0, "I2CReadBlock"

' The dispatch table's names of DISPIDs 16 to 19 (the C++ client uses the type library's).
Dim busBlock, busLen, both, bothLen, nextBlock, nextLen : busLen = 4 : bothLen = 4 : nextLen = 2
both = dataFlash
CheckResult ctl.WriteI2CBusBlock(&H40, dataFlash, 4, &H16), 0, "WriteI2CBusBlock"
CheckResult ctl.ReadI2CBusBlock(&H40, busBlock, busLen, &H16), 0, "ReadI2CBusBlock"
CheckResult ctl.WriteReadI2CBusBlock(&H40, 0, 4, both, bothLen, &H16), 0, "WriteReadI2CBusBlock"
CheckResult ctl.ReadI2CBusBlockNcmd(nextBlock, nextLen, &H16), 0, "ReadI2CBusBlockNcmd"

Dim put, got
CheckResult ctl.PutPacket(0, dataFlash, put), 0, "PutPacket"
Check put = 0, "PutPacket of 0 bytes puts none, got " & put
' A variable holds its array directly, and GetPacket wants one held by reference.
CheckResult ctl.GetPacket(8, dataFlash, got), 7, "GetPacket with a direct array"

CheckResult ctl.ConfigureTarget(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1), 0, "ConfigureTarget"
CheckResult ctl.MassEraseOption(0), 0, "MassEraseOption"

CheckResult ctl.ProgramFromSrec(srecFile), 0, "ProgramFromSrec"
CheckResult ctl.CompareSrecWithCfg(srecFile, none1, none2), 0, "CompareSrecWithCfg"
CheckResult ctl.ProgramFromSrecWithCfg(srecFile, none1, none2), 0, "ProgramFromSrecWithCfg"
CheckResult ctl.BlastPackets(blastFile), 0, "BlastPackets"

CheckResult ctl.CloseDevice(), 0, "CloseDevice"
Set ctl = Nothing

WScript.Echo "VBSCRIPT-END failures=" & failures
WScript.Quit failures
