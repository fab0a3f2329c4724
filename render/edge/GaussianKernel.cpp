#include "render/edge/GaussianKernel.h"

#include <cmath>
#include <new>

int Gaussian_Kernel(std::vector<std::vector<float>>& kernel, int rows, int columns, float sigma)
{
    kernel.clear();
    constexpr int kMaxSide = 4095;
    // Outside these bounds the weights underflow or overflow single precision.
    constexpr float kMinSigma = 1e-6f;
    constexpr float kMaxSigma = 1e6f;
    if (rows < 1 || columns < 1 || rows % 2 == 0 || columns % 2 == 0 || rows > kMaxSide ||
        columns > kMaxSide || !(sigma >= kMinSigma && sigma <= kMaxSigma)) {
        return 2;
    }
    try {
        kernel.assign(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(columns)));
    } catch (const std::bad_alloc&) {
        kernel.clear();
        return 1;
    }
    const float w = columns == 2 * rows - 1 ? 0.25f : 1.0f;
    const float twoSigma2 = 2.0f * sigma * sigma;
    const float scale = sigma * 2.5066283f;
    const int hr = rows / 2;
    const int hc = columns / 2;
    float sum = 0.0f;
    for (int dy = -hr; dy <= hr; ++dy) {
        for (int dx = -hc; dx <= hc; ++dx) {
            const float fx = static_cast<float>(dx);
            const float fy = static_cast<float>(dy);
            const float v = std::exp(-(w * fx * fx + fy * fy) / twoSigma2) / scale;
            kernel[static_cast<size_t>(dy + hr)][static_cast<size_t>(dx + hc)] = v;
            sum += v;
        }
    }
    // A small sigma can leave only the centre weight above zero; the sum
    // never reaches zero because the centre weight is 1 / scale.
    for (auto& row : kernel) {
        for (float& v : row) v /= sum;
    }
    return 0;
}
