"""Programming, comparing and reading back the emulated chip's flash through veltorw.Control,
with the progress callback, Cancel from the callback and Ctrl-C."""
import os
import signal

import pytest

import veltorw
from conftest import (DATA_FLASH_SIZE, DATA_FLASH_START, ERASED_WORD, FLASH_TARGET, firmware_data,
                      firmware_words, open_control, write_firmware)

CANCELLED = 34
COMPARE_MISMATCH = 11
# An emulated board in real time: the adapter paces the engine's puts, so a cancel asked for at the
# first progress report lands while instruction rows are still being sent.
SLOW_BOARD = "emu?scale=1"
SLOW_ROWS = 64


def read_flash(ctl, words):
    return ctl.ReadFlash(DATA_FLASH_START, 0, nDataFlashSz=DATA_FLASH_SIZE, nInstrFlashSz=words,
                         nTargetID=FLASH_TARGET)


def test_program_compare_read_back(ctl, example_firmware):
    path, words, data = example_firmware
    reports = []
    assert ctl.ProgramFromSrec(path, progress=lambda received, total: reports.append((received, total))).result == 0
    assert reports, "the progress callback was never called"
    total = reports[0][1]
    assert total > 0 and all(t == total for _, t in reports)
    assert [r for r, _ in reports] == sorted(r for r, _ in reports)
    assert reports[-1] == (total, total)

    assert ctl.CompareSrecWithCfg(path) == (0, path, "", "")

    value = read_flash(ctl, len(words))
    assert value.result == 0
    assert value.pDataFlashBlock == data
    assert value.pInstrFlashBlock == words
    assert (value.nDataFlashSz, value.nInstrFlashSz) == (DATA_FLASH_SIZE, len(words))


def test_compare_finds_a_changed_word(ctl, tmp_path, firmware):
    path, words, data = firmware
    assert ctl.ProgramFromSrec(path).result == 0
    changed = list(words)
    changed[40] ^= 0x1
    other = write_firmware(tmp_path / "other.srec", changed, data)
    assert ctl.CompareSrecWithCfg(other).result == COMPARE_MISMATCH


def test_program_flash_from_arrays(ctl):
    words = firmware_words(4)
    data = firmware_data()
    assert ctl.ProgramFlash(DATA_FLASH_START, 0, data, len(data), 32, words, len(words), FLASH_TARGET).result == 0
    value = read_flash(ctl, len(words))
    assert (value.result, value.pDataFlashBlock, value.pInstrFlashBlock) == (0, data, words)


def test_a_missing_file_is_a_result_not_an_exception(ctl, tmp_path):
    assert ctl.ProgramFromSrec(str(tmp_path / "absent.srec"), progress=lambda r, t: None).result == 221
    assert ctl.ProgramFromSrec(tmp_path / "absent.srec").result == 221  # path objects are file names


@pytest.fixture
def long_firmware(tmp_path):
    words = firmware_words(SLOW_ROWS)
    return write_firmware(tmp_path / "long.srec", words, firmware_data()), words


def instruction_flash_erased(control, words):
    value = read_flash(control, words)
    return value.result == 0 and all(w == ERASED_WORD for w in value.pInstrFlashBlock)


class Raiser:
    """A progress callback that raises `error` at its first report."""

    def __init__(self, error):
        self.error = error
        self.calls = 0

    def __call__(self, received, total):
        self.calls += 1
        raise self.error


def test_cancel_from_the_callback_returns_34(long_firmware):
    path, words = long_firmware
    control = open_control(SLOW_BOARD)
    try:
        callback = Raiser(veltorw.Cancel())
        assert control.ProgramFromSrec(path, progress=callback).result == CANCELLED
        assert callback.calls == 1  # the view closed on Cancel: no report after it
    finally:
        control.close()


def test_cancel_in_check_mode_raises_result_error(long_firmware):
    path, _ = long_firmware
    control = open_control(SLOW_BOARD, check=True)
    try:
        with pytest.raises(veltorw.ResultError) as raised:
            control.ProgramFromSrec(path, progress=Raiser(veltorw.Cancel()))
        assert raised.value.code == CANCELLED
    finally:
        control.close()


def test_an_exception_in_the_callback_cancels_and_propagates(long_firmware):
    path, words = long_firmware
    control = open_control(SLOW_BOARD)
    try:
        with pytest.raises(ZeroDivisionError) as raised:
            control.ProgramFromSrec(path, progress=Raiser(ZeroDivisionError("in the callback")))
        assert raised.value.veltorw_result == CANCELLED
        # A cancelled programming run leaves the instruction flash erased.
        assert instruction_flash_erased(control, len(words))
    finally:
        control.close()


def test_ctrl_c_cancels_the_run_and_raises_keyboard_interrupt(long_firmware):
    path, _ = long_firmware
    control = open_control(SLOW_BOARD)

    def interrupt(received, total):
        os.kill(os.getpid(), signal.SIGINT)

    try:
        with pytest.raises(KeyboardInterrupt) as raised:
            control.ProgramFromSrec(path, progress=interrupt)
        assert raised.value.veltorw_result == CANCELLED
    finally:
        control.close()
    # What is left of the interrupt does not cancel the next run.
    control = open_control()
    try:
        assert control.ProgramFromSrec(path, progress=lambda r, t: None).result == 0
    finally:
        control.close()


def test_read_back_can_be_cancelled():
    control = open_control(SLOW_BOARD)
    try:
        value = control.ReadFlash(DATA_FLASH_START, 0, nDataFlashSz=DATA_FLASH_SIZE, nInstrFlashSz=SLOW_ROWS * 32,
                                  nTargetID=FLASH_TARGET, progress=Raiser(veltorw.Cancel()))
        assert value.result == CANCELLED
    finally:
        control.close()


CALLBACK_ACTIONS = [
    # (what the progress callback does, the exception the run's call raises once it has ended)
    ("a method of the running control", lambda ctl: ctl.CheckForError(), RuntimeError),
    ("close() of the running control", lambda ctl: ctl.close(), RuntimeError),
    ("a method of another control", lambda ctl: veltorw.Control().CheckForError(), RuntimeError),
    ("another control made and dropped", lambda ctl: veltorw.Control(), None),
]


@pytest.mark.parametrize("case", CALLBACK_ACTIONS, ids=[case[0] for case in CALLBACK_ACTIONS])
def test_the_control_from_a_progress_callback(ctl, case):
    _, action, error = case
    # The run holds the control until its callback returns: a call waiting for it would never end.
    callback = lambda received, total: action(ctl)  # noqa: E731
    if error is None:
        assert ctl.ReadFlash(DATA_FLASH_START, 0, nDataFlashSz=64, nInstrFlashSz=32, nTargetID=FLASH_TARGET,
                             progress=callback).result == 0
    else:
        with pytest.raises(error):
            ctl.ReadFlash(DATA_FLASH_START, 0, nDataFlashSz=64, nInstrFlashSz=32, nTargetID=FLASH_TARGET,
                          progress=callback)
    assert read_flash(ctl, 32).result == 0  # the control and its board are as they were
