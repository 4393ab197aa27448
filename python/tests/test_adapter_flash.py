"""veltorw.Adapter's flash methods: program, compare (VerifyError with the first difference),
read_flash, and the file errors and cancel of a run as exceptions."""
import pytest

import veltorw
from conftest import (DATA_FLASH_SIZE, DATA_FLASH_START, INSTANT_BOARD, INSTR_WINDOW, firmware_data,
                      firmware_words, write_firmware)

SLOW_BOARD = "emu?scale=1"  # paced: a cancel at the first report lands while rows are being sent
CHANGED_WORD = 40
CHANGED_BYTE = 100


@pytest.fixture
def adapter():
    with veltorw.Adapter(INSTANT_BOARD) as opened:
        yield opened


def test_program_compare_and_read_back(adapter, firmware):
    path, words, data = firmware
    reports = []
    assert adapter.program(path, progress=lambda done, total: reports.append((done, total))) is None
    assert reports and reports[-1][0] == reports[-1][1]
    assert adapter.compare(path) is None
    flash = adapter.read_flash(words=len(words))
    assert isinstance(flash, veltorw.FlashContents)
    assert flash.data == data and len(flash.data) == DATA_FLASH_SIZE
    assert flash.words == words


def changed_words(words):
    changed = list(words)
    changed[CHANGED_WORD] ^= 0x1
    return changed


def changed_data(data):
    changed = bytearray(data)
    changed[CHANGED_BYTE] ^= 0xFF
    return bytes(changed)


# (what the other image changes, area, index, address, image value, target value)
DIFFERENCES = [
    ("word", "instruction", CHANGED_WORD, INSTR_WINDOW + 4 * CHANGED_WORD,
     lambda w, d: changed_words(w)[CHANGED_WORD], lambda w, d: w[CHANGED_WORD]),
    ("byte", "data", CHANGED_BYTE, DATA_FLASH_START + CHANGED_BYTE,
     lambda w, d: changed_data(d)[CHANGED_BYTE], lambda w, d: d[CHANGED_BYTE]),
]


@pytest.mark.parametrize("change, area, index, address, image, target", DIFFERENCES, ids=["word", "byte"])
def test_compare_raises_verify_error_with_the_first_difference(adapter, tmp_path, firmware, change, area, index,
                                                               address, image, target):
    path, words, data = firmware
    adapter.program(path)
    other_words = changed_words(words) if change == "word" else words
    other_data = changed_data(data) if change == "byte" else data
    other = write_firmware(tmp_path / "other.srec", other_words, other_data)
    with pytest.raises(veltorw.VerifyError) as raised:
        adapter.compare(other)
    error = raised.value
    assert (error.code, error.method) == (11, "CompareSrecWithCfg")
    assert (error.area, error.index, error.address) == (area, index, address)
    assert (error.image, error.target) == (image(words, data), target(words, data))
    assert (error.differing_words, error.differing_bytes) == ((1, 0) if change == "word" else (0, 1))
    assert f"0x{address:06X}" in str(error)


def test_file_errors_name_the_file_and_line(adapter, tmp_path, firmware):
    missing = tmp_path / "absent.srec"
    with pytest.raises(veltorw.FileError) as raised:
        adapter.program(missing)
    assert (raised.value.code, raised.value.path) == (221, str(missing))
    assert str(missing) in str(raised.value)

    path, _, _ = firmware
    lines = open(path).read().splitlines()
    lines[2] = lines[2][:-2] + ("00" if lines[2][-2:] != "00" else "01")  # a wrong checksum on line 3
    broken = tmp_path / "broken.srec"
    broken.write_text("\n".join(lines) + "\n")
    with pytest.raises(veltorw.FileError) as raised:
        adapter.compare(broken)
    assert (raised.value.code, raised.value.path, raised.value.line) == (224, str(broken), 3)
    assert f"{broken}:3:" in str(raised.value)

    config = tmp_path / "absent.param"
    with pytest.raises(veltorw.FileError) as raised:
        adapter.program(path, param=config)
    assert (raised.value.code, raised.value.path) == (227, str(config))


def test_cancel_from_the_callback_raises_cancelled_error(tmp_path):
    path = write_firmware(tmp_path / "long.srec", firmware_words(64), firmware_data())

    def cancel(done, total):
        raise veltorw.Cancel()

    with veltorw.Adapter(SLOW_BOARD) as adapter:
        with pytest.raises(veltorw.CancelledError) as raised:
            adapter.program(path, progress=cancel)
    assert raised.value.code == 34
