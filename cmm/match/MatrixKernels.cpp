// The four matrix kernels: input curves, a 3x3 matrix, output curves, with
// Lab on the connection side converted before or after. One template serves
// all four; the sample widths and the arithmetic (doubles for the 16-bit
// members, the fixed-point device matrix for the 8-bit one) are its
// parameters.
#include <cmath>

#include "cmm/match/MatchCore.h"
#include "cmm/match/MatrixMath.h"
#include "cmm/object/StageArith.h"
#include "cmm/platform/CmPlatform.h"

int32_t MXStdPreparation(MatchingContext* ctx) {
  const MatrixParam& m = ctx->param.matrix;
  MatrixInfo& info = ctx->matrixInfo;
  info.inGamma = m.inCurve.kind == 1 && m.inCurve.first.entryType <= 2
                     ? reinterpret_cast<const uint16_t* const*>(m.inCurve.first.tables)
                     : nullptr;
  info.rows = m.rows;
  info.cols = m.cols;
  MXStd_DeviceMatrix(m.matrix, info.deviceMatrix, &info.fractionBits);
  info.outGamma = m.outCurve.kind == 1 && m.outCurve.first.entryType <= 2
                      ? reinterpret_cast<const uint16_t* const*>(m.outCurve.first.tables)
                      : nullptr;
  if (info.inGamma == nullptr || info.outGamma == nullptr) return MC_ERR_MATRIX;
  // The plain 8-bit reduction of each output curve, looked up directly
  // (a quarter of the memory the random-access lines touch). Without the
  // block the kernel reduces as it goes.
  const bool labOut = (ctx->flags & (kModeToPcs | kModeLab)) == (kModeToPcs | kModeLab);
  if (ctx->bitmap.outBits == 8 && !labOut) {
    info.outGamma8Handle = PVKCM_Mem_Alloc(3 * 65536, 1);
    info.outGamma8 = info.outGamma8Handle != 0 ? static_cast<uint8_t*>(PVKCM_Mem_Lock(info.outGamma8Handle)) : nullptr;
    if (info.outGamma8 != nullptr) {
      for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t v = 0; v < 65536; ++v) info.outGamma8[k * 65536 + v] = ReduceTo8(info.outGamma[k][v]);
      }
    }
  }
  return MC_OK;
}

void MXStd_DeleteMatrixInfo(MatchingContext* ctx) {
  if (ctx->matrixInfo.outGamma8Handle != 0) {
    PVKCM_Mem_Unlock(ctx->matrixInfo.outGamma8Handle);
    PVKCM_Mem_Free(ctx->matrixInfo.outGamma8Handle);
  }
  ctx->matrixInfo = MatrixInfo{};
}

void Matrix_GetMatrix(const MatchingContext* ctx, Rational fractions[3][3]) {
  const MatrixInfo& info = ctx->matrixInfo;
  Rational plain[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) plain[r][c] = {info.deviceMatrix[r][c], 1 << info.fractionBits};
  }
  const Rational* in[3] = {plain[0], plain[1], plain[2]};
  Rational* out[3] = {fractions[0], fractions[1], fractions[2]};
  int32_t rc = -1;
  if ((ctx->flags & kModeToPcs) != 0) {
    rc = al_regulate_rgb2xyz(in, out);
  } else if ((ctx->flags & kModeFromPcs) != 0) {
    rc = al_regulate_xyz2rgb(in, out);
  }
  if (rc != 0) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) fractions[r][c] = plain[r][c];
    }
  }
}

