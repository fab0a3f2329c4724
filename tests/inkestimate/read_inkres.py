#!/usr/bin/env python3
"""Independent reading of an ink-consumption resource file.

Prints the byte order, the offsets, one line per record and whether the MD5
trailer matches, so that a test can compare them with what it wrote.
"""
import hashlib
import struct
import sys

SIGNATURE = b"\x89ZRANRSC\r\n\x1a\n\x00\x00\x00\x00"
WIDTH = {0: 4, 1: 4, 2: 1, 3: 1, 4: 4, 5: 8}
CODE = {0: "i", 1: "i", 2: "B", 3: "B", 4: "f", 5: "d"}


def main(path):
    data = open(path, "rb").read()
    if data[:16] != SIGNATURE:
        print("signature bad")
        return 1
    order = ">" if data[16:18] == b"MM" else "<"
    length, = struct.unpack_from(order + "I", data, 20)
    directory, = struct.unpack_from(order + "I", data, 28)
    index, records = struct.unpack_from(order + "II", data, directory + 4)
    count, = struct.unpack_from(order + "I", data, index)
    print("order", "big" if order == ">" else "little")
    print("length", length, "dir", directory, "index", index, "records", records, "count", count)
    pos = records
    for _ in range(count):
        pid, typ, num = struct.unpack_from(order + "IBB", data, pos)
        pos += 8
        values = struct.unpack_from(order + CODE[typ] * num, data, pos)
        pos += WIDTH[typ] * num
        text = ",".join(repr(v) if isinstance(v, float) else str(v) for v in values)
        print("0x%08x %d %d %s" % (pid, typ, num, text))
    trailer = data[pos:pos + 16]
    ok = pos == length - 16 and hashlib.md5(data[:length - 16]).digest() == trailer
    print("digest", "ok" if ok else "bad")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
