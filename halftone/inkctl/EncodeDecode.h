// The double-gamma curve: maps an 8-bit gradation to an ink amount in percent
// of full strength, with its inverse kept as a table of 257 interpolation nodes.
#pragma once

class CEncodeDecode {
public:
    CEncodeDecode() = default;
    virtual ~CEncodeDecode() = default;
    CEncodeDecode(const CEncodeDecode&) = default;
    CEncodeDecode& operator=(const CEncodeDecode&) = default;

    // a and b act as percentages: equal values give the identity curve. The
    // three further values are only kept.
    void Initialize(int a, int b, double c0, double c1, double c2);

    // The curve value at gradation x (0 to 255).
    double DblGamma(double x) const;
    // The gradation whose curve value is y, rounded to a whole number. y is
    // clamped to 0..255 (a NaN counts as 0).
    double InvDblGammaY(double y) const;
    // The gradation whose curve value is x, not rounded. x is clamped to
    // 0..256 (a NaN counts as 0), so the table is never read outside.
    double InvDblGammaI(double x) const;

    static constexpr int kInverseSize = 257;

private:
    double m_a = 0.0;
    double m_b = 0.0;
    // m_inverse[i]: the gradation whose curve value is i.
    double m_inverse[kInverseSize] = {};
    double m_c0 = 0.0;
    double m_c1 = 0.0;
    double m_c2 = 0.0;
};
