#!/usr/bin/env python3
"""Writes the example firmware (firmware.srec), its parameter file (firmware.param) and its copy
file (firmware.copy). Deterministic: running it again gives the same bytes.

The firmware holds 512 instruction words (16 rows) at 0x100000 + 4*w, each slot a zero byte then
the 22-bit word high byte first; word 16 carries device code 0x02 and version 0x0120. Its data
flash is 256 bytes at 0x4000 (the data flash of device types 0x0200 and up).
"""
import os
import sys

DEVICE_CODE = 0x02
VERSION = 0x0120  # an update over the emulated board's own firmware, 0x0110
INSTR_WORDS = 512
INSTR_BASE = 0x100000
DATA_FLASH_BASE = 0x4000
DATA_FLASH_BYTES = 256
IDENTITY_WORD = 16
RECORD_BYTES = 32


def record(kind, address, address_bytes, data):
    body = [address_bytes + len(data) + 1]
    body += [(address >> (8 * i)) & 0xFF for i in reversed(range(address_bytes))]
    body += list(data)
    checksum = ~sum(body) & 0xFF
    return "S" + kind + "".join("%02X" % b for b in body + [checksum]) + "\n"


def instruction_word(w):
    if w == IDENTITY_WORD:
        return (DEVICE_CODE << 16) | VERSION
    return (w * 0x2F1B + 0x0A5A5) & 0x3FFFFF  # any 22-bit pattern that changes from word to word


def firmware():
    lines = [record("0", 0, 2, b"veltorw example")]
    slots = bytearray()
    for w in range(INSTR_WORDS):
        v = instruction_word(w)
        slots += bytes([0, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF])
    data = bytes((i * 7 + 3) & 0xFF for i in range(DATA_FLASH_BYTES))
    count = 0
    # In ascending address order, as srec_cat and srec_cmp write and expect files.
    for base, blob in ((DATA_FLASH_BASE, data), (INSTR_BASE, slots)):
        for at in range(0, len(blob), RECORD_BYTES):
            lines.append(record("3", base + at, 4, blob[at:at + RECORD_BYTES]))
            count += 1
    lines.append(record("5", count, 2, b""))
    lines.append(record("7", 0, 4, b""))
    return "".join(lines)


def parameter_file():
    return (
        "* parameter file of the example firmware\n"
        "Format Version = 1.0\n"
        "Platform = 0x0001\n"
        "*\n"
        "Device = 0x%04X\n"
        "DeviceVersion = 0x%04X to 0x%04X\n"
        '"Design Capacity","2200","mAh",1\n'
        '"Cell Count","3","",4\n'
        '"Serial","VR-0001","",136\n' % (DEVICE_CODE, VERSION, VERSION))


def copy_file():
    return (
        "* copy file of the example firmware: keeps the calibration bytes of a board that already\n"
        "* runs it (a board with an erased word 16 copies nothing)\n"
        "Format Version = 1.00\n"
        "Platform = 0x0001\n"
        "Device = 0x%04X\n"
        "*\n"
        "Source Device Version = 0x0100 to 0x%04X\n"
        "Destination Device Version = 0x%04X\n"
        "Src = 0x000040, Dest = 0x000040, Num = 0x0010\n" % (DEVICE_CODE, VERSION, VERSION))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, text in (("firmware.srec", firmware()), ("firmware.param", parameter_file()),
                       ("firmware.copy", copy_file())):
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
