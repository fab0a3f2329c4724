// Bitmap matching through a colour-matching object: the caller's bitmap
// record checked against the object's colours, the stage turned into the
// matching core's parameters, and the begin / do / end calls of the
// module's interface.
#pragma once
#include <cstdint>

#include "cmm/match/MatchCore.h"
#include "cmm/object/CmInterface.h"

// A format code 0..69 of the caller's record: sample bits, internal format
// and byte order (0 none, 1 big-endian, 2 little-endian); false for codes
// outside the table.
bool DecodeFormatCode(int32_t code, uint32_t* bits, uint32_t* format, uint32_t* endian);
// Whether an object colour code accepts a format code.
bool check_color_format(int32_t code, uint32_t colour);
// Internal format of an object colour code; 11 (none) when there is none.
uint32_t convert_work_color_format(uint32_t colour);
uint32_t get_channelsNum(uint32_t format);

struct MatchingStage {
  MatchingBitmap bitmap;
  MatchingContext* context;
  void* curveBlock;
};

struct MatchingHandle {
  uint32_t stageCount;
  CMObj* object;
  PVK_CMBITMAP bitmap;
  MatchingStage* stages;
  CMObj* endProofObject;  // whose proof state the end closes
};

// The stage's parameters; `curveBlock` receives what the matrix or gray
// converter allocated (the caller releases it with PVKCM_Heap_Free).
int32_t convert_matching_param(const CMObj* object, const CMStage* stage, const MatchingBitmap* bitmap,
                               MatchingParam* param, void** curveBlock);
int32_t convert_1dlut_info(const Lut1DInfo* record, uint32_t bits, CurveTables** out, uint32_t lFlag);
void CMN_Heap_Free_1DLUT_INFO(CurveTables* tables);

// Proof state of an object that carries a proof target and a proof link
// (kept chains): prepared when matching begins, released when it ends.
int32_t begin_proof(const ConnectParam* chain, uint64_t state[8]);
int32_t end_proof(const ConnectParam* chain, uint64_t state[8]);
int32_t mg_begin_proof(CMObj* object);
int32_t mg_end_proof(CMObj* object);
// Converts `count` pixels through the chain of the object's stage (as far
// as the chain allows); 0.
int32_t mg_proof(CMObj* object, uint32_t stage, const uint32_t format[4], uint32_t count, const void* in, void* out);

int32_t mg_begin_matching(CMObj* object, const PVK_CMBITMAP* bitmap, uint32_t flags, MatchingHandle** out);
int32_t mg_do_matching(MatchingHandle* handle, int32_t lines, const void* src, void* dst);
int32_t mg_end_matching(MatchingHandle* handle);

int32_t PVK_CMBeginMatchBitmap(CMObj* object, const PVK_CMBITMAP* bitmap, uint32_t mode, MatchingHandle** out);
int32_t PVK_CMDoMatchBitmap(MatchingHandle* handle, int32_t lines, const void* src, void* dst);
int32_t PVK_CMEndMatchBitmap(MatchingHandle* handle);
