// A second, plain reading of the double-gamma curve for the tests: the curve
// straight from its formula in double precision and its exact inverse found by
// bisection, so that expectations never come from the tables under test.
#pragma once

#include <algorithm>
#include <cmath>

namespace curve_model {

inline double F(double a, double b, double x)
{
    if (a == b) {
        return x;
    }
    return 100.0 * 255.0 * 255.0 * x / ((a - b) * (255.0 - x) * (255.0 - x) + 255.0 * 255.0 * b + 1.0);
}

// The x in [0, 255] with F(x) = y; 255 when the curve never reaches y.
inline double Inverse(double a, double b, double y)
{
    double lo = 0.0;
    double hi = 255.0;
    if (F(a, b, hi) <= y) {
        return hi;
    }
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (F(a, b, mid) < y ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Amount of gradation g on a scale of `steps` per gradation, rounded half up
// and held at the scale's top.
inline unsigned Amount(double a, double b, int g, int steps)
{
    return static_cast<unsigned>(std::floor(std::min(255.0 * steps, F(a, b, g) * steps + 0.5)));
}

}  // namespace curve_model
