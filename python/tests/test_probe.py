"""Adapter.scan and Adapter.identify: the chip found at both forms of its address, a scan that
writes nothing, the geometry each device type selects, and failures as the package's exceptions."""
import json

import pytest

import veltorw
from conftest import INSTANT_BOARD


def test_scan_finds_the_chip_and_writes_nothing(trace):
    with veltorw.Adapter(INSTANT_BOARD) as board:
        assert board.scan() == [veltorw.Device(0x0B, 0x16)]
        assert board.scan(0x0C, 0x7F) == []
        assert board.scan(0x0B, 0x0B)[0].address_8bit == 0x16
    # Every probe is the read without command (0x11) of one byte; no write reaches the bus.
    commands = {line.split()[2] for line in trace()}
    assert commands <= {"11"}, commands


@pytest.mark.parametrize("first, last, argument", [(-1, 0x77, "first"), (0x80, 0x80, "first"),
                                                   (0x08, 0x80, "last"), (0x20, 0x10, "last")])
def test_scan_refuses_addresses_outside_seven_bits(first, last, argument):
    with veltorw.Adapter(INSTANT_BOARD) as board:
        with pytest.raises(veltorw.ArgumentError, match=f"scan: {argument} "):
            board.scan(first, last)


def test_scan_that_loses_the_adapter_raises_timeout():
    with veltorw.Adapter(INSTANT_BOARD + "&faults=drop@2") as board:
        with pytest.raises(veltorw.TimeoutError):
            board.scan()


@pytest.mark.parametrize("device_type, start, size, reserved", [
    (0x0104, 0xB000, 512, 8), (0x0201, 0x4000, 1024, 32), (0x0202, 0x4000, 2048, 32), (0x0300, 0x4000, 2048, 64)])
def test_identify_shows_the_geometry_the_device_type_selects(tmp_path, device_type, start, size, reserved):
    state = tmp_path / "board.json"
    state.write_text(json.dumps({"format": 1, "device_type": device_type}))
    with veltorw.Adapter(f"emu:{state}") as board:
        found = board.identify()
    assert (found.device_type, found.data_flash_start, found.data_flash_size, found.data_flash_reserved) == (
        device_type, start, size, reserved)
    assert (found.device_code, found.firmware_version) == (found.firmware_word >> 16, found.firmware_word & 0xFFFF)
    assert (found.adapter_name, found.adapter_version, found.adapter_revision) == ("QD5140 emulator", 0x0300, 7)


def test_identify_failure_names_the_chip():
    with veltorw.Adapter(INSTANT_BOARD + "&faults=error:0x93@2") as board:
        with pytest.raises(veltorw.NackError) as raised:
            board.identify()
    assert (raised.value.target, raised.value.command) == (0x17, 0x0D)
