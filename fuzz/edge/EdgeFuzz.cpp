// Page images arrive as band planes from the print-data writer, and blur size,
// sigma and resolutions come from print-mode resources and host parameters.
// This target feeds arbitrary rectangles, sizes and factors to the page image
// and the edge processing and checks what the geometric job control relies on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/edge/EdgeTreatment.h"
#include "render/edge/ImgData.h"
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
    Reader in(data, size);
    // Small pages keep one run short: a page grows by up to 8 x 3 on each
    // axis before a blur of up to 11 x 11 runs over every channel.
    const int w = 1 + in.Take<uint8_t>() % 16;
    const int h = 1 + in.Take<uint8_t>() % 16;
    const int ch = 1 + in.Take<uint8_t>() % 8;
    const int res[4] = {180, 360, 720, 1440};
    const int rx = res[in.Take<uint8_t>() % 4];
    const int ry = res[in.Take<uint8_t>() % 4];

    ImgData page;
    Check(page.Initialize(rx, ry, w, h, ch, nullptr) == kEdgeOk);

    // Planes big enough for any rectangle inside the image with these steps.
    constexpr int kMaxStep = 4, kMaxPitch = 200, kMaxOffset = 8;
    std::vector<uint8_t> plane(static_cast<size_t>(kMaxStep * 40 + kMaxOffset * 8 + 40 * kMaxPitch + 1), 0);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 131u);
    for (int n = in.Take<uint8_t>() % 6; n > 0; --n) {
        const int left = in.Take<int16_t>(), right = in.Take<int16_t>();
        const int top = in.Take<int16_t>(), bottom = in.Take<int16_t>();
        const int channel = in.Take<int8_t>();
        const int step = in.Take<uint8_t>() % (kMaxStep + 1);
        const int pitch = in.Take<uint8_t>() % (kMaxPitch + 1);
        const int offset = in.Take<uint8_t>() % (kMaxOffset + 1);
        const int rc = page.SetData(plane.data(), left, right, top, bottom, channel, step, pitch, offset);
        const bool inside = left >= 0 && left <= right && right <= w && top >= 0 && top <= bottom &&
                            bottom <= h && channel >= 0 && channel < ch;
        Check(rc == (inside ? kEdgeOk : kEdgeBadArgument));
    }

    CEdgeTreatment et;
    tagZRHR_IMAGE_INFO image{};
    image.image_res_x = rx;
    image.image_res_y = ry;
    const int32_t mode = CEdgeTreatment::kModeResolution;
    const int32_t tx = res[in.Take<uint8_t>() % 4], ty = res[in.Take<uint8_t>() % 4];
    const int32_t finX = tx * (in.Take<uint8_t>() % 4), finY = ty * (in.Take<uint8_t>() % 4);
    et.SetGeometricModeInfo(1, &image, 0, nullptr, nullptr, &mode, nullptr, nullptr, &tx, &ty, &finX, &finY);
    et.SetBlurThreads(1 + in.Take<uint8_t>() % 4);

    const int blurSize = in.Take<int8_t>() % 12;
    const float sigma = static_cast<float>(in.Take<uint8_t>()) / 16.0f;
    const int kind = in.Take<uint8_t>() % 4;
    ImgData out;
    const int rc = et.ProcessGeometricImageEdges(page, out, 0, blurSize, sigma, kind);
    Check(rc == kEdgeOk || rc == kEdgeBadArgument);
    if (rc == kEdgeOk) {
        const int W = w * et.FactorX(), H = h * et.FactorY();
        const int gx = kind == 2 ? finX / tx : 1, gy = kind == 2 ? finY / ty : 1;
        Check(out.Width() == W * gx && out.Height() == H * gy && out.Channels() == ch);
        Check(kind != 2 || (gx >= 2 && gy >= 2));
    }
    return 0;
}
