#!/usr/bin/env python3
"""Independent reading of a print-mode index file (little-endian container).

Prints one line per fact: the signature, the model code, each print mode with
its set numbers and country mask, and each parameter definition with its kind,
access, name and public identifier ("-" when the entry is absent)."""
import struct
import sys

SIZES = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 25: 8, 26: 8, 51: 1, 61: 12, 71: 1, 99: 1}


def directory(data, base):
    (count,) = struct.unpack_from("<I", data, base)
    entries = {}
    for i in range(count):
        tag, typ, n, field = struct.unpack_from("<iIII", data, base + 4 + 16 * i)
        entries[tag] = (typ, n, field, base + 4 + 16 * i + 12)
    return entries


def value(data, base, entry):
    typ, n, field, at = entry
    if typ == 71:
        return directory(data, base + field), base + field
    size = SIZES[typ] * n
    raw = data[at:at + size] if size <= 4 else data[base + field:base + field + size]
    if typ == 51:
        return bytes((~b) & 0xFF for b in raw[:-1]).decode("latin-1"), None
    if typ in (5, 6):
        return list(struct.unpack("<%d%s" % (n, "I" if typ == 5 else "i"), raw)), None
    return raw, None


def sub(data, dirs, tag):
    d, base = dirs
    v, b = value(data, base, d[tag])
    return (v, b)


def main():
    data = open(sys.argv[1], "rb").read()
    (root,) = struct.unpack_from("<I", data, 8)
    rootdir = (directory(data, root), root)
    print("SIG", value(data, root, rootdir[0][0x40000001])[0])
    print("MODEL", value(data, root, rootdir[0][0x40000003])[0][0])
    area = sub(data, rootdir, 0x40000007)
    pms = sub(data, area, 0x40001001)
    for tag, entry in pms[0].items():
        pm = value(data, pms[1], entry)
        def item(t):
            return str(value(data, pm[1], pm[0][t])[0][0]) if t in pm[0] else "-"
        print("PM", tag, item(0x40003064), item(0x40003066), item(0x40003002))
    info = sub(data, rootdir, 0x4000000A)
    params = sub(data, info, 0x400011F4)
    for tag, entry in params[0].items():
        p = value(data, params[1], entry)
        def field(t):
            if t not in p[0]:
                return "-"
            v = value(data, p[1], p[0][t])[0]
            return v if isinstance(v, str) else str(v[0])
        print("PARAM", tag, field(0x40003258), field(0x40003259), field(0x4000325E), field(0x40003262))


main()
