// Lines of an object that keeps its chain of stages (no table): each pixel
// runs through the chain. The walk is the kernels' walk (pixel steps,
// channel positions of the formats, last-to-first when the output pixel is
// wider), so byte swapping, alpha and the duty limit around it apply as
// for every other stage.
#include "cmm/match/MatchCore.h"
#include "cmm/object/ColourChain.h"
#include "cmm/platform/CmPlatform.h"

// Builds the per-stage scratch that the line conversion needs, so it must succeed before
// Chain_Convert runs. Nothing is stored in the context until every step has worked: on failure the
// array is freed and chainWork is left as it was.
int32_t CHStd_Preparation(MatchingContext* ctx) {
  const ChainParam& chain = ctx->param.chain;
  auto* work = static_cast<StageWork*>(PVKCM_Heap_Alloc(chain.count, sizeof(StageWork)));
  if (work == nullptr) return MC_ERR_MEMORY;
  PVKCM_MemClear(work, chain.count * static_cast<uint32_t>(sizeof(StageWork)));
  const int32_t rc = lc_create_precalc_info(chain.stages, chain.count, work);
  if (rc != CM_OK) {
    PVKCM_Heap_Free(work);
    return rc == CM_ERR_HANDLE_MEMORY || rc == CM_ERR_MEMORY ? MC_ERR_MEMORY
           : rc == CM_ERR_NOT_SUPPORTED                      ? MC_ERR_RECORD
                                                             : MC_ERR_TABLE;
  }
  ctx->chainWork = work;
  return MC_OK;
}

// The stages must still be alive here, because the precalculated data is released through them
// before the array holding it is freed. Clearing the pointer makes a second call do nothing.
void CHStd_Delete(MatchingContext* ctx) {
  if (ctx->chainWork == nullptr) return;
  lc_delete_precalc_info(ctx->param.chain.stages, ctx->param.chain.count, ctx->chainWork);
  PVKCM_Heap_Free(ctx->chainWork);
  ctx->chainWork = nullptr;
}

namespace {

// 1.0 as a fixed-point value with 28 fraction bits, kept in 64 bits because 65535 * 2^28 does not
// fit in 32.
constexpr int64_t kOne = int64_t{1} << 28;

// The chain needs at least one stage. The context's work array is overwritten for each pixel, so
// two threads must not convert with the same context at once.
template <typename In, typename Out>
void ChainLine(MatchingContext* ctx, const In* in, Out* out) {
  const MatchingBitmap& bm = ctx->bitmap;
  const ChainParam& chain = ctx->param.chain;
  StageWork* work = ctx->chainWork;
  uint32_t inOff[16], outOff[16];
  const uint32_t nInFormat = CMN_GetFormatChannel(bm.inFormat), nOutFormat = CMN_GetFormatChannel(bm.outFormat);
  CMN_GetFormatOffset(bm.inFormat, inOff);
  CMN_GetFormatOffset(bm.outFormat, outOff);
  const uint32_t nIn = lc_get_channels(chain.stages[0].inColour);
  const uint32_t nOut = lc_get_channels(chain.stages[chain.count - 1].outColour);
  const uint32_t readN = nIn < nInFormat ? nIn : nInFormat, writeN = nOut < nOutFormat ? nOut : nOutFormat;
  const int64_t inMax = sizeof(In) == 1 ? 255 : 65535, outMax = sizeof(Out) == 1 ? 255 : 65535;
  // With equal sample sizes and a shared buffer, going forwards from 3 to 4 channels would let
  // pixel 0 write samples 0 to 3 and destroy the first sample of pixel 1 before it is read.
  const bool backwards = bm.inChannels < bm.outChannels;
  for (uint32_t t = 0; t < bm.width; ++t) {
    const uint64_t i = backwards ? bm.width - 1 - t : t;
    const In* p = in + i * bm.inChannels;
    Out* q = out + i * bm.outChannels;
    // The work array outlives the pixel, so inputs that the format does not supply are zeroed
    // rather than left from earlier.
    for (uint32_t c = 0; c < kChainValues; ++c) work[0].in[c] = 0;
    // Full scale of a sample is 1.0 of the chain's values.
    for (uint32_t c = 0; c < readN; ++c) {
      work[0].in[c] = static_cast<int32_t>((p[inOff[c]] * kOne + inMax / 2) / inMax);
    }
    lc_run_chain(chain.stages, chain.count, work, kChainKeepNegativeRgb);
    const int32_t* r = work[chain.count - 1].out;
    for (uint32_t c = 0; c < writeN; ++c) {
      // Rounds to the nearest sample, then clamps, as results may lie outside 0 to 1.0: an 8-bit
      // 128 enters as 134744072 and, if unchanged, leaves as 128, while 1.5 gives 383 and is
      // stored as 255.
      int64_t v = (int64_t{r[c]} * outMax + kOne / 2) >> 28;
      v = v < 0 ? 0 : v > outMax ? outMax : v;
      q[outOff[c]] = static_cast<Out>(v);
    }
  }
}

}  // namespace

int32_t Chain_Convert(MatchingContext* ctx, const void* src, void* dst) {
  const bool wideIn = ctx->bitmap.inBits > 8, wideOut = ctx->bitmap.outBits > 8;
  // Deeper samples are refused before any pixel is touched; 9 to 16 bits are handled as 16-bit
  // units.
  if (ctx->bitmap.inBits > 16 || ctx->bitmap.outBits > 16) return MC_ERR_TABLE;
  if (wideIn && wideOut) {
    ChainLine(ctx, static_cast<const uint16_t*>(src), static_cast<uint16_t*>(dst));
  } else if (wideIn) {
    ChainLine(ctx, static_cast<const uint16_t*>(src), static_cast<uint8_t*>(dst));
  } else if (wideOut) {
    ChainLine(ctx, static_cast<const uint8_t*>(src), static_cast<uint16_t*>(dst));
  } else {
    ChainLine(ctx, static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst));
  }
  return MC_OK;
}
