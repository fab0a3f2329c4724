// Resource read controller of a job start: finds the print mode in the
// print-mode index, then reads and parses every resource the mode names, one
// parser per area, and hands the parsers to the data builders. It lives only
// inside the job start; the builders copy what they need.
//
// This is the 32-colour build's controller (one print mode, parsers by area);
// the 16-colour build reads the print modes of two intents and has its own.
//
// The parsers of the resource families (LUT, SML, rate, dither, configuration)
// are reached through a table of readers, so that each family's module plugs
// in without the controller knowing its records.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/IndexRes.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/ResMgr.h"

namespace zr::hte {

// Records of the resource-family modules; only pointers pass through here.
struct RscLutReadInfo;
struct RscLutParser;
struct RscSmlReadInfo;
struct RscSmlParser;
struct RscRateReadInfo;
struct RscRateParser;
struct RscAdjustmentParser;
struct RscDthReadInfo;
struct RscDthOffReadInfo;
struct RscDthResMgr;
struct RscCfgParser;
struct CgrClrMgr;

// What the print mode names (identifiers 0xFFFFFFFF when absent).
struct RscIndexInfo {
  uint32_t lut_read_info_id;
  uint32_t rate_id;
  uint32_t rate_read_info_id;
  uint32_t sml_id;
  uint32_t sml2_id;
  uint32_t dth_read_info_id;
  uint32_t dth_off_read_info_id;
  char ink_set[kIdxTextSize];
  char micro[kIdxTextSize];
  uint32_t black_ink_code;
  uint32_t dbl_gamma0;
  uint32_t dbl_gamma255;
};

// The services every reader gets.
struct RscReadContext {
  RscResMgr* res;
  MgrMemMgr* mem;
  const _QVS_CALLBACK_FUNC* cb;
};

enum class RscLutGamma { Color0, Color255, Mono0, Mono255 };

// Readers of the resource families. Array creators return one parser per area
// (areas naming the same resource share one parser); null on failure.
struct RscFamilyReaders {
  RscLutReadInfo* (*getLutReadInfo)(uint32_t id, const RscReadContext& ctx);
  RscLutParser** (*createLutParsers)(RscLutReadInfo* info, const RscReadContext& ctx, uint32_t* xmtpFlag);
  int32_t (*lutAreaNum)(const RscLutReadInfo* info);
  uint32_t (*lutDblGamma)(const RscLutParser* parser, RscLutGamma which);
  uint32_t (*lutInkElement)(const RscLutParser* parser);
  uint32_t (*deleteLutReadInfo)(RscLutReadInfo* info, MgrMemMgr* mem);
  uint32_t (*deleteLutParser)(RscLutParser* parser, MgrMemMgr* mem);

  RscSmlReadInfo* (*getSmlReadInfo)(uint32_t id, const RscReadContext& ctx);
  RscSmlParser** (*createSmlParsers)(RscSmlReadInfo* info, const RscReadContext& ctx);
  int32_t (*smlAreaNum)(const RscSmlReadInfo* info);
  uint32_t (*deleteSmlReadInfo)(RscSmlReadInfo* info, MgrMemMgr* mem);
  uint32_t (*deleteSmlParser)(RscSmlParser* parser, MgrMemMgr* mem);

  RscRateReadInfo* (*getRateReadInfo)(uint32_t readInfoId, uint32_t rateId, const RscReadContext& ctx);
  RscAdjustmentParser** (*createAdjustmentParsers)(RscRateReadInfo* info, MgrMemMgr* mem);
  RscRateParser** (*createRateParsers)(RscRateReadInfo* info, const RscReadContext& ctx);
  int32_t (*rateAreaNum)(const RscRateReadInfo* info);
  uint32_t (*deleteRateReadInfo)(RscRateReadInfo* info, MgrMemMgr* mem);
  uint32_t (*deleteRateParser)(RscRateParser* parser, MgrMemMgr* mem);
  uint32_t (*deleteAdjustmentParser)(RscAdjustmentParser* parser, MgrMemMgr* mem);

