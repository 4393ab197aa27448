"""Single transfers through veltorw.Control against the emulated board: words, blocks, adapter
information, both names of the I2C-over-SMBus methods, check mode."""
import pytest

import veltorw
from conftest import NORMAL_TARGET, open_control

WORDS = [
    # (SMBus command, word written, word read back as the interface's signed 16-bit value)
    (0x20, 0x1234, 0x1234),
    (0x21, 0xBEEF, 0xBEEF - 0x10000),  # a word above 0x7FFF is accepted and comes back signed
    (0x22, -2, -2),
    (0x23, 0, 0),
]


@pytest.mark.parametrize("command, written, read", WORDS)
def test_word_round_trip(ctl, command, written, read):
    assert ctl.WriteSMBusWord(command, written, NORMAL_TARGET) == 0
    value = ctl.ReadSMBusWord(command, NORMAL_TARGET)
    assert value == (0, read)
    assert (value.result, value.nWord) == (0, read)
    # All parameters given, the by-reference one with a starting value the method overwrites.
    assert ctl.ReadSMBusWord(command, 0x5555, NORMAL_TARGET).nWord == read
    assert ctl.ReadSMBusWord(nSmbCmd=command, nTargetID=NORMAL_TARGET).nWord == read


@pytest.mark.parametrize("block", [
    bytes(range(1, 33)),
    bytearray(b"\x00\xff\x10\x20"),
    [0xDE, 0xAD, 0xBE, 0xEF, 0x01],
    memoryview(b"ab"),
], ids=["bytes", "bytearray", "list", "memoryview"])
def test_block_round_trip(ctl, block):
    expected = bytes(block)
    assert ctl.WriteSMBusBlock(0x44, block, len(expected), NORMAL_TARGET) == 0
    value = ctl.ReadSMBusBlock(0x44, NORMAL_TARGET)
    assert value.result == 0
    assert value.nLen == len(expected)
    assert value.DataBlock == expected


def test_read_block_keeps_a_large_enough_host_array(ctl):
    assert ctl.WriteSMBusBlock(0x45, b"\x01\x02\x03", 3, NORMAL_TARGET) == 0
    # A host array with room to spare is kept: the bytes land at its start, the rest stays.
    value = ctl.ReadSMBusBlock(0x45, bytearray(b"\xaa" * 8), 0, NORMAL_TARGET)
    assert value == (0, b"\x01\x02\x03" + b"\xaa" * 5, 3)


def test_write_shorter_than_array_sends_the_first_bytes(ctl):
    assert ctl.WriteSMBusBlock(0x46, b"\x09\x08\x07\x06", 2, NORMAL_TARGET) == 0
    assert ctl.ReadSMBusBlock(0x46, NORMAL_TARGET).DataBlock == b"\x09\x08"


def test_adapter_name_and_version(ctl):
    assert ctl.SetQD5140Name(b"bench-7", 7) == 0
    assert ctl.CheckForError() == 0
    assert ctl.GetQD5140Name() == (0, b"bench-7", 7)
    version = ctl.GetQD5140Version()
    assert version.result == 0
    assert version.nVersion > 0


def test_boards_list_the_emulator():
    control = veltorw.Control()
    value = control.GetAllBoards(8)
    assert value.result is None  # the method returns nothing; the list comes by reference
    assert value.nNumBrds >= 1
    assert "emu" in value.ListBrdNames.split(",")
    control.close()


def test_both_names_of_the_i2c_block_methods_are_one_method(ctl):
    pairs = [("WriteReadI2CBlockOnSMB", "WriteReadI2CBusBlock"), ("ReadI2CBlockOnSMB", "ReadI2CBusBlock"),
             ("WriteI2CBlockOnSMB", "WriteI2CBusBlock"), ("ReadI2CBlockNcmdOnSMB", "ReadI2CBusBlockNcmd")]
    for library_name, dispatch_name in pairs:
        assert getattr(veltorw.Control, library_name) is getattr(veltorw.Control, dispatch_name)
    # And the pair works end to end: write through one name, read through the other.
    assert ctl.WriteI2CBusBlock(0x10, b"\x11\x22\x33", 3, NORMAL_TARGET) == 0
    value = ctl.ReadI2CBlockOnSMB(0x10, nLen=3, nTargetID=NORMAL_TARGET)
    assert value.result == 0
    assert value.DataBlock[:value.nLen] == b"\x11\x22\x33"[:value.nLen]