namespace {

template <typename In, typename Out, bool Fixed>
int32_t MatrixKernel(MatchingContext* ctx, const void* src, void* dst) {
  const MatchingBitmap& bm = ctx->bitmap;
  const MatrixInfo& info = ctx->matrixInfo;
  const uint32_t inStep = bm.inChannels, outStep = bm.outChannels;
  uint32_t inOff[16] = {}, outOff[16] = {};
  CMN_GetFormatOffset(bm.inFormat, inOff);
  CMN_GetFormatOffset(bm.outFormat, outOff);
  const bool labIn = (ctx->flags & (kModeFromPcs | kModeLab)) == (kModeFromPcs | kModeLab);
  const bool labOut = (ctx->flags & (kModeToPcs | kModeLab)) == (kModeToPcs | kModeLab);
  const bool dither = (ctx->flags & kModeDither) != 0;
  const uint32_t labVersion = ctx->param.labVersion == 2 ? 2 : 4;

  double num[3][3] = {}, den[3][3] = {};
  if constexpr (!Fixed) {
    Rational f[3][3];
    Matrix_GetMatrix(ctx, f);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        num[r][c] = f[r][c].denominator == 0 ? 0.0 : f[r][c].numerator;
        den[r][c] = f[r][c].denominator == 0 ? 1.0 : f[r][c].denominator;
      }
    }
  }
  const int64_t round = int64_t{1} << (info.fractionBits - 1);
  // Locals: the output stores may alias any byte of the context.
  const uint16_t* inGamma[3] = {info.inGamma[0], info.inGamma[1], info.inGamma[2]};
  const uint16_t* outGamma[3] = {info.outGamma[0], info.outGamma[1], info.outGamma[2]};
  int64_t fixed[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) fixed[r][c] = info.deviceMatrix[r][c];
  }
  const uint32_t fractionBits = info.fractionBits;
  const uint8_t* reduced = !dither ? info.outGamma8 : nullptr;

  const auto* in = static_cast<const In*>(src);
  auto* out = static_cast<Out*>(dst);
  const uint32_t width = bm.width;
  const bool backwards = inStep < outStep;
  DitherStep noise{ctx->ditherState, ctx->lineCount};
  // Without dithering a pixel's output depends on its samples alone: a run
  // of equal pixels is computed once.
  bool cached = false;
  uint64_t lastKey = 0;
  const Out* lastOut = nullptr;
  for (uint32_t t = 0; t < width; ++t) {
    const uint64_t i = backwards ? width - 1 - t : t;
    const In* p = in + i * inStep;
    Out* q = out + i * outStep;
    if (!dither || sizeof(Out) == 2) {
      const uint64_t key = uint64_t{p[inOff[0]]} << 32 | uint64_t{p[inOff[1]]} << 16 | p[inOff[2]];
      if (cached && key == lastKey) {
        for (int k = 0; k < 3; ++k) q[outOff[k]] = lastOut[outOff[k]];
        continue;
      }
      cached = true;
      lastKey = key;
      lastOut = q;
    }
    uint32_t abc[3];
    if (labIn) {
      uint16_t xyz[3];
      if constexpr (sizeof(In) == 1) {
        const uint8_t lab[3] = {p[inOff[0]], p[inOff[1]], p[inOff[2]]};
        ma_lab2xyz_d50_8bit_16bit(lab, xyz);
        for (int k = 0; k < 3; ++k) abc[k] = xyz[k];  // used without input curves
      } else {
        const uint16_t lab[3] = {p[inOff[0]], p[inOff[1]], p[inOff[2]]};
        ma_lab2xyz_d50_16bit(lab, xyz, labVersion);
        for (int k = 0; k < 3; ++k) abc[k] = inGamma[k][xyz[k]];
      }
    } else {
      for (int k = 0; k < 3; ++k) abc[k] = inGamma[k][p[inOff[k]]];
    }
    // Row k of the matrix on the curved input, clamped to 16 bits.
    const auto row = [&](int k) -> int64_t {
      int64_t v;
      if constexpr (Fixed) {
        // 64-bit products: a 16-bit value times an element of a large
        // matrix passes 32 bits in the sum.
        v = (fixed[k][0] * abc[0] + round + fixed[k][1] * abc[1] + fixed[k][2] * abc[2]) >> fractionBits;
      } else {
        // Each product is divided by its own denominator; the 64-bit
        // conversion truncates toward zero, as trunc does.
        v = static_cast<int64_t>((num[k][0] * abc[0]) / den[k][0] + (num[k][1] * abc[1]) / den[k][1] +
                                 (num[k][2] * abc[2]) / den[k][2] + 0.5);
      }
      return v < 0 ? 0 : v > 65535 ? 65535 : v;
    };
    if constexpr (sizeof(Out) == 1) {
      if (reduced != nullptr) {
        for (int k = 0; k < 3; ++k) q[outOff[k]] = reduced[k * 65536 + row(k)];
        continue;
      }
    }
    uint16_t g[3];
    for (int k = 0; k < 3; ++k) g[k] = outGamma[k][row(k)];
    if (labOut) ma_xyz2lab_d50_16bit(g, g, labVersion);
    if constexpr (sizeof(Out) == 2) {
      for (int k = 0; k < 3; ++k) q[outOff[k]] = g[k];
    } else if (dither) {
      const uint32_t d = noise.Next(t);
      for (int k = 0; k < 3; ++k) {
        const uint32_t s = g[k] + d;
        q[outOff[k]] = s > 65535 ? 255 : static_cast<uint8_t>(s >> 8);
      }
    } else {
      for (int k = 0; k < 3; ++k) q[outOff[k]] = ReduceTo8(g[k]);
    }
  }
  if (dither && sizeof(Out) == 1) ctx->ditherState = noise.x;
  return MC_OK;
}

}  // namespace

int32_t Matrix8_3ch8To3ch8(MatchingContext* ctx, const void* src, void* dst) {
  return MatrixKernel<uint8_t, uint8_t, true>(ctx, src, dst);
}
int32_t Matrix16_3ch8To3ch16(MatchingContext* ctx, const void* src, void* dst) {
  return MatrixKernel<uint8_t, uint16_t, false>(ctx, src, dst);
}
int32_t Matrix16_3ch16To3ch8(MatchingContext* ctx, const void* src, void* dst) {
  return MatrixKernel<uint16_t, uint8_t, false>(ctx, src, dst);
}
int32_t Matrix16_3ch16To3ch16(MatchingContext* ctx, const void* src, void* dst) {
  return MatrixKernel<uint16_t, uint16_t, false>(ctx, src, dst);
}
