// Double-gamma parameters and duty factors come from resources and host
// parameters; ink values from band data. This target feeds arbitrary ones to
// the table build and the per-pixel limit and checks what callers rely on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/inkctl/InkCtlResult.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "fuzz/common/ByteReader.h"

namespace {

using Reader = zr::fuzz::ByteReader;

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r(data, size);
    const int inks = r.Take<uint8_t>() % 4 + 1;
    const int limit = r.Take<int16_t>();
    std::vector<int> duty(inks), ga(inks), gb(inks);
    for (int i = 0; i < inks; ++i) {
        duty[i] = r.Take<int32_t>();
        // Mostly percentages, sometimes anything at all.
        const int32_t a = r.Take<int32_t>();
        const int32_t b = r.Take<int32_t>();
        ga[i] = (a & 1) ? a >> 1 : (a >> 1) % 400;
        gb[i] = (b & 1) ? b >> 1 : (b >> 1) % 400;
    }
    CTotalInkLimit limiter;
    const int rc = limiter.Initialize(limit, duty.data(), ga.data(), gb.data(), inks);
    Check(rc == ZR_INKCTL_OK || rc == ZR_INKCTL_ERR_PARAMETER);
    if (rc != ZR_INKCTL_OK) {
        return 0;
    }

    // Stand-alone curve lookups with arbitrary doubles (NaN and infinities too).
    CEncodeDecode curve;
    curve.Initialize(ga[0], gb[0], 4.0, -5.0, 2.0);
    const double y = r.Take<double>();
    const double inv = curve.InvDblGammaY(y);
    Check(inv >= 0.0 && inv <= 255.0);
    const double invI = curve.InvDblGammaI(y);
    Check(invI >= 0.0 && invI <= 255.0);

    while (!r.Empty()) {
        const int n = r.Take<uint8_t>() % (inks + 3);  // sometimes more inks than tables
        std::vector<int> in(n + 1), out(n + 1, -1);
        bool inRange = true;
        for (int i = 0; i < n; ++i) {
            const uint8_t sel = r.Take<uint8_t>();
            in[i] = sel < 250 ? r.Take<uint8_t>() : r.Take<int16_t>();
            inRange = inRange && in[i] >= 0 && in[i] <= 255;
        }
        int limited = -1;
        const int res = limiter.GetInkAmount(n, nullptr, in.data(), out.data(), &limited);
        Check(limited == 0 || limited == 1);
        if (limit < 0) {
            Check(res == ZR_INKCTL_OK && limited == 0);
            for (int i = 0; i < n; ++i) Check(out[i] == in[i]);
        } else if (n > inks || !inRange) {
            Check(res == ZR_INKCTL_ERR_PARAMETER && limited == 0);
            for (int i = 0; i < n; ++i) Check(out[i] == -1);
        } else {
            Check(res == ZR_INKCTL_OK);
            for (int i = 0; i < n; ++i) Check(out[i] >= 0 && out[i] <= 255);
            if (limited == 0) {
                for (int i = 0; i < n; ++i) Check(out[i] == in[i]);
            }
        }
        Check(out[n] == -1);
    }
    return 0;
}
