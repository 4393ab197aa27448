"""veltorw.Adapter, the Pythonic layer: opening and closing, unsigned values with keyword defaults,
and failures as the exceptions the one table of result codes names."""
import builtins
import shutil

import pytest

import veltorw
from veltorw import _errors
from conftest import INSTANT_BOARD, open_control

DEVICE_TYPE_COMMAND = 0x0D  # the emulated chip answers its device type, 0x0032
DEVICE_TYPE = 0x32
ABSENT_TARGET = 0x55        # no device acknowledges this address
I2C_MEMORY = 0xA0           # the emulated I2C memory
NO_ANSWER_BOARD = INSTANT_BOARD + "&faults=drop@*"  # every answer is lost

# Open and close results of the driver (numbered apart from the methods' codes).
OPEN_UNKNOWN_BOARD = 1
OPEN_CANNOT_CONNECT = 2
OPEN_ALREADY_OPEN = 3
OPEN_SAVE_FAILED = 6

# (method, result code, exception class): how a failure of each group reaches a script.
ERROR_TABLE = [
    ("OpenDevice", 1, veltorw.OpenError),
    ("OpenDevice", 3, veltorw.OpenError),       # "already open", not the adapter's error 0x91
    ("CloseDevice", 6, veltorw.OpenError),      # the state could not be saved
    ("ReadSMBusWord", 772, veltorw.NackError),
    ("I2CReadBlock", 772, veltorw.NackError),
    ("ReadSMBusWord", 3, veltorw.AdapterError),
    ("ReadSMBusWord", 5, veltorw.AdapterError),
    ("ReadSMBusWord", 6, veltorw.AdapterError),
    ("ReadSMBusWord", 260, veltorw.AdapterError),
    ("ProgramFromSrec", 81, veltorw.AdapterError),
    ("ProgramFromSrec", 99, veltorw.AdapterError),
    ("WriteReadI2CBlockOnSMB", 5, veltorw.ArgumentError),  # the array is shorter than the write size
    ("ReadSMBusWord", 8, veltorw.TimeoutError),
    ("ReadFlash", 8, veltorw.TimeoutError),
    ("CompareSrecWithCfg", 11, veltorw.VerifyError),
    ("ProgramFromSrec", 11, veltorw.ResultError),  # there 11 is a worker thread that did not start
    ("ProgramFromSrec", 51, veltorw.VerifyError),
    ("ProgramFlash", 52, veltorw.VerifyError),
    ("ProgramFromSrec", 34, veltorw.CancelledError),
    ("WriteSMBusBlock", 7, veltorw.ArgumentError),
    ("WriteSMBusBlock", 9, veltorw.ArgumentError),
    ("Delay", 239, veltorw.ArgumentError),
    ("ProgramFromSrec", 221, veltorw.FileError),
    ("ProgramFromSrecWithCfg", 229, veltorw.FileError),
    ("CompareSrecWithCfg", 237, veltorw.FileError),
    ("ReadSMBusWord", 2, veltorw.ResultError),
    ("ReadSMBusWord", 10, veltorw.ResultError),
    ("ProgramFromSrec", 238, veltorw.ResultError),
    ("ReadSMBusWord", 12345, veltorw.ResultError),
]
# The builtin exceptions a group is also, so `except TimeoutError` and `except ValueError` catch it.
ALSO_BUILTIN = {veltorw.TimeoutError: builtins.TimeoutError, veltorw.ArgumentError: ValueError}


@pytest.mark.parametrize("method, code, cls", ERROR_TABLE)
def test_result_codes_map_to_exceptions(method, code, cls):
    error = _errors.error_for(method, code)
    assert type(error) is cls
    assert isinstance(error, veltorw.ResultError)
    if cls in ALSO_BUILTIN:
        assert isinstance(error, ALSO_BUILTIN[cls])
    assert (error.code, error.method) == (code, method)
    texts = veltorw.open_result_text if cls is veltorw.OpenError else lambda c: veltorw.result_text(c, method)
    assert error.text == texts(code)
    assert str(code) in str(error) and error.text in str(error)


# A code with several meanings says only the one its method gives.
SHARED_MEANINGS = [
    ("CompareSrecWithCfg", 11, "the target differs from the image"),
    ("ProgramFromSrec", 11, "a worker thread (receiver or progress dialog) failed to start"),
    ("WriteReadI2CBlockOnSMB", 5, "the array holds fewer elements than the write size"),
    ("ReadSMBusWord", 5, "the adapter reported error 0x95"),
    ("I2CReadWrite", 772, "the I2C read failed with status 1 (no acknowledge)"),
    ("ReadSMBusWord", 772, "the adapter reported error 0x93 (no acknowledge)"),
    ("I2CReadWrite", 92, "the I2C read failed with status 2"),
    ("ProgramFromSrec", 92, "the adapter reported failure 0x92"),
]


