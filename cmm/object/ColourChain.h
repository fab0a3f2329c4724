// Evaluation of a chain of stage descriptions on one colour at a time, in
// fixed point (device, gray and Lab values with 28 fraction bits, XYZ with
// 27), with the connection space adapted between stages; and the direct
// conversion of pixels through a chain without a table.
#pragma once
#include <cstdint>

#include "cmm/object/StageArith.h"
#include "cmm/platform/CmPlatform.h"

// Colour kinds of a chain: 0 gray, 1 RGB, 2 Lab, 3 XYZ, 4 CMYK, 5 YCC,
// 6 2-colour, 7 3-colour, 8..19 4..15 colours.
uint32_t lc_get_channels(uint32_t kind);

inline constexpr uint32_t kChainValues = 16;  // per stage side; the widest kind has 15

// Prepared data of one stage.
struct StageWork {
  int32_t* in;   // kChainValues values
  int32_t* out;  // kChainValues values
  double matrix[3][3];
  double offset[3];
  int32_t hasOffset;
  ClutWork* clut;
  // A CMYK -> Lab or XYZ table on an even grid of equal counts runs through
  // the platform's fast 4-to-3 kernel (16-bit values); prepared on first
  // use (its first stride is then non-zero).
  PVKCM_HSIContext fast;
};

// Options read while a chain runs.
enum : uint32_t {
  kChainKeepNegativeRgb = 0x4,
  kChainPositiveSign = 0x100,
  kChainIdentityFirst = 0x200,  // the first tone-curve stage is an identity
  kChainIdentityLast = 0x400,   // the last tone-curve stage is an identity
};

// Prepares every stage; on failure nothing is left allocated: -1800 memory,
// -1600 a stage that cannot be evaluated (a matrix that cannot be inverted
// or regulated, a table or curve without cells, unknown kind of curve
// data). A matrix coefficient over 0, taken as it is, is 0.
int32_t lc_create_precalc_info(const ObjParam* stages, uint32_t count, StageWork* work);
int32_t lc_delete_precalc_info(const ObjParam* stages, uint32_t count, StageWork* work);

// Runs the chain on stage 0's input values (work[0].in); the result is in
// work[count - 1].out.
void lc_run_chain(const ObjParam* stages, uint32_t count, StageWork* work, uint32_t options);
// The same from stage `from` on, stage from - 1's output values being in
// work[from - 1].out.
void lc_run_chain_from(const ObjParam* stages, uint32_t count, StageWork* work, uint32_t options, uint32_t from);

void calc_1dlut(const ObjParam* stage, StageWork* work, uint32_t options);
void calc_1dlut_io_equal(const ObjParam* stage, StageWork* work, uint32_t options);

struct ProofFormat {
  uint32_t inDepth;  // 1..8 u8 samples, 9..16 u16 samples
  uint32_t outDepth;
  uint32_t inStride;  // samples per pixel
  uint32_t outStride;
};
// Converts `count` pixels through the chain; -2200 for a depth outside
// 1..16 or a stride below the channel count, -1800 when memory runs out.
int32_t connect_proof(const ObjParam* stages, uint32_t stageCount, const ProofFormat* format, uint32_t count,
                      const void* in, void* out);
