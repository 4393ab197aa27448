#!/usr/bin/env python3
"""Writes the files the Wine tests feed the control: a small S-record image and a packet script.

Usage: make_fixtures.py OUTDIR -> OUTDIR/program.srec, OUTDIR/long.srec, OUTDIR/blast.bin
(long.srec: 64 blocks of instruction rows, a run long enough at emulator scale 1 to photograph.)
"""
import sys
from pathlib import Path

INSTR_BASE = 0x100000  # instruction words, 4 bytes each: 00, high, middle, low
DATA_BASE = 0x4000     # data flash


def record(kind, address, data):
    width = {1: 2, 3: 4, 5: 2, 9: 2}[kind]
    body = address.to_bytes(width, "big") + bytes(data)
    count = len(body) + 1
    checksum = ~(count + sum(body)) & 0xFF
    return "S%d%02X%s%02X\n" % (kind, count, body.hex().upper(), checksum)


def srec(word_count=64):
    lines = []
    words = [(0x010000 * (i % 4) + 0x100 * i + 0x21) & 0x3FFFFF for i in range(word_count)]
    data_records = 0
    for start in range(0, word_count, 4):
        chunk = b"".join(bytes([0, w >> 16, (w >> 8) & 0xFF, w & 0xFF]) for w in words[start:start + 4])
        lines.append(record(3, INSTR_BASE + 4 * start, chunk))
        data_records += 1
    for start in range(0, 64, 16):
        lines.append(record(1, DATA_BASE + start, bytes((start + i) * 5 & 0xFF for i in range(16))))
        data_records += 1
    lines.append(record(5, data_records, b""))
    lines.append(record(9, 0, b""))
    return "".join(lines)


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def packet(command, payload):
    body = bytes([command, 0, 0, 0, len(payload)]) + bytes(payload)
    return b"\xAA" + body + bytes([crc8(body), 0x55])


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "program.srec").write_text(srec())
    (out / "long.srec").write_text(srec(64 * 64))
    # Two delays (played) around a version request (skipped).
    (out / "blast.bin").write_bytes(packet(0x88, [10]) + packet(0x80, []) + packet(0x88, [5]))


if __name__ == "__main__":
    main()
