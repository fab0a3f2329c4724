// Device-link tables: a stage chain sampled at every point of an input grid,
// stored as a table of 8-, 16- or 32-bit values (outputs innermost, the
// last input varying fastest).
#pragma once
#include <cstdint>

#include "cmm/object/ColourChain.h"

enum : uint32_t { kGridUniform = 0, kGridPositions = 1, kGridPoints = 2 };

struct LinkParams {
  uint32_t gridMode;     // 0 uniform, 1 per-channel positions, 2 point list
  uint32_t elementType;  // 0 u8, 1 u16, 2 signed 32-bit
  uint32_t bits;         // significant bits of the stored values
  uint32_t positionType;         // mode 1: element type of the positions
  const uint32_t* gridCounts;    // modes 0 and 1: one per input channel
  uint32_t positionBits;         // mode 1
  const void* const* positions;  // mode 1: per channel, gridCounts[c] entries
  // Mode 2: the table's entries are the points of a list, one after another;
  // the result is a table over `dimensionCount` dimensions of the given
  // counts (their product is the number of points) whose input kind is
  // `pointKind`. Each point holds `pointChannels` values of `pointBits`
  // bits, of which the first stage's input channels are read; `pointSpace`
  // (2 Lab, 3 XYZ) says what the values are, converted when the first stage
  // takes the other connection space.
  uint32_t pointKind = 0;
  uint32_t pointSpace = 0;
  uint32_t dimensionCount = 0;
  const uint32_t* dimensionCounts = nullptr;
  uint32_t pointBits = 0;
  uint32_t pointChannels = 0;
  const uint32_t* points = nullptr;
};

// Option bits read by the sampler.
enum : uint32_t {
  kLinkBlackAxis = 0x1,
  kLinkGrayCare = 0x8,
  kLinkDistance = 0x100,
  kLinkResultLab = 0x1000000,
  kLinkLabGrid = 0x2000000,
  kLinkXyzToLab = 0x4000000,
};

// The link in the form the matching layer reads.
struct LinkObject {
  uint32_t inColour;
  uint32_t outColour;
  uint32_t gridType;  // element type
  uint32_t inChannels;
  uint32_t* gridCounts;  // inside the block
  uint32_t bits;
  uint32_t outChannels;
  // Per input channel, the positions the table was sampled at, when they
  // have the table's element width (the caller's tables, not the block's);
  // null for an even grid.
  const void* const* gridPositions;
  void* table;  // inside the block
  int32_t adjustTables[2][2][2][17][4];  // black axis: [c][m][y][k], outputs
  void* block;                          // grid counts, then the table
};

// Largest table block the sampler makes (bytes).
inline constexpr uint64_t kLinkBlockLimit = 1ull << 30;

// 0; -1600 for a mode, element type, grid count (below 2, or beyond the
// limits), point list (no points, a count of 0, fewer values a point than the
// first stage takes, a space other than Lab and XYZ) or chain it cannot
// sample (a matrix that cannot be inverted among them); -1800 when memory
// runs out or the table would pass the block limit. Nothing else.
int32_t connect_multi_param(const LinkParams* params, const ObjParam* stages, uint32_t stageCount, uint32_t options,
                            LinkObject* link, uint32_t proofIndex);
int32_t PVKOB_FreeObj(LinkObject* link);

// The link as a table stage of a chain (input and output kinds and the table
// payload, positions included); the stage borrows the link's blocks.
ObjParam lc_link_as_stage(const LinkObject* link, uint32_t version);
