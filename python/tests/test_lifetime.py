"""The one board connection that every veltorw.Control of the process shares: an object going
away leaves it open for the others, the last one going away closes it, and close() on any one
closes it for all."""
import gc
import threading

import pytest

import veltorw
from conftest import INSTANT_BOARD, NORMAL_TARGET, open_control

ALREADY_OPEN = 3  # OpenDevice while a board is open: it stays open
WORD_COMMAND = 0x30


def write_and_read(control, value, command=WORD_COMMAND):
    """The word written and read back (None where either transfer failed)."""
    if control.WriteSMBusWord(command, value, NORMAL_TARGET) != 0:
        return None
    read = control.ReadSMBusWord(command, NORMAL_TARGET)
    return read.nWord if read.result == 0 else None


@pytest.mark.parametrize("opens", [False, True], ids=["unopened", "opening"])
def test_a_dropped_control_leaves_the_board_open_for_the_others(ctl, opens):
    for value in range(20):
        other = veltorw.Control()
        if opens:  # the board is open already: the other object's open leaves it as it is
            assert other.OpenDevice(INSTANT_BOARD).result == ALREADY_OPEN
        assert write_and_read(other, value + 100) == value + 100
        del other
        gc.collect()
        assert write_and_read(ctl, value) == value


def test_controls_made_and_dropped_on_threads_never_close_the_working_one(ctl):
    failures = []
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            made = [veltorw.Control() for _ in range(3)]
            made[0].GetAllBoards(8)  # a call between the others' calls
            del made
            gc.collect()

    def work():
        for value in range(300):
            if write_and_read(ctl, value) != value:
                failures.append(value)

    churners = [threading.Thread(target=churn) for _ in range(3)]
    for thread in churners:
        thread.start()
    try:
        work()
    finally:
        stop.set()
        for thread in churners:
            thread.join()
    assert failures == []


def test_close_on_one_closes_the_board_for_all_and_it_opens_again():
    first, second = open_control(), veltorw.Control()
    first.close()
    assert second.ReadSMBusWord(WORD_COMMAND, NORMAL_TARGET).result != 0  # no board any more
    with pytest.raises(ValueError):
        first.CheckForError()

    reopener = open_control()  # a new object opens a board again ...
    assert write_and_read(second, 7) == 7  # ... which every remaining object uses
    del reopener
    gc.collect()
    assert write_and_read(second, 8) == 8  # and it stays open while one of them remains
    second.close()
    first.close()  # a second close of the same object does nothing


def test_the_last_control_going_away_closes_the_board(tmp_path):
    state = tmp_path / "board.json"
    board = f"emu:{state}?scale=0"
    owner = open_control(board)
    assert write_and_read(owner, 0x2468) == 0x2468
    passer = veltorw.Control()
    del passer
    gc.collect()
    assert not state.exists()  # still open: the state is saved at close

    del owner
    gc.collect()
    assert state.exists()
    fresh = open_control(board)  # the board was closed: it opens (result 0), with its saved state
    assert fresh.ReadSMBusWord(WORD_COMMAND, NORMAL_TARGET) == (0, 0x2468)
    fresh.close()
