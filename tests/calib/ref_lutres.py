#!/usr/bin/env python3
"""Reference reading of a LUT resource file, written separately from the C++
reader. Checks the layout rules and prints one line per colour table:
  clut I O grid... inks... firstpoints lastpoints length
Usage: ref_lutres.py FILE"""
import struct
import sys


def fail(msg):
    print("bad: " + msg)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    if data[0:2] != b"ZR" or data[2:14] != bytes(12) or data[14:16] != b"35" or data[16:20] != b"5100":
        fail("header")
    (count,) = struct.unpack_from("<I", data, 20)
    entries = [struct.unpack_from("<4sI", data, 24 + 8 * i) for i in range(count)]
    end = 24 + 8 * count
    for sig, off in entries:
        if off % 4:
            fail("offset not aligned")
        if any(data[end:off]):
            fail("padding not zero")
        if data[off:off + 4] != sig:
            fail("record signature")
        if sig == b"clut":
            I, O = data[off + 4], data[off + 5]
            grid = list(data[off + 7:off + 7 + I])
            inks = list(data[off + 7 + I:off + 7 + I + O])
            p = off + 7 + I + O
            points = []
            for g in grid:
                points.append(list(data[p:p + g]))
                p += g
            nodes = 1
            for g in grid:
                nodes *= g
            length = 7 + I + O + sum(grid) + O * nodes
            if p + O * nodes != off + length or off + length > len(data):
                fail("table size")
            for pts in points:
                if pts[0] != 0 or pts[-1] != 255 or any(a > b for a, b in zip(pts, pts[1:])):
                    fail("grid points")
            print("clut", I, O, *grid, *inks, points[0][0], points[0][-1], length)
            end = off + length
        elif sig == b"rstp":
            print("rstp", data[off + 4])
            end = off + 5
        else:
            end = off + 4
    if len(data) % 4 or any(data[end:]):
        fail("end padding")


if __name__ == "__main__":
    main(sys.argv[1])
