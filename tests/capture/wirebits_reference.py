#!/usr/bin/env python3
"""Derives the expected wire lengths in test_wirebits.cpp, written apart from the C++ code.

Builds each frame's bit string field by field, computes the CRC-15 bit by bit as the
CAN 2.0 text describes it, stuffs SOF to the end of the CRC sequence, and adds the
fixed tail (CRC delimiter, ACK slot and delimiter, 7 EOF bits, 3 intermission bits).
Run once; its output was pasted into the test's table.
"""


def bits(value, width):
    return [(value >> (width - 1 - i)) & 1 for i in range(width)]


def crc15(stream):
    crc = 0
    for bit in stream:
        nxt = bit ^ ((crc >> 14) & 1)
        crc = (crc << 1) & 0x7FFF
        if nxt:
            crc ^= 0x4599
    return crc


def stuffed_count(stream):
    out, run, last = 0, 0, None
    for bit in stream:
        out += 1
        if bit == last:
            run += 1
        else:
            last, run = bit, 1
        if run == 5:
            out += 1          # complement bit, which starts the next run
            last, run = 1 - bit, 1
    return out


def frame_bits(ident, extended, remote, dlc, data):
    s = [0]  # SOF
    if extended:
        s += bits(ident >> 18, 11) + [1, 1] + bits(ident & 0x3FFFF, 18) + [1 if remote else 0, 0, 0]
    else:
        s += bits(ident, 11) + [1 if remote else 0, 0, 0]
    s += bits(dlc, 4)
    if not remote:
        for b in data[:dlc]:
            s += bits(b, 8)
    crc = crc15(s)
    s += bits(crc, 15)
    return s, crc


CASES = [
    ("std 0 bytes", 0x000, False, False, 0, []),
    ("std 1 byte", 0x123, False, False, 1, [0x55]),
    ("std 2 bytes", 0x7FF, False, False, 2, [0x00, 0xFF]),
    ("std 8 bytes 0x55", 0x555, False, False, 8, [0x55] * 8),
    ("std 8 bytes zero", 0x000, False, False, 8, [0x00] * 8),
    ("std 8 bytes 0xFF", 0x7FF, False, False, 8, [0xFF] * 8),
    ("std 3 bytes", 0x100, False, False, 3, [0x12, 0x34, 0x56]),
    ("std 4 bytes", 0x0F0, False, False, 4, [0x0F, 0x0F, 0x0F, 0x0F]),
    ("std 5 bytes", 0x3C3, False, False, 5, [0xC3, 0x3C, 0xC3, 0x3C, 0xC3]),
    ("std 6 bytes", 0x001, False, False, 6, [0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02]),
    ("std 7 bytes", 0x7E0, False, False, 7, [0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07]),
    ("std remote dlc 8", 0x123, False, True, 8, []),
    ("ext 0 bytes", 0x00000000, True, False, 0, []),
    ("ext 8 bytes zero", 0x00000000, True, False, 8, [0x00] * 8),
    ("ext 8 bytes 0xFF", 0x1FFFFFFF, True, False, 8, [0xFF] * 8),
    ("ext 8 bytes 0xAA", 0x0AAAAAAA, True, False, 8, [0xAA] * 8),
    ("ext 4 bytes", 0x18DAF110, True, False, 4, [0x02, 0x10, 0x03, 0x00]),
    ("ext remote dlc 2", 0x1ABCDEF0, True, True, 2, []),
    ("std worst stuffing", 0x000, False, False, 8, [0x3C] * 8),
    ("ext worst stuffing", 0x00000000, True, False, 8, [0x3C] * 8),
    ("std 8 bytes 0x78 3C", 0x0E1, False, False, 8, [0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1, 0xF0]),
]

for name, ident, ext, rtr, dlc, data in CASES:
    s, crc = frame_bits(ident, ext, rtr, dlc, data)
    total = stuffed_count(s) + 3 + 7 + 3
    stuff = stuffed_count(s) - len(s)
    print(f'{name!r:24} id=0x{ident:X} crc=0x{crc:04X} unstuffed={len(s) + 13} stuff={stuff} wire={total}')
