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