  RscDthReadInfo* (*getDthReadInfo)(uint32_t id, const RscReadContext& ctx);
  RscDthOffReadInfo* (*getDthOffReadInfo)(uint32_t id, const RscReadContext& ctx);
  RscDthResMgr** (*createDthResMgrs)(RscDthReadInfo* info, RscDthOffReadInfo* offInfo, CgrClrMgr* colours,
                                     const RscReadContext& ctx);
  int32_t (*dthAreaNum)(const RscDthReadInfo* info);
  int32_t (*dthOffAreaNum)(const RscDthOffReadInfo* info);
  uint32_t (*deleteDthReadInfo)(RscDthReadInfo* info, MgrMemMgr* mem);
  uint32_t (*deleteDthOffReadInfo)(RscDthOffReadInfo* info, MgrMemMgr* mem);
  uint32_t (*deleteDthResMgr)(RscDthResMgr* mgr, MgrMemMgr* mem);

  // `size` bytes of the configuration resource.
  RscCfgParser* (*createCfgParser)(const uint8_t* rsc, uint32_t size, const RscReadContext& ctx);
};

// The readers the engine has; a family whose module is missing has null
// entries, and reading fails at that family's step.
const RscFamilyReaders* Rsc_StandardReaders();

struct RscReadController {
  RscResMgr* res;
  RscIndexParser* index;
  RscIndexInfo* info;
  int32_t lut_num, sml_num, sml2_num, rate_num, dth_num, dth_off_num;
  RscLutParser** lut;
  RscSmlParser** sml;
  RscSmlParser** sml2;
  RscRateParser** rate;
  RscAdjustmentParser** adjustment;
  RscDthResMgr** dth;
  RscCfgParser* cfg;
  const _QVS_CALLBACK_FUNC* cb;
  MgrMemMgr* mem;
  const RscFamilyReaders* readers;
};

// Null when the resource manager cannot be made (the build's read-controller
// detail is stored) or the controller cannot be allocated.
template <class B>
RscReadController* Rsc_CreateResReadController(const _QVS_CALLBACK_FUNC* cb, MgrMemMgr* mem,
                                               const RscFamilyReaders* readers = nullptr,
                                               const RscDecoder* decoder = nullptr);
template <class B>
uint32_t Rsc_FindPrintMode(RscReadController* ctrl, const _QVS_CPR_HALFTONE_INFO* info);
template <class B>
uint32_t Rsc_ReadAllResource(RscReadController* ctrl, const _QVS_CPR_HALFTONE_INFO* info, CgrClrMgr* colours);
template <class B>
uint32_t Rsc_DeleteResReadController(RscReadController* ctrl);

// Index info of the n-th print mode matching `info`; exactly one must match
// (none and several store their details). Null otherwise.
template <class B>
RscIndexInfo* Rsc_CreateIndexInfo(const RscIndexParser* parser, const _QVS_CPR_HALFTONE_INFO* info, uint32_t n,
                                  MgrMemMgr* mem, char* (*strcpyFn)(char*, const char*),
                                  int (*atoiFn)(const char*));
template <class B>
uint32_t Rsc_DeleteIndexInfo(RscIndexInfo* info, MgrMemMgr* mem);

uint32_t Rsc_GetBlackInkCode(const RscReadController* ctrl);
const char* Rsc_GetInkSetStr(const RscReadController* ctrl);
const char* Rsc_GetMicroStr(const RscReadController* ctrl);
uint32_t Rsc_GetDblGamma0(const RscReadController* ctrl);
uint32_t Rsc_GetDblGamma255(const RscReadController* ctrl);

// Parsers by area index: with one area the single parser serves every index
// of the build's area slots; otherwise the index must lie below the count.
template <class B>
RscLutParser* Rsc_GetLutParser(const RscReadController* ctrl, int32_t area);
template <class B>
RscSmlParser* Rsc_GetSmlParser(const RscReadController* ctrl, int32_t which, int32_t area);
template <class B>
RscRateParser* Rsc_GetRateParser(const RscReadController* ctrl, int32_t area);
template <class B>
RscAdjustmentParser* Rsc_GetAdjustmentParser(const RscReadController* ctrl, int32_t area);
template <class B>
RscDthResMgr* Rsc_GetDthResMgr(const RscReadController* ctrl, int32_t area);
RscCfgParser* Rsc_GetCfgRateParser(const RscReadController* ctrl);

}  // namespace zr::hte
