// The core module's function flags and, in the older generation, the work
// blocks of the first six.
#include <algorithm>

#include "microweave/core/CoreModule.h"

namespace {

// The bit of the function word behind each flag byte, in the bytes' order.
constexpr int kFunctionBit[ICM_FN_COUNT] = {0, 10, 1, 13, 8, 11, 9, 14, 6, 7, 2};

// Sizes and failure codes of the blocks of flags 1 to 6.
constexpr std::size_t kBlockSize[kIcmFunctionBlocks] = {16, 28, 12, 8, 8, 32};
constexpr std::int32_t kBlockCode[kIcmFunctionBlocks] = {45, 44, 43, 42, 41, 40};

// Flag 1's block: the footer position of the schedule, taken at page start.
struct ICM_FOOTER_BLOCK {
  std::int32_t position;
  std::int32_t present;  // 0: the schedule has no second footer part
  std::int32_t reserved[2];
};
// Flag 2's block: the page-start values of colour and mono switching.
struct ICM_SWITCH_BLOCK {
  std::int32_t switching[3];  // the model's switching values
  std::int32_t normal_max_feed;
  std::int32_t mono_row;
  std::int32_t mono_offset;  // head position between colour and mono printing
  std::uint32_t colour_rows;  // bit per image row other than the mono row
};
// Flag 6's block: the page's similar-colour inks, in the order of the
// model's list, and their set.
struct ICM_SIMILAR_BLOCK {
  std::uint32_t set;
  std::int32_t ink[4];
  std::int32_t reserved[3];
};
static_assert(sizeof(ICM_FOOTER_BLOCK) == kBlockSize[ICM_FN_PRE_BUFFERING]);
static_assert(sizeof(ICM_SWITCH_BLOCK) == kBlockSize[ICM_FN_MONO_COLOUR]);
static_assert(sizeof(ICM_AUTO_BOTTOM) <= kBlockSize[ICM_FN_AUTO_BOTTOM]);
static_assert(sizeof(ICM_SHIFT_CYCLE) <= kBlockSize[ICM_FN_SHIFT_CYCLE]);
static_assert(sizeof(ICM_ARC) <= kBlockSize[ICM_FN_CYCLE_FEED]);
static_assert(sizeof(ICM_SIMILAR_BLOCK) == kBlockSize[ICM_FN_SIMILAR_COLOURS]);

}  // namespace

void ICM_SetFunctionFlag(ICM_INSTANCE* icm) {
  const std::uint32_t word = icm->res->unit_option;
  for (int f = 0; f < ICM_FN_COUNT; ++f) icm->function_flag[f] = static_cast<std::uint8_t>(word >> kFunctionBit[f] & 1u);
  // The current generation has no similar-colour masks.
  if (!kMwQ3) icm->function_flag[ICM_FN_SIMILAR_COLOURS] = 0;
}

std::int32_t ICM_AllocFunctionBlocks(ICM_INSTANCE* icm) {
  if (!kMwQ3) return 0;
  for (int f = 0; f < kIcmFunctionBlocks; ++f) {
    icm->function_block[f].Release();
    if (icm->function_flag[f] != 0 && !icm->function_block[f].Allocate(&icm->zrf, kBlockSize[f])) return kBlockCode[f];
  }
  // The functions with a block keep their records in it.
  if (auto* b = ICM_FunctionBlock<ICM_AUTO_BOTTOM>(icm, ICM_FN_AUTO_BOTTOM)) icm->auto_bottom = b;
  if (auto* b = ICM_FunctionBlock<ICM_SHIFT_CYCLE>(icm, ICM_FN_SHIFT_CYCLE)) icm->shift_cycle = b;
  if (auto* b = ICM_FunctionBlock<ICM_ARC>(icm, ICM_FN_CYCLE_FEED)) icm->arc = b;
  return 0;
}

std::int32_t ICM_StartFunctionBlocks(ICM_INSTANCE* icm) {
#if !ZR_MWQ3
  (void)icm;
  return 0;
#else
  if (auto* b = ICM_FunctionBlock<ICM_SHIFT_CYCLE>(icm, ICM_FN_SHIFT_CYCLE)) *b = ICM_SHIFT_CYCLE{};
  if (auto* b = ICM_FunctionBlock<ICM_FOOTER_BLOCK>(icm, ICM_FN_PRE_BUFFERING); b != nullptr && ICM_FunctionOn(icm, ICM_FN_PRE_BUFFERING)) {
    *b = ICM_FOOTER_BLOCK{};
    if (std::int32_t rc = MLE_GetFooterTopPosition(icm->mle, &b->position, &b->present)) return rc;
  }
  if (auto* b = ICM_FunctionBlock<ICM_SWITCH_BLOCK>(icm, ICM_FN_MONO_COLOUR); b != nullptr && ICM_FunctionOn(icm, ICM_FN_MONO_COLOUR)) {
    const ICM_BIT10_RECORD& r = icm->res->bit10_record;
    *b = ICM_SWITCH_BLOCK{};
    b->switching[0] = static_cast<std::int32_t>(r.v1);
    b->switching[1] = static_cast<std::int32_t>(r.v2);
    b->switching[2] = static_cast<std::int32_t>(r.v3);
    b->normal_max_feed = MLE_GetNormalMaxFeed(icm->mle);
    b->mono_row = icm->mono.row;
    b->mono_offset = icm->mono.head_offset;
    for (int row = 0; row < std::min(icm->rows, 32); ++row)
      if (row != icm->mono.row) b->colour_rows |= 1u << row;
  }
  return 0;
#endif
}

void ICM_KeepSimilarColours(ICM_INSTANCE* icm, const std::int32_t order[4]) {
  auto* b = ICM_FunctionBlock<ICM_SIMILAR_BLOCK>(icm, ICM_FN_SIMILAR_COLOURS);
  if (b == nullptr) return;
  *b = ICM_SIMILAR_BLOCK{};
  b->set = icm->similar_set;
  std::copy(order, order + 4, b->ink);
}
