#!/usr/bin/env python3
"""Double-precision model of the monochrome-photo LUT adjustment, written
apart from the engine: prints the constants XmtpLutTest.cpp checks.
Run: python3 xmtp_model.py"""
import math

def clamp(v):
    return 0.0 if v < 0 else (1.0 if v > 1 else v)

def curve(b=0, c=0, s=0, h=0, od=0, hp=0, gamma=220, rec=220):
    T = [i / 255.0 for i in range(256)]
    if b:
        for i, x in enumerate(T):
            if b < 0:
                p = ((1.5101*x - 0.3422)*x + 0.0941)*x if x <= 0.502 else ((-1.3267*x + 3.7487)*x - 1.6008)*x + 0.1787
                T[i] = clamp((p - x)*b/-25.0 + x)
            else:
                p = ((-1.5101*x + 0.3422)*x + 1.9059)*x if x <= 0.502 else ((1.3267*x - 3.7487)*x + 3.6008)*x - 0.1787
                T[i] = clamp((p - x)*b/25.0 + x)
    if c:
        for i, x in enumerate(T):
            if c < 0:
                q = 0.0 if x < 1e-6 else (1.0 if x > 0.999999 else 0.5*x + 0.251)
                y = (q - x)*c/-25.0 + x
                if 1e-6 < x < 0.2:
                    k = 2*math.asin(1 - 5*x)/math.pi
                    y = y*(1 - k*k)
                elif 0.8 < x < 0.999999:
                    k = 2*math.asin(5*x - 4)/math.pi
                    y = y*(1 - k*k) + k*k
                T[i] = clamp(y)
            else:
                if x <= 0.5:
                    p = ((2.9941*x + 0.3343)*x + 0.0833)*x
                else:
                    u = 1 - x
                    p = 0.0833*x + (-0.3343 - 2.9941*u)*u*u + 0.9167
                T[i] = clamp((p - x)*c/25.0 + x)
    if s:
        t0 = 60/255.0
        n = next((i for i in range(256) if T[i] >= t0), 256)
        for i in range(n):
            u = T[i]/t0
            if s > 0:
                p = ((0.9631*u - 1.8606)*u + 1.8977)*u
                y = min(1.0, (p - u)*s/25.0 + u)
            else:
                p = ((-0.9551*u + 1.8544)*u + 0.1006)*u
                y = min(1.0, (p - u)*s/-25.0 + u)
            T[i] = max(0.0, y)*t0
    if h:
        t1, w = 192/255.0, 63/255.0
        n = next((i for i in range(255) if T[i] > t1), 256)
        for i in range(n, 256):
            u = (T[i] - t1)/w
            if h < 0:
                p = ((0.9806*u - 0.8906)*u + 0.8059)*u if u <= 0.6349 else ((-6.2314*u + 16.601)*u - 12.807)*u + 3.4372
                y = clamp((p - u)*h/-25.0 + u)
            else:
                p = ((-1.0175*u + 0.9372)*u + 1.1909)*u if u <= 0.6349 else ((4.3528*u - 11.956)*u + 11.02)*u - 2.4163
                y = clamp((p - u)*h/25.0 + u)
            T[i] = y*w + t1
    if od < 0:
        for i, x in enumerate(T):
            p = ((-0.0824*x + 0.3291)*x + 0.0303)*x + 0.7232
            T[i] = clamp((p - x)*od/-50.0 + x)
    if hp:
        T = [t*0.9608 for t in T]
    if gamma != rec:
        T = [min(1.0, math.exp(math.log(t)*gamma/rec)) if t > 1e-6 else t for t in T]
    return T

def projections(cx, cy):
    X, Y = cx*1.7320508075688772, cy
    p = [abs(X + Y - 150)/2 - 75, abs(X - Y + 150)/2 - 75, abs(Y + 75) - 75]
    return [min(75.0, max(-75.0, v)) for v in p]

