// Small builders shared by the edge-treatment suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/edge/EdgeTreatment.h"
#include "render/edge/ImgData.h"

namespace edgetest {

// Image filled line by line from values (width x channels per line).
inline ImgData MakeImage(int w, int h, int ch, int rx, int ry, const std::vector<int>& values)
{
    std::vector<int32_t> codes;
    for (int c = 0; c < ch; ++c) codes.push_back(200 + c);
    ImgData img;
    EXPECT_EQ(img.Initialize(rx, ry, w, h, ch, codes.data()), kEdgeOk);
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * ch; ++i) {
            img.Line(y)[i] = static_cast<uint8_t>(values.at(static_cast<size_t>(y) * w * ch + i));
        }
    }
    return img;
}

inline std::vector<int> RandomSamples(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<int> v(n);
    for (int& x : v) x = d(rng);
    return v;
}

// Image area (no margins) as a flat list.
inline std::vector<int> Samples(const ImgData& img, int marginLines = 0, int marginPixels = 0)
{
    std::vector<int> out;
    for (int y = 0; y < img.Height(); ++y) {
        const uint8_t* line = img.Line(y + marginLines) + marginPixels * img.Channels();
        out.insert(out.end(), line, line + img.Width() * img.Channels());
    }
    return out;
}

// A treatment in resolution mode: image at (rx, ry), target (tx, ty), final (fx, fy).
inline void ConfigureResolutionMode(CEdgeTreatment& et, int rx, int ry, int tx, int ty, int finX, int finY)
{
    tagZRHR_IMAGE_INFO image{};
    image.image_res_x = rx;
    image.image_res_y = ry;
    const int32_t mode = CEdgeTreatment::kModeResolution;
    ASSERT_EQ(et.SetGeometricModeInfo(1, &image, 0, nullptr, nullptr, &mode, nullptr, nullptr, &tx, &ty,
                                      &finX, &finY),
              mode);
}

}  // namespace edgetest