@pytest.mark.parametrize("method, code, text", SHARED_MEANINGS)
def test_a_shared_code_says_the_meaning_of_its_method(method, code, text):
    assert veltorw.result_text(code, method) == text
    assert veltorw.result_text(code) != text  # the table's own text names every meaning


def test_nack_names_the_target_both_forms_the_command_and_a_hint():
    with veltorw.Adapter(INSTANT_BOARD) as board:
        with pytest.raises(veltorw.NackError) as raised:
            board.read_word(DEVICE_TYPE_COMMAND, target=0x0B)
    error = raised.value
    assert (error.target, error.command, error.method) == (0x0B, DEVICE_TYPE_COMMAND, "ReadSMBusWord")
    assert error.text == "no device acknowledged at 0x0b (7-bit 0x05, read bit set)"
    assert "its 8-bit form is 0x16" in error.hint
    assert str(error).startswith("ReadSMBusWord, command 0x0d: no device acknowledged at 0x0b")


def test_open_results_have_texts_of_their_own():
    assert veltorw.open_result_text(OPEN_ALREADY_OPEN) != veltorw.result_text(OPEN_ALREADY_OPEN)
    assert "already" in veltorw.open_result_text(OPEN_ALREADY_OPEN)
    texts = [veltorw.open_result_text(code) for code in range(8)]
    assert len(set(texts)) == len(texts) and "unknown" not in " ".join(texts)


@pytest.fixture
def adapter():
    with veltorw.Adapter(INSTANT_BOARD) as opened:
        yield opened


def test_words_are_unsigned_with_the_normal_target_by_default(adapter):
    assert adapter.read_word(DEVICE_TYPE_COMMAND) == DEVICE_TYPE
    for word in (0x0000, 0x1234, 0x7FFF, 0x8000, 0xBEEF, 0xFFFF):
        adapter.write_word(0x20, word)
        assert adapter.read_word(0x20) == word
        assert adapter.read_word(0x20, target=0x16) == word
    # The exact layer on the same board reads the same word as its signed short.
    assert adapter.control.ReadSMBusWord(0x20, 0x16).nWord == -1


def test_blocks_and_i2c_round_trip(adapter):
    adapter.write_block(0x44, b"\x01\x02\x83\xff")
    assert adapter.read_block(0x44) == b"\x01\x02\x83\xff"
    adapter.i2c_write(I2C_MEMORY, 0x10, bytes([0xDE, 0xAD, 0xBE, 0xEF]))
    assert adapter.i2c_read(I2C_MEMORY, 0x10, 4) == b"\xde\xad\xbe\xef"
    assert adapter.i2c_read(I2C_MEMORY, 0x0E, 3) == b"\xff\xff\xde"


def test_gpio_name_version_and_one_wire(adapter):
    assert adapter.gpio.read() == 0xFF  # every line an input, pulled high
    adapter.gpio.set_outputs(0x0F)
    adapter.gpio.write(0x05, mask=0x0F)
    assert adapter.gpio.read() == 0xF5
    assert adapter.gpio.read(0x03) == 0x01
    adapter.set_name("bench-7")
    assert adapter.name() == "bench-7"
    version = adapter.version()
    assert isinstance(version, veltorw.Version) and version == (version.version, version.revision)
    assert version.version >= 0 and version.revision >= 0
    adapter.one_wire_write(veltorw.OneWireType.vb_HDQ16, 0x20, 0xBEEF)
    assert adapter.one_wire_read(veltorw.OneWireType.vb_HDQ16, 0x20) == 0xBEEF


def test_failures_raise_with_code_text_and_method(adapter):
    with pytest.raises(veltorw.NackError) as nack:
        adapter.read_word(DEVICE_TYPE_COMMAND, target=ABSENT_TARGET)
    assert (nack.value.code, nack.value.method) == (772, "ReadSMBusWord")
    with pytest.raises(veltorw.NackError):
        adapter.i2c_read(0x16, 0, 4)
    with pytest.raises(veltorw.ArgumentError):
        adapter.write_block(0x44, b"\x01")  # an array of one element is refused
    with pytest.raises(OverflowError):
        adapter.write_word(0x20, 0x10000)
    assert adapter.read_word(DEVICE_TYPE_COMMAND) == DEVICE_TYPE  # the board is still in use


