// SML-change and SML resources. An SML-change resource names the SML resource
// of every area of a print mode; an SML resource gives per colour code the dot
// sizes' weights, the generation rate of every dot at every gradation and the
// double-gamma pair, reached through a directory of small tables.
//
// Every offset, index and count is checked against the resource's size (and
// the table it indexes) before it is followed.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/LeBytes.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"

namespace zr::hte {

inline constexpr uint32_t kSmlMajor = 45;
inline constexpr uint32_t kSmlSignature = 51;
inline constexpr uint32_t kSmlVersion = 52;
inline constexpr uint32_t kSmlColorRecord = 53;    // colour record's second byte is not 0xFF
inline constexpr uint32_t kSmlDotCount = 54;       // dot counts disagree or exceed 6
inline constexpr uint32_t kSmlRateTable = 55;      // generation-rate table missing, index or offset bad
inline constexpr uint32_t kSmlDotTable = 56;       // dot-information table missing or index bad
inline constexpr uint32_t kSmlGammaTable = 57;     // double-gamma table missing or index bad
inline constexpr uint32_t kSmlMalformed = 59;      // count or offset outside what the resource allows
inline constexpr int kSmlMaxAreas = 64;
inline constexpr int kSmlMaxDots = 6;
inline constexpr int kSmlSlots = 32;

struct RscSmlReadInfo {
  uint32_t add_dot_rate;
  int32_t area_num;
  uint32_t sml_id[kSmlMaxAreas];  // 0xFFFFFFFF where unused
};

struct RscSmlColor {
  const uint8_t* rates;  // generation rates, gradation-major per dot
  uint32_t max_value;
  uint32_t bytes_per_entry;
  uint32_t grad_num;
  uint32_t dot_num;
  int32_t dot_weight[kSmlMaxDots];
  uint32_t dbl_gamma0;
  uint32_t dbl_gamma255;
};

struct RscSmlParser {
  int32_t color_num;
  int32_t color_code[kSmlSlots];  // -1 past the count
  uint32_t add_dot_rate;
  RscSmlColor color[kSmlSlots];
};

// Read info of an SML-change identifier: a resource that is itself an SML is
// the one SML of a single area. Null (with a detail) otherwise.
template <class B>
RscSmlReadInfo* Rsc_GetSmlReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem);
int32_t Rsc_GetSmlChgResAreaNum(const RscSmlReadInfo* info);  // 0 for null
template <class B>
uint32_t Rsc_DeleteSmlReadInfo(RscSmlReadInfo* info, MgrMemMgr* mem);  // 450001 for null

// One parser per area, shared among areas naming the same SML. Null on failure.
template <class B>
RscSmlParser** Rsc_CreateMultipleAreaSmlResParser(const RscSmlReadInfo* info, RscResMgr* res, MgrMemMgr* mem,
                                                  RscCompareFn cmp);

// `info` may be null (no add-dot rate). At most B::kMaxColors colours.
template <class B>
RscSmlParser* Rsc_CreateSmlResParser(const uint8_t* rsc, uint32_t size, const RscSmlReadInfo* info,
                                     RscCompareFn cmp, MgrMemMgr* mem);
template <class B>
uint32_t Rsc_DeleteSmlResParser(RscSmlParser* p, MgrMemMgr* mem);  // 450002 for null

// By colour code. Counts and the maximum give 0 for an unknown code; the dot
// weight 0; the rate and the double gammas 0xFFFFFFFF.
uint32_t Rsc_GetSmlGradNum(const RscSmlParser* p, uint32_t code);
uint32_t Rsc_GetSmlMaxValue(const RscSmlParser* p, uint32_t code);
uint32_t Rsc_GetSmlDotNum(const RscSmlParser* p, uint32_t code);
int32_t Rsc_GetSmlDotWeight(const RscSmlParser* p, uint32_t code, uint32_t dot);
uint32_t Rsc_GetSmlGenerateRate(const RscSmlParser* p, uint32_t code, uint32_t dot, uint32_t grad);
uint32_t Rsc_GetSmlDoubleGamma0(const RscSmlParser* p, uint32_t code);
uint32_t Rsc_GetSmlDoubleGamma255(const RscSmlParser* p, uint32_t code);
uint32_t Rsc_GetAddDotrateFlag(const RscSmlParser* p);  // 0 for null

}  // namespace zr::hte
