"""veltorw.Adapter on inputs as the field gives them: images that are no whole image and parameter
lines that would not be read as written (refused before anything is sent), paths of any bytes,
read-backs of sizes that are no whole rows, and a board used from a forked child."""
import os
import time

import pytest

import veltorw
from conftest import INSTANT_BOARD

CHILD_DEADLINE_S = 20


@pytest.fixture
def adapter():
    with veltorw.Adapter(INSTANT_BOARD) as opened:
        yield opened


def _lines(text):
    return text.splitlines(keepends=True)


def _cut(text):
    return "".join(line for line in _lines(text) if not line.startswith(("S7", "S8", "S9")))


def _bad_termination(text):
    lines = _lines(text)
    last = lines[-1].rstrip("\n")
    lines[-1] = last[:-2] + "%02X" % (int(last[-2:], 16) ^ 1) + "\n"
    return "".join(lines)


IMAGES = [
    # (name, the file's text from a whole one, strict, what the FileError says, or None: it programs)
    ("empty", lambda t: "", False, "holds no data record"),
    ("header alone", lambda t: _lines(t)[0], False, "holds no data record"),
    ("termination alone", lambda t: _lines(t)[-1], True, "holds no data record"),
    ("cut short", _cut, True, "no termination record: the file may be cut short (strict=False accepts it)"),
    ("cut short, not strict", _cut, False, None),
    ("bad termination checksum", _bad_termination, True, "result 224"),
]


@pytest.mark.parametrize("name, make, strict, says", IMAGES, ids=[i[0] for i in IMAGES])
def test_images_that_are_not_whole_are_refused_before_anything_is_sent(adapter, tmp_path, firmware, trace,
                                                                       name, make, strict, says):
    path = tmp_path / "image.srec"
    path.write_text(make(open(firmware[0]).read()))
    before = len(trace())
    if says is None:
        adapter.program(path, strict=strict)
        return
    for run in (adapter.program, adapter.compare):
        with pytest.raises(veltorw.FileError) as raised:
            run(path, strict=strict)
        assert says in str(raised.value)
        assert raised.value.path == str(path)
    if name == "bad termination checksum":
        assert raised.value.code == 224 and raised.value.line == len(_lines(path.read_text()))
    assert len(trace()) == before  # nothing sent


def test_a_parameter_line_past_126_characters_is_refused_with_its_line(adapter, tmp_path, example_firmware, trace):
    examples = os.path.dirname(example_firmware[0])
    original = open(os.path.join(examples, "firmware.param")).read()
    first = original.rfind("\n", 0, original.find('"')) + 1
    line = original.count("\n", 0, first) + 1
    param = tmp_path / "long.param"
    param.write_text(original[:first] + '"Long","1","' + "x" * 140 + '",4\n' + original[first:])
    before = len(trace())
    with pytest.raises(veltorw.FileError) as raised:
        adapter.program(example_firmware[0], param=param)
    assert (raised.value.path, raised.value.line) == (str(param), line)
    assert "126 at a time" in str(raised.value)
    assert len(trace()) == before


def test_a_path_of_bytes_that_are_not_utf8_programs(adapter, tmp_path, firmware):
    odd = os.fsencode(str(tmp_path)) + b"/f\xff.srec"
    with open(odd, "wb") as out:
        out.write(open(firmware[0], "rb").read())
    adapter.program(odd)
    adapter.compare(odd)
    # The exact layer names the file to the control as text: it says which argument cannot be.
    with pytest.raises(ValueError, match="argument 'Filename'"):
        adapter.control.ProgramFromSrec(odd)


def test_read_flash_returns_exactly_what_was_asked(adapter, firmware):
    path, words, data = firmware
    adapter.program(path)
    for count in (1, 5, 31, 33, 40, 100, 511):
        flash = adapter.read_flash(words=count, data_size=count)
        assert flash.words == words[:count], count
        assert flash.data == data[:count], count
    for sizes in ({"words": -1}, {"data_size": -1}, {"words": 24577}, {"data_size": 2049}):
        with pytest.raises(veltorw.ArgumentError):
            adapter.read_flash(**sizes)


def test_a_forked_child_gets_a_clear_error_and_its_close_returns(adapter):
    expected = adapter.read_word(0x0D)
    pid = os.fork()
    if pid == 0:  # the child: its exit status says what it saw
        status = 1
        try:
            adapter.read_word(0x0D)
        except RuntimeError as error:
            status = 0 if "forked" in str(error) else 2
        except BaseException:
            status = 3
        try:  # an object made here shares the parent's instance, and its refusal
            veltorw.Control().ReadSMBusWord(0x0D, 0x16)
            status = 5
        except RuntimeError:
            pass
        except BaseException:
            status = 6
        try:
            adapter.close()
        except BaseException:
            status = 4
        os._exit(status)
    deadline = time.monotonic() + CHILD_DEADLINE_S
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            pytest.fail("the child's call or close hung")
        time.sleep(0.01)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
    assert adapter.read_word(0x0D) == expected  # the parent's board is still open