def test_every_table_row_is_a_method():
    rows = veltorw.methods()
    assert {row["dispid"] for row in rows} >= set(range(1, 37)) | {-552}
    for row in rows:
        for name in row["names"]:
            assert callable(getattr(veltorw.Control, name))


def test_enumerations_come_from_the_type_library():
    assert veltorw.I2COperation.vb_I2C_EE_RD_BYTE == 2
    assert veltorw.OneWireType.vb_SDQ == 8


def test_check_mode_raises_result_error_with_the_meaning():
    control = open_control(check=True)
    try:
        control.GPIOMask(0x0F)  # succeeds: no exception
        with pytest.raises(veltorw.ResultError) as raised:
            control.SetQD5140Name(b"x" * 101, 101)  # a name above 100 bytes is refused (7)
        assert raised.value.code == 7
        assert raised.value.text == veltorw.result_text(7)
        assert raised.value.method == "SetQD5140Name"
        assert "7" in str(raised.value)
    finally:
        control.close()


def test_result_text():
    assert veltorw.result_text(0)
    assert veltorw.result_text(34) != veltorw.result_text(0)


PUT_SHORT = 2   # the driver put fewer bytes than the packet holds: with no board, none
NOT_OPEN = 5    # CloseDevice's result with no board open


def test_before_open_device_there_is_no_board():
    # The exact layer opens nothing by itself, as the COM control: a transfer finds no board and
    # CloseDevice has nothing to close.
    control = veltorw.Control()
    try:
        assert control.ReadSMBusWord(0x0D, NORMAL_TARGET) == (PUT_SHORT, 0)
        assert control.WriteSMBusWord(0x20, 1, NORMAL_TARGET) == PUT_SHORT
        assert control.GetQD5140Version().result == PUT_SHORT
        assert control.CloseDevice() == NOT_OPEN
        assert "no board is open" in veltorw.open_result_text(NOT_OPEN)
        assert control.OpenDevice("emu?scale=0").result == 0
        assert control.ReadSMBusWord(0x0D, NORMAL_TARGET) == (0, 0x32)
    finally:
        control.close()


def test_closed_control_refuses_calls():
    control = open_control()
    control.close()
    with pytest.raises(ValueError):
        control.CheckForError()


def test_raw_packets_through_put_and_get(ctl):
    version_request = bytes.fromhex("AA 80 00 00 00 00 97 55")
    # PutPacket counts one element fewer than the array holds: one spare byte sends all eight.
    value = ctl.PutPacket(len(version_request), version_request + b"\0")
    assert (value.result, value.nBytesPut) == (0, 8)
    answer = b""
    for _ in range(200):  # GetPacket takes what has arrived within its 1 ms time-out
        value = ctl.GetPacket(11 - len(answer), bytearray(11 - len(answer)))
        assert value.result == 0
        answer += value.vPkt[:max(value.nBytesPut, 0)]
        if len(answer) == 11:
            break
    assert answer[:2] == b"\xaa\xc0" and answer[-1] == 0x55


def test_calls_from_several_threads_are_kept_apart(ctl):
    import threading

    errors = []

    def worker(command):
        for value in range(50):
            if ctl.WriteSMBusWord(command, value, NORMAL_TARGET) != 0:
                errors.append((command, value, "write"))
            if ctl.ReadSMBusWord(command, NORMAL_TARGET) != (0, value):
                errors.append((command, value, "read"))

    threads = [threading.Thread(target=worker, args=(0x30 + i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


def test_boards_pair_each_name_with_its_product():
    listed = veltorw.boards()
    assert listed[0] == ("emu", "")  # a product string only for an attached adapter
    control = veltorw.Control()
    names = [name for name in control.GetAllBoards(100).ListBrdNames.split(",") if name]
    control.close()
    assert [name for name, _ in listed] == names
    assert veltorw.boards(free=True)[0] == ("emu", "")


def test_boards_take_in_the_serial_adapters_plugged_in(tmp_path, monkeypatch):
    (tmp_path / "ttyUSB3").touch()
    (tmp_path / "ttyS0").touch()  # a built-in port, no adapter
    monkeypatch.setenv("VELTO_DEV_DIR", str(tmp_path))
    monkeypatch.setenv("VELTO_BOARDS", "tcp:h:1")
    names = [name for name, _ in veltorw.boards() if not name.startswith(("usb:", "i2c:"))]  # the host's own
    assert names == ["emu", "tcp:h:1", "serial:" + str(tmp_path / "ttyUSB3")]
