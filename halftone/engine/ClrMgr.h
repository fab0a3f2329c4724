// Colour manager: the engine's one source of ink lists and orders. It answers,
// for the output type of a job, which inks the printer receives (output
// colours), in which order a colour-conversion LUT entry holds them (LUT
// colours), which planes the binariser makes (halftone colours, which may hold
// a second plane of one ink), each output colour's dot mask and the order in
// which output colours take the dither offsets.
//
// The lists come from fixed tables keyed by output type: the special (Sp)
// table of the output types from 1008, the extra tables when they are set,
// otherwise the built-in tables. A manager is immutable once created.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

// Colour slots of a manager; a build accepts at most B::kMaxColors of them.
inline constexpr int kCgrSlots = 32;
// Table rows: output type, count, 32 codes (the dot table: type, dot kind,
// count, 32 masks). Lookups hand out a pointer to the count word.
inline constexpr int kCgrRowWords = 2 + kCgrSlots;
inline constexpr int kCgrDotRowWords = 3 + kCgrSlots;
// A halftone colour code with this bit is the second plane of an output colour.
inline constexpr uint32_t kCgrV6UpperBit = 0x100;

struct CgrClrMgr {
  int32_t output_num;                // base output colours
  uint32_t output[kCgrSlots];
  uint32_t dot_mask[kCgrSlots];      // entries past the count 0
  int32_t dth_off_order[kCgrSlots];  // entries past the count -1
  int32_t real_output_num;
  int32_t real_output[kCgrSlots];    // black code in place of 0; -1 past the count
  int32_t halftone_num;
  int32_t halftone[kCgrSlots];       // -1 past the count
  int32_t lut_num;
  uint32_t lut[kCgrSlots];
  int32_t io_format;                 // 1 ordinary tables, 2 special (Sp) tables
};

// Built-in rows (count word first), or null when no row has the key.
const uint32_t* Cgr_GetBaseOutputTable(int32_t outputType);
const uint32_t* Cgr_GetLutTable(int32_t outputType);
const uint32_t* Cgr_GetSpecialOutputTable(int32_t outputType);
const uint32_t* Cgr_GetSpecialHalftoneTable(int32_t outputType);
const uint32_t* Cgr_GetSpecialDotTable(int32_t outputType, uint32_t dotKind);
// The special (Sp) row of output types 1008 to 1016, or null.
const uint32_t* Cgr_GetLutTableSp(int32_t outputType);

// 0 when the built-in tables serve, 1 when the build's extra tables are set,
// 0xFFFFFFFF when they carry an unknown flag.
template <class B>
uint32_t Cgr_CheckExtraOutputTypeTable();

// Null for a missing memory manager, an output type without a row, a missing
// LUT row, a special dot row that is missing or does not match the base count,
// a special output row without a special dot kind, a special (Sp) type with a
// black code or dot kind 34, a row longer than the build's colour limit, or
// when out of memory.
template <class B>
CgrClrMgr* Cgr_CreateClrMgr(int32_t outputType, uint32_t dotKind, uint32_t blackCode, MgrMemMgr* mem);
// The build's code for a null manager (320001 / 3201), else the release result.
template <class B>
uint32_t Cgr_DeleteClrMgr(CgrClrMgr* mgr, MgrMemMgr* mem);

// Queries. Counts are 0 for a null manager; index and code queries give
// 0xFFFFFFFF for a null manager, a negative index, an index not below the
// count, or a code that is not found.
uint32_t Cgr_GetOutputColorNum(const CgrClrMgr* m);
uint32_t Cgr_GetOutputColorCode(const CgrClrMgr* m, int32_t i);
uint32_t Cgr_GetOutputColorOrder(const CgrClrMgr* m, uint32_t code);  // low 8 bits compared
uint32_t Cgr_GetOutputDotNum(const CgrClrMgr* m, int32_t i);          // dot mask
uint32_t Cgr_GetOutputDthOffOrder(const CgrClrMgr* m, int32_t i);
uint32_t Cgr_GetOutputColorOrderByDthOff(const CgrClrMgr* m, int32_t order);
uint32_t Cgr_GetLutColorNum(const CgrClrMgr* m);
uint32_t Cgr_GetLutColorCode(const CgrClrMgr* m, int32_t i);
uint32_t Cgr_GetLutColorOrder(const CgrClrMgr* m, uint32_t code);  // low 8 bits compared
uint32_t Cgr_GetRealOutputColorNum(const CgrClrMgr* m);
uint32_t Cgr_GetRealOutputColorCode(const CgrClrMgr* m, int32_t i);
uint32_t Cgr_GetHalftoneColorNum(const CgrClrMgr* m);
uint32_t Cgr_GetHalftoneColorCode(const CgrClrMgr* m, int32_t i);
uint32_t Cgr_GetHalftoneColorOrder(const CgrClrMgr* m, uint32_t code);  // full code compared
// 1 or 0 (the second-plane bit) for a halftone colour, 0xFFFFFFFF otherwise.
uint32_t Cgr_IsV6UpperColor(const CgrClrMgr* m, uint32_t code);
// Output index of the ink of halftone colour i.
uint32_t Cgr_GetOutputColorOrderByHalftoneIndex(const CgrClrMgr* m, int32_t i);
// 1 or 2; 0 for a null manager.
uint32_t Cgr_GetColorIOFormat(const CgrClrMgr* m);

}  // namespace zr::hte