def test_no_answer_is_a_builtin_timeout_too():
    with veltorw.Adapter(NO_ANSWER_BOARD) as adapter:
        with pytest.raises(TimeoutError) as raised:
            adapter.read_word(DEVICE_TYPE_COMMAND)
    assert isinstance(raised.value, veltorw.TimeoutError)
    assert raised.value.code == 8 and "result 8" in str(raised.value)


def test_close_and_with_end_the_adapter_and_free_the_board():
    adapter = veltorw.Adapter(INSTANT_BOARD)
    with pytest.raises(veltorw.OpenError) as busy:
        veltorw.Adapter(INSTANT_BOARD)
    assert busy.value.code == OPEN_ALREADY_OPEN and "already" in str(busy.value)
    assert adapter.read_word(DEVICE_TYPE_COMMAND) == DEVICE_TYPE  # the failed open left it open
    adapter.close()
    adapter.close()
    with pytest.raises(ValueError):
        adapter.read_word(DEVICE_TYPE_COMMAND)
    with veltorw.Adapter(INSTANT_BOARD) as again:
        assert again.read_word(DEVICE_TYPE_COMMAND) == DEVICE_TYPE
    with pytest.raises(ValueError):
        again.version()
    # The board is free for the exact layer too.
    control = open_control()
    control.close()


def test_a_state_that_cannot_be_saved_fails_the_close(tmp_path):
    folder = tmp_path / "gone"
    folder.mkdir()
    adapter = veltorw.Adapter(f"emu:{folder / 'state.json'}?scale=0")
    try:
        adapter.write_word(0x20, 0x1234)
        shutil.rmtree(folder)  # the state has nowhere to go
    finally:
        with pytest.raises(veltorw.OpenError) as raised:
            adapter.close()
    assert (raised.value.code, raised.value.method) == (OPEN_SAVE_FAILED, "CloseDevice")
    assert "could not be saved" in str(raised.value)
    assert "No such file or directory" in str(raised.value)  # the system's reason, as the CLI says it
    with veltorw.Adapter(INSTANT_BOARD) as again:  # the board was closed all the same
        assert again.read_word(DEVICE_TYPE_COMMAND) == DEVICE_TYPE


@pytest.mark.parametrize("board, code, words", [
    ("nonsense", OPEN_UNKNOWN_BOARD, "no such board"),
    ("emu?scale=fast", OPEN_UNKNOWN_BOARD, "no such board"),
    ("tcp:127.0.0.1:1", OPEN_CANNOT_CONNECT, "cannot connect"),
])
def test_open_failures_raise_with_the_open_results_text(board, code, words):
    with pytest.raises(veltorw.OpenError) as raised:
        veltorw.Adapter(board)
    assert raised.value.code == code
    assert words in raised.value.text and words in str(raised.value)
    assert "adapter reported" not in str(raised.value)


def test_check_mode_of_the_exact_layer_raises_the_same_classes():
    control = open_control(check=True)
    try:
        with pytest.raises(veltorw.NackError):
            control.ReadSMBusWord(DEVICE_TYPE_COMMAND, ABSENT_TARGET)
        with pytest.raises(veltorw.OpenError) as raised:
            control.OpenDevice(INSTANT_BOARD)
        assert raised.value.text == veltorw.open_result_text(OPEN_ALREADY_OPEN)
    finally:
        control.close()


def test_a_server_that_refuses_this_host_late_is_named_in_the_error():
    """A qd5140-emu that gets no time while the open looks for its refusal (a loaded machine)
    refuses afterwards: the first call fails, and its error says the board is in use."""
    import os
    import signal
    import socket
    import subprocess
    import time

    emu = subprocess.Popen([os.environ["VELTO_EMU_PROGRAM"], "--listen", "127.0.0.1:0", "--scale", "0"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        host, port = emu.stdout.readline().split()[-1].rsplit(":", 1)
        holder = socket.create_connection((host, int(port)))  # the host being served
        time.sleep(0.1)
        emu.send_signal(signal.SIGSTOP)
        try:
            adapter = veltorw.Adapter(f"tcp:{host}:{port}")
        finally:
            emu.send_signal(signal.SIGCONT)
        with adapter, pytest.raises(veltorw.ResultError) as raised:  # no answer, or a put cut short
            adapter.read_word(DEVICE_TYPE_COMMAND)
        assert "board in use" in (raised.value.bus_message or "")
        assert "board in use" in str(raised.value)
        holder.close()
    finally:
        emu.terminate()
        emu.wait()
