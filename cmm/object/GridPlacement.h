// Uneven link grids: per input channel, grid positions on the 0..255 input
// scale placed where the transform's response along the neutral axis needs
// them, and the per-channel position tables a link is sampled on.
#pragma once
#include <cstdint>

#include "cmm/object/ColourChain.h"

int32_t al_get_equal(uint32_t n, uint32_t* positions);
// curve: 256 responses on the 16-bit scale. -1800 without working memory.
int32_t al_get_enequal(uint32_t n, const int32_t* curve, uint32_t* positions);
int32_t al_get_ch_equal(uint32_t n, const int32_t* curve, uint32_t* positions);
uint32_t lc_add_grid(uint32_t count, uint32_t* list, uint32_t value, uint32_t distance, uint32_t capacity,
                     int32_t replace);
uint32_t lc_sort_3d(uint32_t fill, uint32_t count, uint32_t* list);

struct EnEqualRequest {
  uint32_t elementType;  // 0 u8, 1 u16, 2 u32
  uint32_t bits;
  uint32_t mode;  // 0 each channel's own response, 1 one placement for all
  const uint32_t* gridCounts;
};

struct EnEqualTable {
  uint32_t elementType;
  uint32_t channels;
  uint32_t* gridCounts;
  uint32_t bits;
  uint32_t marker;  // 2
  void** tables;    // per channel, gridCounts[c] elements
  void* block;
};

// 0; -1600 for a mode, element type or grid count (below 2, above 255) it
// cannot serve; -1800 when memory runs out; a chain's own refusal.
int32_t create_enequal(const EnEqualRequest* request, const ObjParam* stages, uint32_t stageCount,
                       EnEqualTable* result);
int32_t PVKOB_FreeEnEqualTbl(EnEqualTable* table);