def tone_rate(pos, rate, P):
    pairs = sorted(zip(pos, rate), key=lambda t: t[0])  # stable, like the bubble sort
    pos = [a for a, _ in pairs]; rate = [b for _, b in pairs]
    j = next(j for j in range(5) if P <= pos[j + 1]) if P <= pos[5] else 4
    return rate[j] + (rate[j+1] - rate[j])*(P - pos[j])/(pos[j+1] - pos[j])

def resample(lut, T):
    out = []
    for r in range(256):
        pos = T[r]*255.0
        lo = int(pos); hi = min(lo + 1, 255)
        row = []
        for k in range(len(lut[0])):
            a = lut[lo][k]
            row.append(a if hi == lo else int(a + (lut[hi][k] - a)*(pos - lo)/(hi - lo)))
        out.append(row)
    return out

def ink_limit(lut, idx, duty, maxv=65280):
    # idx: LUT column of codes 1, 2, 3 (no 4/5 here)
    L = int(duty/255.0*maxv)
    while True:
        sums = [sum(r) for r in lut]
        row = sums.index(max(sums))
        E = sums[row] - L
        if E <= 0:
            return lut
        w = E*0.42857142857142855
        v = lut[row]
        f = lambda take, val: 0.0 if val == 0 else max(0.0, 1 - take/val)
        fa, fb, fc = f(w, v[idx[0]]), f(w, v[idx[1]]), f(E*(1.0/7.0), v[idx[2]])
        changed = False
        for r in lut:
            for col, fac in ((idx[0], fa), (idx[1], fb), (idx[2], fc)):
                nv = int(r[col]*fac)
                changed |= nv != r[col]
                r[col] = nv
        if not changed:
            return lut

def sample_lut():
    # codes 1, 2, 3, 0 in LUT order
    return [[r*120, r*90 + 300, r*60, (r*r) % 5000] for r in range(256)]

if __name__ == '__main__':
    levels = [0, 1, 17, 59, 60, 128, 192, 193, 230, 255]
    cases = {'b-20': dict(b=-20), 'b+13': dict(b=13), 'c-25': dict(c=-25), 'c+9': dict(c=9),
             's+25': dict(s=25), 's-11': dict(s=-11), 'h-25': dict(h=-25), 'h+17': dict(h=17),
             'od-30': dict(od=-30), 'g150': dict(gamma=150), 'mix': dict(b=5, c=-3, s=7, h=-9, od=-12, hp=1, gamma=180)}
    for name, kw in cases.items():
        T = curve(**kw)
        print(name, ', '.join(repr(T[i]) for i in levels))
    print('proj', projections(75, 0), projections(0, 75), projections(-40, 31))
    pos = [10, -30, 40, 0, -75, 75]; rate = [5, -20, 12, 0, -40, 30]
    print('rate', [tone_rate(pos, rate, p) for p in (-75.0, -64.95190528383289, -37.5, 0.0, 25.0, 75.0)])
    # Whole adjustment: brightness 10, contrast -7, circle (30, -20), duty 500.
    lut = sample_lut()
    T = curve(b=10, c=-7)
    lut = resample(lut, T)
    P = projections(30, -20)
    tones = [[-60, -20, 20, 60, -75, 75], [-50, 0, 10, 70, -75, 75], [-10, 5, 30, 50, -75, 75]]
    rates = [[-30, -10, 10, 30, -50, 50], [20, 0, -10, -20, 40, -40], [5, 15, 25, 35, 0, 45]]
    K = [1 + tone_rate(tones[g], rates[g], P[g])*0.01 for g in range(3)]
    for r in lut:
        for col, k in ((0, K[0]), (1, K[1]), (2, K[2])):
            r[col] = int(r[col]*k)
    lut = ink_limit(lut, (0, 1, 2), 160)
    print('adjusted', {r: lut[r] for r in (0, 1, 77, 128, 200, 254, 255)})
