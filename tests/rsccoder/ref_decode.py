#!/usr/bin/env python3
"""Reference reading of a resource-coder stream, written separately from the
C++ decoder: symbols are read bit by bit against the canonical code instead of
through a 12-bit table. Usage: ref_decode.py STREAM OUT; prints the number of code rebuilds and the longest match."""
import sys

N = 392


def build_code(counts):
    cnt = list(counts)
    idx = list(range(N))
    h = N
    while True:
        h0 = h
        h = h0 // 2
        for i in range(h, N):
            j = i
            while j - h >= 0 and cnt[j - h] < cnt[j]:
                cnt[j - h], cnt[j] = cnt[j], cnt[j - h]
                idx[j - h], idx[j] = idx[j], idx[j - h]
                j -= h
        if h0 < 4:
            break
    # two queues: leaves from the end of the sorted list, nodes in creation order
    nodes = []  # (children, weight)
    leaf = N - 1
    head = 0
    for k in range(N - 1):
        kids = []
        w = 0
        for _ in range(2):
            nw = nodes[head][1] if head < len(nodes) else 32767
            lw = cnt[leaf] if leaf >= 0 else 32767
            if nw < lw:
                kids.append(("n", head))
                head += 1
                w += nw
            else:
                kids.append(("l", leaf))
                leaf -= 1
                w += lw
        nodes.append((kids, w))
    bits = [0] * 400
    stack = [(N - 2, 0)]
    while stack:
        n, d = stack.pop()
        for kind, v in nodes[n][0]:
            if kind == "l":
                bits[d + 1] += 1
            else:
                stack.append((v, d + 1))
    lmax = max(i for i in range(400) if bits[i])
    while lmax > 12:
        if bits[lmax] == 0:
            lmax -= 1
            continue
        j = lmax - 2
        while bits[j] == 0:
            j -= 1
        bits[lmax] -= 2
        bits[lmax - 1] += 1
        bits[j + 1] += 2
        bits[j] -= 1
    lengths = [l for l in range(1, 13) for _ in range(bits[l])]
    table = {}
    code = 0
    prev = lengths[0]
    for pos, l in enumerate(lengths):
        code <<= l - prev
        prev = l
        table[(l, code)] = idx[pos]
        code += 1
    return table


def decode(stream):
    raw = int.from_bytes(stream[:4], "little")
    data = stream[4:]
    pos = [0]

    def bit():
        p = pos[0]
        pos[0] += 1
        if p // 8 >= len(data):
            raise ValueError("stream ends early")
        return (data[p // 8] >> (7 - p % 8)) & 1

    def bits(n):
        v = 0
        for _ in range(n):
            v = (v << 1) | bit()
        return v

    counts = [1] * N
    table = build_code(counts)
    counter = 3000
    rebuilds = 0
    longest = 0
    out = bytearray()
    pd, pv = 1, 1
    while len(out) < raw:
        l, c = 0, 0
        while (l, c) not in table:
            c = (c << 1) | bit()
            l += 1
            if l > 12:
                raise ValueError("no such code")
        sym = table[(l, c)]
        counts[sym] += 1
        counter += 1
        if counter == 4096:
            table = build_code(counts)
            counts = [1] * N
            counter = N
            rebuilds += 1
        if sym == 256:
            raise ValueError("symbol 256")
        if sym < 256:
            out.append(sym)
            continue
        D, C = divmod(sym - 257, 9)
        d = pd if D == 0 else 1 if D == 1 else (1 << (D - 1)) + bits(D - 1)
        v = pv if C == 0 else 1 if C == 1 else (1 << (C - 1)) + bits(C - 1)
        pd, pv = d, v
        longest = max(longest, v + 2)
        for _ in range(min(v + 2, raw - len(out))):
            out.append(out[-d] if len(out) >= d else 0)
    return bytes(out), rebuilds, longest


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        s = f.read()
    block, rebuilds, longest = decode(s)
    with open(sys.argv[2], "wb") as f:
        f.write(block)
    print(rebuilds, longest)
