#!/usr/bin/env python3
"""Independent reading of the edge treatment, for the tests.

Input (text): a header line "width height channels resx resy blursize sigma
fx fy gx gy", then height lines of width*channels samples. Works on the
image as a ring (every index taken modulo the size). Output lines:
"K" kernel weights, "S" enlarged source, "E" eroded, "B" blurred and, when
gx and gy are at least 2, "M" merged samples, each row-major, channels
interleaved.
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def main(inp, outp):
    with open(inp) as f:
        head = f.readline().split()
        w, h, ch, rx, ry, size = (int(v) for v in head[:6])
        sigma = float(head[6])
        fx, fy, gx, gy = (int(v) for v in head[7:11])
        rows = [list(map(int, f.readline().split())) for _ in range(h)]

    # Enlargement by whole factors.
    W, H = w * fx, h * fy
    src = [[rows[y // fy][(x // fx) * ch + c] for x in range(W) for c in range(ch)] for y in range(H)]

    k = size if size % 2 else size - 1
    k = max(k, 3)
    square = rx * fx == ry * fy  # pixel shape after enlarging
    kx = k if square else 2 * k - 1

    def at(img, y, x, c):
        return img[y % H][(x % W) * ch + c]

    # Erosion: plus-shaped element, two wider sideways for non-square pixels.
    offs = [(-1, 0), (0, -1), (0, 0), (0, 1), (1, 0)]
    if not square:
        offs += [(0, -2), (0, 2)]
    ero = [[min(at(src, y + dy, x + dx, c) for dy, dx in offs) for x in range(W) for c in range(ch)]
           for y in range(H)]

    # Kernel: Gaussian with a quarter weight across when columns = 2 rows - 1,
    # each weight rounded to single precision.
    wx = 0.25 if kx == 2 * k - 1 else 1.0
    raw = [[f32(math.exp(-(wx * dx * dx + dy * dy) / (2 * sigma * sigma)) / (sigma * math.sqrt(2 * math.pi)))
            for dx in range(-(kx // 2), kx // 2 + 1)] for dy in range(-(k // 2), k // 2 + 1)]
    total = sum(sum(r) for r in raw)
    ker = [[f32(v / total) for v in r] for r in raw]

    blur = [[int(math.floor(sum(at(ero, y + i - k // 2, x + j - kx // 2, c) * ker[i][j]
                                for i in range(k) for j in range(kx)) + 0.5))
             for x in range(W) for c in range(ch)] for y in range(H)]

    with open(outp, "w") as o:
        o.write("K " + " ".join("%.9g" % v for r in ker for v in r) + "\n")
        o.write("S " + " ".join(str(v) for r in src for v in r) + "\n")
        o.write("E " + " ".join(str(v) for r in ero for v in r) + "\n")
        o.write("B " + " ".join(str(v) for r in blur for v in r) + "\n")
        if gx >= 2 and gy >= 2:
            merged = [[0] * (W * gx * ch) for _ in range(H * gy)]
            for y in range(H):
                for x in range(W):
                    for by in range(2 * (gy // 2)):
                        for bx in range(2 * (gx // 2)):
                            pick = src if (bx + by) % 2 == 0 else blur
                            for c in range(ch):
                                merged[y * gy + by][(x * gx + bx) * ch + c] = pick[y][x * ch + c]
            o.write("M " + " ".join(str(v) for r in merged for v in r) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
