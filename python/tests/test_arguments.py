"""Arguments the module refuses: each raises before anything is sent, which the packet trace
shows (it has no new 'put' line)."""
import pytest

import veltorw
from conftest import NORMAL_TARGET

BAD_CALLS = [
    # (what is wrong, method, positional arguments, keyword arguments, exception)
    ("text for a short", "WriteSMBusWord", ("0x20", 1, NORMAL_TARGET), {}, TypeError),
    ("float for a short", "WriteSMBusWord", (0x20, 1.5, NORMAL_TARGET), {}, TypeError),
    ("too few arguments", "WriteSMBusWord", (0x20, 1), {}, TypeError),
    ("too many arguments", "WriteSMBusWord", (0x20, 1, NORMAL_TARGET, 0), {}, TypeError),
    ("unknown keyword", "WriteSMBusCmd", (0x20,), {"target": NORMAL_TARGET}, TypeError),
    ("one parameter twice", "WriteSMBusCmd", (0x20, NORMAL_TARGET), {"nSmbCmd": 1}, TypeError),
    ("text for a byte array", "WriteSMBusBlock", (0x44, "abc", 3, NORMAL_TARGET), {}, TypeError),
    ("dict for a byte array", "I2CWriteBlock", (0, {1: 2}, 1, 0xA0), {}, TypeError),
    ("bytes for the word array", "ProgramFlash", (0x4000, 0, b"\xff" * 32, 32, 0, b"\0" * 4, 1, 0x17), {}, TypeError),
    ("number for a file name", "ProgramFromSrec", (123,), {}, TypeError),
    ("progress for a single transfer", "GPIOMask", (0x0F,), {"progress": print}, TypeError),
    ("short out of range", "WriteSMBusWord", (0x20, 0x10000, NORMAL_TARGET), {}, OverflowError),
    ("long out of range", "Delay", (1 << 31,), {}, OverflowError),
    ("byte out of range in a list", "WriteSMBusBlock", (0x44, [1, 256], 2, NORMAL_TARGET), {}, OverflowError),
    ("NUL inside a file name", "BlastPackets", ("script\0.txt",), {}, ValueError),
]


@pytest.mark.parametrize("case", BAD_CALLS, ids=[case[0] for case in BAD_CALLS])
def test_bad_argument_is_refused_before_anything_is_sent(ctl, trace, case):
    _, method, args, kwargs, error = case
    assert ctl.GPIOMask(0x01) == 0
    sent = len(trace())
    assert sent > 0, "the trace must record puts for this check to mean anything"
    with pytest.raises(error):
        getattr(ctl, method)(*args, **kwargs)
    assert len(trace()) == sent


def test_the_same_values_go_through_when_they_fit(ctl, trace):
    # Counterpart of the table: the boundaries themselves are accepted and sent.
    assert ctl.WriteSMBusWord(0x20, 0xFFFF, NORMAL_TARGET) == 0
    assert ctl.WriteSMBusWord(0x20, -0x8000, NORMAL_TARGET) == 0
    assert ctl.WriteSMBusBlock(0x44, [0, 255], 2, NORMAL_TARGET) == 0
    assert len(trace()) == 3


def test_enum_members_and_bools_are_ints(ctl):
    assert ctl.MassEraseOption(True) == 0
    assert ctl.I2CReadWrite(veltorw.I2COperation.vb_I2C_EE_WR_BYTE, 0xA0, 0x10, 0x5A).result == 0
    value = ctl.I2CReadWrite(veltorw.I2COperation.vb_I2C_EE_RD_BYTE, 0xA0, 0x10)
    assert value == (0, 0x5A)


def test_array_rules_of_the_control_still_apply(ctl):
    # A one-element array is refused by the control itself (7), not by the module.
    assert ctl.WriteSMBusBlock(0x44, b"\x01", 1, NORMAL_TARGET) == 7
    # A length above the array's is the method's own error (9).
    assert ctl.WriteSMBusBlock(0x44, b"\x01\x02", 3, NORMAL_TARGET) == 9


# Adapter takes unsigned values and refuses one the adapter would not carry as given (it would
# cut it to its low byte: read_word(0x10D) would read command 0x0D), naming the argument and the
# range; the ranges are the dispatch table's, as the command line's are.
OUT_OF_RANGE = [
    # (call, argument, message)
    (lambda a: a.read_word(0x10D), "cmd", "ReadSMBusWord: cmd 0x10D is outside 0 .. 0xFF (nothing was sent)"),
    (lambda a: a.read_word(-1), "cmd", "ReadSMBusWord: cmd -1 is outside 0 .. 0xFF"),
    (lambda a: a.read_word(0x0D, target=0x116), "target", "ReadSMBusWord: target 0x116 is outside 0 .. 0xFF"),
    (lambda a: a.write_word(0x100, 1), "cmd", "WriteSMBusWord: cmd 0x100 is outside"),
    (lambda a: a.write_command(0x20, target=0x1FF), "target", "WriteSMBusCmd: target 0x1FF is outside"),
    (lambda a: a.read_block(0x100), "cmd", "ReadSMBusBlock: cmd 0x100"),
    (lambda a: a.write_block(0x40, b"\1\2", target=256), "target", "WriteSMBusBlock: target 0x100"),
    (lambda a: a.i2c_read(0x1A0, 0, 2), "addr", "I2CReadBlock: addr 0x1A0 is outside 0 .. 0xFF"),
    (lambda a: a.i2c_write(0xA0, 0x100, b"\1"), "offset", "I2CWriteBlock: offset 0x100 is outside"),
    (lambda a: a.one_wire_read(veltorw.OneWireType.vb_HDQ8, 0x100), "reg", "ReadOneWire: reg 0x100"),
    (lambda a: a.gpio.write(0x100), "value", "GPIOWrite: value 0x100 is outside 0 .. 0xFF"),
    (lambda a: a.gpio.read(mask=0x1FF), "mask", "GPIORead: mask 0x1FF"),
]


@pytest.mark.parametrize("call, argument, message", OUT_OF_RANGE, ids=[case[2].split(":")[0] + " " + case[1]
                                                                        for case in OUT_OF_RANGE])
def test_adapter_refuses_what_the_adapter_cannot_carry(trace, call, argument, message):
    with veltorw.Adapter("emu?scale=0") as board:
        board.gpio.set_outputs(0)
        sent = len(trace())
        with pytest.raises(veltorw.ArgumentError) as raised:
            call(board)
        assert len(trace()) == sent
    assert raised.value.argument == argument
    assert str(raised.value).startswith(message), str(raised.value)
    assert isinstance(raised.value, ValueError)


def test_adapter_sends_the_bounds_themselves(trace):
    with veltorw.Adapter("emu?scale=0") as board:
        board.write_word(0xFF, 0xFFFF)
        assert board.read_word(0xFF) == 0xFFFF
        board.gpio.write(0xFF, mask=0xFF)
        with pytest.raises(veltorw.NackError):  # sent: nobody answers at 0xFF
            board.read_word(0, target=0xFF)
