#!/usr/bin/python3
"""Writes the record-built seeds of xls_fuzz: records a spreadsheet program's
export lacks (STRING, RSTRING, LABEL, MULBLANK, a chart sheet, a drawing with
an embedded chart) in one plain workbook, and the same workbook encrypted
with RC4 under the format's published default password.
Run: python3 fuzz/corpus/make_xls_seeds.py
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures", "office"))
import cfb  # noqa: E402


def rec(rid, data=b""):
    return struct.pack("<HH", rid, len(data)) + data


def xlstr(text, count16=True):
    wide = any(ord(c) > 255 for c in text)
    head = struct.pack("<H" if count16 else "<B", len(text)) + bytes([1 if wide else 0])
    return head + text.encode("utf-16-le" if wide else "latin-1")


def bof(kind):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))


def cell(r, c, xf=15):
    return struct.pack("<HHH", r, c, xf)


def workbook():
    g = rec(0x0042, struct.pack("<H", 1200)) + rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 600))
    g += rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + xlstr("Arial", False)) * 5
    g += rec(0x041E, struct.pack("<H", 164) + xlstr("0.0%"))
    g += rec(0x00E0, struct.pack("<HHH", 0, 0, 0xFFF5) + bytes(14)) * 15
    g += rec(0x00E0, struct.pack("<HHH", 0, 0, 1) + bytes(14)) + rec(0x00E0, struct.pack("<HHH", 0, 164, 1) + bytes(14))
    sheets = []
    s = rec(0x0200, struct.pack("<IIHHH", 0, 4, 0, 4, 0))
    s += rec(0x00FD, cell(0, 0) + struct.pack("<I", 0)) + rec(0x0203, cell(0, 1, 16) + struct.pack("<d", 0.075))
    s += rec(0x00BD, struct.pack("<HH", 1, 0) + struct.pack("<HI", 15, (7 << 2) | 2) * 3 + struct.pack("<H", 2))
    s += rec(0x00BE, struct.pack("<HH", 2, 0) + struct.pack("<H", 15) * 2 + struct.pack("<H", 1))
    s += rec(0x0204, cell(2, 2) + xlstr("label"))
    s += rec(0x00D6, cell(2, 3) + xlstr("rich") + struct.pack("<HHHHH", 2, 0, 1, 2, 0))
    s += rec(0x0006, cell(3, 0) + bytes(6) + b"\xff\xff" + bytes(6) + struct.pack("<H", 3) + b"\x1e\x01\x00")
    s += rec(0x0207, xlstr("cached"))
    s += rec(0x00EC, bytes(24)) + rec(0x005D, bytes(26)) + bof(0x20) + rec(0x1065, struct.pack("<H", 1))
    s += rec(0x0203, cell(0, 0) + struct.pack("<d", 9)) + rec(0x000A)
    s += rec(0x00EC, bytes(24)) + rec(0x01B6, bytes(18)) + rec(0x003C, b"\x00note text")
    s += rec(0x023E, struct.pack("<H", 0x06B6) + bytes(16))
    sheets.append(("Data", 0x10, 0, s))
    c = rec(0x1002, bytes(16)) + rec(0x1033) + rec(0x1065, struct.pack("<H", 2))
    c += rec(0x0203, cell(0, 0) + struct.pack("<d", 77)) + rec(0x1034)
    sheets.append(("Chart", 0x20, 2, c))
    out = bof(5) + g
    spots = []
    for name, _, btype, _ in sheets:
        spots.append(len(out))
        out += rec(0x0085, struct.pack("<IBB", 0, 0, btype) + xlstr(name, False))
    out += rec(0x00FC, struct.pack("<II", 1, 1) + xlstr("shared")) + rec(0x000A)
    out = bytearray(out)
    for spot, (_, kind, _, body) in zip(spots, sheets):
        struct.pack_into("<I", out, spot + 4, len(out))
        out += bof(kind) + body + rec(0x000A)
    return bytes(out)


def rc4(key):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    while True:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        yield s[(s[i] + s[j]) & 255]


def encrypt_rc4(stream, password):
    salt = bytes(range(16))
    verifier = bytes(range(0x40, 0x50))
    h0 = hashlib.md5(password.encode("utf-16-le")).digest()
    h1 = hashlib.md5((h0[:5] + salt) * 16).digest()
    key = lambda n: hashlib.md5(h1[:5] + struct.pack("<I", n)).digest()  # noqa: E731
    g = rc4(key(0))
    enc = bytes(b ^ next(g) for b in verifier + hashlib.md5(verifier).digest())
    filepass = rec(0x002F, struct.pack("<HHH", 1, 1, 1) + salt + enc)
    records, p = [], 0
    while p + 4 <= len(stream):
        rid, n = struct.unpack_from("<HH", stream, p)
        records.append([rid, bytearray(stream[p + 4:p + 4 + n])])
        p += 4 + n
    for r in records:
        if r[0] == 0x0085:
            struct.pack_into("<I", r[1], 0, struct.unpack_from("<I", r[1], 0)[0] + len(filepass))
    out = bytearray(rec(records[0][0], bytes(records[0][1])) + filepass)
    for rid, data in records[1:]:
        at = len(out) + 4
        plain = bytes(data)
        if rid not in (0x0809, 0x00E1):
            for i in range(len(data)):
                g = rc4(key((at + i) // 1024))
                for _ in range((at + i) % 1024):
                    next(g)
                data[i] ^= next(g)
            if rid == 0x0085:
                data[:4] = plain[:4]
        out += rec(rid, bytes(data))
    return bytes(out)


def main():
    target = os.path.join(HERE, "xls_fuzz")
    stream = workbook()
    for name, data in (("records.xls", stream), ("rc4_default.xls", encrypt_rc4(stream, "VelvetSweatshop"))):
        with open(os.path.join(target, name), "wb") as f:
            f.write(cfb.write_streams([("Workbook", data)]))
        print("wrote", name)


if __name__ == "__main__":
    main()
