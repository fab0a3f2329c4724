/*
 * Finds the one print mode that matches a job in the index resource, then loads the LUT, SML,
 * rate, dither and configuration data it names into one controller. The order of calls is
 * Rsc_CreateResReadController, Rsc_FindPrintMode, Rsc_ReadAllResource, then the getters, and last
 * Rsc_DeleteResReadController. Parsing goes through a table of reader functions, so a caller can
 * supply another family of readers. Parsers are kept as one array per kind with an entry per area,
 * and areas may share a parser. Each failing step has its own minor code, and what was read before
 * it stays in the controller for deletion.
 */
#include "halftone/engine/ResReadCtrl.h"

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/DthMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/SmlRes.h"

namespace zr::hte {

namespace {

constexpr uint32_t kMajorRead = 41;
constexpr uint32_t kMajorIndexInfo = 43;
// Fixed identifier: unlike the other resources, the configuration is not named by the print mode's
// index entry.
constexpr uint32_t kConfigId = 991;

// Lets ReadLut compare the four values in a loop. A selector outside the enumeration yields
// kAbsent.
uint32_t LutDblGamma(const RscLutParser* p, RscLutGamma which) {
  switch (which) {
    case RscLutGamma::Color0: return Rsc_GetLutColorDblGamma0(p);
    case RscLutGamma::Color255: return Rsc_GetLutColorDblGamma255(p);
    case RscLutGamma::Mono0: return Rsc_GetLutMonoDblGamma0(p);
    case RscLutGamma::Mono255: return Rsc_GetLutMonoDblGamma255(p);
  }
  return kAbsent;
}

using Cpr = CprBuild;
// Binds the reader table to the CprBuild functions. The lambdas unpack the read context into the
// separate arguments those functions take; they capture nothing, which is what lets them convert
// to plain function pointers. Functions whose signature already fits are assigned directly.
RscFamilyReaders MakeStandardReaders() {
  // Entries start out null, and the Read functions below refuse a table that lacks a reader they
  // need.
  RscFamilyReaders r{};
  r.getLutReadInfo = [](uint32_t id, const RscReadContext& c) {
    return Rsc_GetLutReadInfo<Cpr>(id, c.cb->Memcmp, c.res, c.mem);
  };
  r.createLutParsers = [](RscLutReadInfo* info, const RscReadContext& c, uint32_t* xmtp) {
    return Rsc_CreateMultipleAreaLutResParser<Cpr>(info, c.res, c.mem, c.cb->Memcmp, c.cb->Atoi, xmtp);
  };
  r.lutAreaNum = Rsc_GetLutChgResAreaNum;
  r.lutDblGamma = LutDblGamma;
  r.lutInkElement = Rsc_GetLutRscInkElement;
  r.deleteLutReadInfo = Rsc_DeleteLutReadInfo<Cpr>;
  r.deleteLutParser = Rsc_DeleteLutResParser<Cpr>;
  r.getSmlReadInfo = [](uint32_t id, const RscReadContext& c) {
    return Rsc_GetSmlReadInfo<Cpr>(id, c.cb->Memcmp, c.res, c.mem);
  };
  r.createSmlParsers = [](RscSmlReadInfo* info, const RscReadContext& c) {
    return Rsc_CreateMultipleAreaSmlResParser<Cpr>(info, c.res, c.mem, c.cb->Memcmp);
  };
  r.smlAreaNum = Rsc_GetSmlChgResAreaNum;
  r.deleteSmlReadInfo = Rsc_DeleteSmlReadInfo<Cpr>;
  r.deleteSmlParser = Rsc_DeleteSmlResParser<Cpr>;
  // rateId serves as the default: it is used only when readInfoId is absent, and then for a single
  // area.
  r.getRateReadInfo = [](uint32_t readInfoId, uint32_t rateId, const RscReadContext& c) {
    return Rsc_GetRateReadInfo<Cpr>(readInfoId, rateId, c.cb->Memcmp, c.res, c.mem);
  };
  r.createAdjustmentParsers = [](RscRateReadInfo* info, MgrMemMgr* mem) {
    return Rsc_CreateAdjustmentInfoParser(info, mem);
  };
  r.createRateParsers = [](RscRateReadInfo* info, const RscReadContext& c) {
    return Rsc_CreateMultipleAreaRateResParser<Cpr>(info, c.res, c.mem, c.cb->Memcmp);
  };
  r.rateAreaNum = Rsc_GetRateChgResAreaNum;
  r.deleteRateReadInfo = Rsc_DeleteRateReadInfo<Cpr>;
  r.deleteRateParser = Rsc_DeleteRateResParser<Cpr>;
  r.deleteAdjustmentParser = Rsc_DeleteAdjustmentParser<Cpr>;
  r.getDthReadInfo = [](uint32_t id, const RscReadContext& c) {
    return Rsc_GetDthReadInfo<Cpr>(id, c.cb->Memcmp, c.res, c.mem);
  };
  r.getDthOffReadInfo = [](uint32_t id, const RscReadContext& c) {
    return Rsc_GetDthoffReadInfo<Cpr>(id, c.cb->Memcmp, c.res, c.mem);
  };
  r.createDthResMgrs = [](RscDthReadInfo* info, RscDthOffReadInfo* offInfo, CgrClrMgr* colours,
                          const RscReadContext& c) {
    return Rsc_CreateMultipleAreaDthResMgr<Cpr>(info, offInfo, colours, c.cb->Memcmp, c.res, c.mem);
  };
  r.dthAreaNum = Rsc_GetDthChgResAreaNum;
  r.dthOffAreaNum = Rsc_GetDthOffChgResAreaNum;
  r.deleteDthReadInfo = Rsc_DeleteDthReadInfo<Cpr>;
  r.deleteDthOffReadInfo = Rsc_DeleteDthOffReadInfo<Cpr>;
  r.deleteDthResMgr = Rsc_DeleteDthResMgr<Cpr>;
  // Takes bytes and size, not an identifier, because ReadConfig fetches the resource itself in
  // order to tell a missing one from a bad one.
  r.createCfgParser = [](const uint8_t* rsc, uint32_t size, const RscReadContext& c) {
    return Rsc_CreateCfgResParser<Cpr>(rsc, size, c.cb->Memcmp, c.mem);
  };
  return r;
}

// The intent types whose LUTs are XMTP LUTs.
bool IsXmtpIntent(int32_t intentType) { return intentType == 7 || intentType == 24; }

// Only builds the code and stores nothing in ErrorInfo. In a build that multiplies the major by
// 10000, minor 13 gives 410013.
template <class B>
constexpr uint32_t ReadCode(uint32_t minor) {
  return B::Detail(kMajorRead, minor);
}

// Deletes the parsers of an area array once each: areas that share a parser
// hold the same pointer. Walks the whole array; returns the first failure.
template <class T>
uint32_t DeleteAreaArray(T** array, int32_t count, uint32_t (*del)(T*, MgrMemMgr*), MgrMemMgr* mem) {
  if (array == nullptr || count <= 0 || del == nullptr) return 0;
  uint32_t first = 0;
  for (int32_t i = 0; i < count; ++i) {
    T* p = array[i];
    if (p == nullptr) continue;
    // Later copies of the pointer are cleared before it is deleted. For A, B, A the third slot
    // becomes null at i = 0, so A is freed once; without this step the shared parser would be
    // freed twice.
    for (int32_t j = i + 1; j < count; ++j) {
      if (array[j] == p) array[j] = nullptr;
    }
    const uint32_t rc = del(p, mem);
    if (first == 0) first = rc;
  }
  return first;
}

// Every area of a freshly created array must hold a parser.
template <class T>
bool AllAreasSet(T** array, int32_t count) {
  // An array without areas counts as a failure too. Rate arrays are not checked with this, since
  // they may hold null entries.
  if (array == nullptr || count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (array[i] == nullptr) return false;
  }
  return true;
}

// Picks the parser of an area. A single entry serves every area below B::kAreaSlots; with more
// entries the area must have its own, so with 3 entries area 2 gives the last one and area 3 gives
// null.
template <class B, class T>
T* AreaParser(T** array, int32_t count, int32_t area) {
  if (array == nullptr || count <= 0 || area < 0) return nullptr;
  if (count == 1) return area < B::kAreaSlots ? array[0] : nullptr;
  return area < count ? array[area] : nullptr;
}

// Minor 13 stands for a missing reader or read info, 14 for the parsers, 15 and 16 for areas that
// disagree, 17 for a failed release and 35 for a LUT kind that does not suit the intent.
template <class B>
uint32_t ReadLut(RscReadController* c, const RscReadContext& ctx, const _QVS_CPR_HALFTONE_INFO* info) {
  const RscFamilyReaders& r = *c->readers;
  if (r.getLutReadInfo == nullptr || r.createLutParsers == nullptr || r.lutAreaNum == nullptr ||
      r.lutDblGamma == nullptr || r.lutInkElement == nullptr || r.deleteLutReadInfo == nullptr) {
    return ReadCode<B>(13);
  }
  RscLutReadInfo* readInfo = r.getLutReadInfo(c->info->lut_read_info_id, ctx);
  if (readInfo == nullptr) return ReadCode<B>(13);
  uint32_t xmtp = 0;
  RscLutParser** parsers = r.createLutParsers(readInfo, ctx, &xmtp);
  // The count comes from the read info, so it has to be taken before that is deleted.
  const int32_t count = r.lutAreaNum(readInfo);
  if (parsers == nullptr) return ReadCode<B>(14);
  // Handed to the controller before the checks, so that Rsc_DeleteResReadController also frees
  // parsers that are refused below.
  c->lut = parsers;
  c->lut_num = count;
  if (!AllAreasSet(parsers, count)) return ReadCode<B>(14);
  // Refused both ways: an XMTP LUT with another intent, and an XMTP intent with an ordinary LUT.
  if ((xmtp != 0) != IsXmtpIntent(info->intent_type)) return ReadCode<B>(35);
  // The controller serves one set of values for the whole job, so each area is compared with area
  // 0. A single area passes without a comparison. All gamma values are compared before any ink
  // element, so minor 15 takes precedence over 16.
  for (int32_t i = 1; i < count; ++i) {
    for (RscLutGamma g : {RscLutGamma::Color0, RscLutGamma::Color255, RscLutGamma::Mono0, RscLutGamma::Mono255}) {
      if (r.lutDblGamma(parsers[i], g) != r.lutDblGamma(parsers[0], g)) return ReadCode<B>(15);
    }
  }
  for (int32_t i = 1; i < count; ++i) {
    if (r.lutInkElement(parsers[i]) != r.lutInkElement(parsers[0])) return ReadCode<B>(16);
  }
  // The read info is needed only while the parsers are built and checked.
  if (r.deleteLutReadInfo(readInfo, c->mem) != 0) return ReadCode<B>(17);
  return 0;
}

// The first (minor 18..20) or second (21..23) SML set.
template <class B>
uint32_t ReadSml(RscReadController* c, const RscReadContext& ctx, uint32_t id, bool second) {
  const RscFamilyReaders& r = *c->readers;
  // The three minors keep their order in both sets: read info, parsers, release. A failed parser
  // array is thus 19 for the first set and 22 for the second.
  const uint32_t base = second ? 21 : 18;
  if (r.getSmlReadInfo == nullptr || r.createSmlParsers == nullptr || r.smlAreaNum == nullptr ||
      r.deleteSmlReadInfo == nullptr) {
    return ReadCode<B>(base);
  }
  RscSmlReadInfo* readInfo = r.getSmlReadInfo(id, ctx);
  if (readInfo == nullptr) return ReadCode<B>(base);
  RscSmlParser** parsers = r.createSmlParsers(readInfo, ctx);
  if (parsers == nullptr) return ReadCode<B>(base + 1);
  // Array and count go into the same set of fields, because deletion and lookup walk the array by
  // that count.
  const int32_t count = r.smlAreaNum(readInfo);
  (second ? c->sml2 : c->sml) = parsers;
  (second ? c->sml2_num : c->sml_num) = count;
  if (!AllAreasSet(parsers, count)) return ReadCode<B>(base + 1);
  if (r.deleteSmlReadInfo(readInfo, c->mem) != 0) return ReadCode<B>(base + 2);
  return 0;
}

// The two identifiers select the case. Both absent: nothing is read and the rate getters return
// null. Only rate_id: one area with that rate and no adjustment parsers. Only rate_read_info_id:
// adjustment parsers and rate parsers per area. Both given: rate parsers from the read info, but
// no adjustment parsers.
template <class B>
uint32_t ReadRate(RscReadController* c, const RscReadContext& ctx) {
  const RscFamilyReaders& r = *c->readers;
  const uint32_t readInfoId = c->info->rate_read_info_id;
  const uint32_t rateId = c->info->rate_id;
  if (readInfoId == kAbsent && rateId == kAbsent) return 0;
  if (r.getRateReadInfo == nullptr || r.createAdjustmentParsers == nullptr || r.createRateParsers == nullptr ||
      r.rateAreaNum == nullptr || r.deleteRateReadInfo == nullptr) {
    return ReadCode<B>(24);
  }
  RscRateReadInfo* readInfo = r.getRateReadInfo(readInfoId, rateId, ctx);
  if (readInfo == nullptr) return ReadCode<B>(24);
  const int32_t count = r.rateAreaNum(readInfo);
  if (readInfoId != kAbsent && rateId == kAbsent) {
    c->adjustment = r.createAdjustmentParsers(readInfo, c->mem);
    if (c->adjustment == nullptr) return ReadCode<B>(25);
    // Set already here, because the adjustment array shares this count; if the rate parsers fail
    // next, deletion still covers the adjustments.
    c->rate_num = count;
  }
  RscRateParser** parsers = r.createRateParsers(readInfo, ctx);
  if (parsers == nullptr) return ReadCode<B>(26);
  c->rate = parsers;
  c->rate_num = count;
  // Areas without precision correction have no rate parser: only the
  // array itself must exist.
  if (r.deleteRateReadInfo(readInfo, c->mem) != 0) return ReadCode<B>(27);
  return 0;
}

// Both read infos must exist before the dither managers can be built, as one call combines them.
// Minors 28 and 29 tell which read info failed, 30 the managers, 31 and 32 the releases.
template <class B>
uint32_t ReadDither(RscReadController* c, const RscReadContext& ctx, CgrClrMgr* colours) {
  const RscFamilyReaders& r = *c->readers;
  if (r.getDthReadInfo == nullptr || r.getDthOffReadInfo == nullptr || r.createDthResMgrs == nullptr ||
      r.dthAreaNum == nullptr || r.dthOffAreaNum == nullptr || r.deleteDthReadInfo == nullptr ||
      r.deleteDthOffReadInfo == nullptr) {
    return ReadCode<B>(28);
  }
  RscDthReadInfo* readInfo = r.getDthReadInfo(c->info->dth_read_info_id, ctx);
  if (readInfo == nullptr) return ReadCode<B>(28);
  RscDthOffReadInfo* offInfo = r.getDthOffReadInfo(c->info->dth_off_read_info_id, ctx);
  if (offInfo == nullptr) return ReadCode<B>(29);
  RscDthResMgr** mgrs = r.createDthResMgrs(readInfo, offInfo, colours, ctx);
  if (mgrs == nullptr) return ReadCode<B>(30);
  c->dth = mgrs;
  // dth_num is the length of the dth array and bounds its lookup and deletion; the offset area
  // count is kept beside it and does not index the array.
  c->dth_num = r.dthAreaNum(readInfo);
  c->dth_off_num = r.dthOffAreaNum(offInfo);
  if (!AllAreasSet(mgrs, c->dth_num)) return ReadCode<B>(30);
  if (r.deleteDthReadInfo(readInfo, c->mem) != 0) return ReadCode<B>(31);
  if (r.deleteDthOffReadInfo(offInfo, c->mem) != 0) return ReadCode<B>(32);
  return 0;
}

template <class B>
uint32_t ReadConfig(RscReadController* c, const RscReadContext& ctx) {
  uint32_t size = 0;
  const uint8_t* rsc = Rsc_GetResource(c->res, kConfigId, static_cast<uint32_t>(B::ResType(ResKind::Config)), &size);
  if (rsc == nullptr) return 0;  // a print mode may go without one
  // Tested only once a configuration was found, so a reader table without this entry still works
  // for print modes that have none.
  if (c->readers->createCfgParser == nullptr) return ReadCode<B>(34);
  c->cfg = c->readers->createCfgParser(rsc, size, ctx);
  return c->cfg == nullptr ? ReadCode<B>(34) : 0;
}

}  // namespace

// Controllers created without a table share this one. It lives until the program ends, and the
// language guarantees that it is filled once even if several threads get here first together.
const RscFamilyReaders* Rsc_StandardReaders() {
  // Made on first use, so that no other module's static start-up can see it
  // unfilled.
  static const RscFamilyReaders readers = MakeStandardReaders();
  return &readers;
}

// Reads the index entry that fits the job into a new RscIndexInfo. The caller owns the result and
// releases it with Rsc_DeleteIndexInfo. Bad arguments or a failed allocation give null without a
// detail set here, while a missing or ambiguous print mode also stores one.
template <class B>
RscIndexInfo* Rsc_CreateIndexInfo(const RscIndexParser* parser, const _QVS_CPR_HALFTONE_INFO* info, uint32_t n,
                                  MgrMemMgr* mem, char* (*strcpyFn)(char*, const char*),
                                  int (*atoiFn)(const char*)) {
  if (parser == nullptr || info == nullptr || mem == nullptr || strcpyFn == nullptr || atoiFn == nullptr || n < 1)
    return nullptr;
  auto search = [&](uint32_t nth, RscIndexFound* found) {
    return Rsc_SearchPrintMode(parser, info->output_type, info->media_type, info->intent_type, info->cm_sub_type,
                               info->ht_type, info->h_resolution, info->v_resolution, info->bit_per_color, nth,
                               found);
  };
  // Without a place for the entry the search serves as a count. The match must be unique: none
  // stores minor 51, two or more store 52, so an ambiguous index is refused instead of settled by
  // its order.
  const uint32_t matches = search(1, nullptr);
  if (matches == 0) {
    ErrorInfo<B>::Set(ReadCode<B>(51));
    return nullptr;
  }
  if (matches > 1) {
    ErrorInfo<B>::Set(ReadCode<B>(52));
    return nullptr;
  }
  RscIndexFound found{};
  if (search(n, &found) != n) return nullptr;
  auto* out = static_cast<RscIndexInfo*>(Mgr_AllocMem(mem, sizeof(RscIndexInfo)));
  if (out == nullptr) return nullptr;
  // The column numbers are the layout of an index entry and have to stay in step with it: 1 to 7
  // and 10 to 12 are numbers, 8 and 9 are strings copied into the info.
  out->lut_read_info_id = Rsc_GetIndexData(&found, atoiFn, 1);
  out->rate_id = Rsc_GetIndexData(&found, atoiFn, 2);
  out->rate_read_info_id = Rsc_GetIndexData(&found, atoiFn, 3);
  out->sml_id = Rsc_GetIndexData(&found, atoiFn, 4);
  out->sml2_id = Rsc_GetIndexData(&found, atoiFn, 5);
  out->dth_read_info_id = Rsc_GetIndexData(&found, atoiFn, 6);
  out->dth_off_read_info_id = Rsc_GetIndexData(&found, atoiFn, 7);
  Rsc_GetIndexString(&found, 8, out->ink_set, strcpyFn);
  Rsc_GetIndexString(&found, 9, out->micro, strcpyFn);
  out->black_ink_code = Rsc_GetIndexData(&found, atoiFn, 10);
  out->dbl_gamma0 = Rsc_GetIndexData(&found, atoiFn, 11);
  out->dbl_gamma255 = Rsc_GetIndexData(&found, atoiFn, 12);
  return out;
}

// Null is reported under major 43, not under the 41 that the other functions here use.
template <class B>
uint32_t Rsc_DeleteIndexInfo(RscIndexInfo* info, MgrMemMgr* mem) {
  if (info == nullptr) return B::Detail(kMajorIndexInfo, 1);
  return Mgr_FreeMem(mem, info);
}

// A null reader table means the standard one, and a null decoder makes Rsc_CreateResMgr choose its
// default. Null cb or mem returns null at once, with no detail stored.
template <class B>
RscReadController* Rsc_CreateResReadController(const _QVS_CALLBACK_FUNC* cb, MgrMemMgr* mem,
                                               const RscFamilyReaders* readers, const RscDecoder* decoder) {
  if (cb == nullptr || mem == nullptr) return nullptr;
  RscResMgr* res = Rsc_CreateResMgr(cb->GetResource, cb->FreeResource, cb->context, cb->Memcpy, mem, decoder);
  if (res == nullptr) {
    ErrorInfo<B>::Set(B::kDetailReadController);
    return nullptr;
  }
  auto* c = static_cast<RscReadController*>(Mgr_AllocMem(mem, sizeof(RscReadController)));
  if (c == nullptr) {
    // No controller owns the resource manager yet, so it has to be released here.
    Rsc_DeleteResMgr<B>(res);
    return nullptr;
  }
  *c = RscReadController{};
  // The controller was cleared just before, so whatever has not been read is null and deletion can
  // pass over it.
  c->res = res;
  // Only the pointer is kept, so the callback structure must stay valid as long as the controller
  // is used. The same holds for a reader table passed in.
  c->cb = cb;
  c->mem = mem;
  c->readers = readers != nullptr ? readers : Rsc_StandardReaders();
  return c;
}

// First step after creation: fills index and info, which Rsc_ReadAllResource depends on. Minor 33
// covers any failure to get the entry; whether none or several matched is told by the detail in
// ErrorInfo.
template <class B>
uint32_t Rsc_FindPrintMode(RscReadController* c, const _QVS_CPR_HALFTONE_INFO* info) {
  if (c == nullptr) return ReadCode<B>(1);
  uint32_t size = 0;
  // The index is the resource with identifier 0. The manager's copy ends in zero bytes, which lets
  // it be handled as text below.
  const uint8_t* text = Rsc_GetResource(c->res, 0, static_cast<uint32_t>(B::ResType(ResKind::Index)), &size);
  if (text == nullptr) return ReadCode<B>(2);
  c->index = Rsc_CreateIndexResParser<B>(reinterpret_cast<const char*>(text), size, c->mem, c->cb);
  if (c->index == nullptr) return ReadCode<B>(3);
  c->info = Rsc_CreateIndexInfo<B>(c->index, info, 1, c->mem, c->cb->Strcpy, c->cb->Atoi);
  if (c->info == nullptr) return ReadCode<B>(33);
  return 0;
}

// Runs the readers in a fixed order and stops at the first failure, returning that code. Minor 12
// means that Rsc_FindPrintMode has not succeeded on this controller.
template <class B>
uint32_t Rsc_ReadAllResource(RscReadController* c, const _QVS_CPR_HALFTONE_INFO* info, CgrClrMgr* colours) {
  if (c == nullptr || info == nullptr || colours == nullptr) return ReadCode<B>(11);
  if (c->info == nullptr) return ReadCode<B>(12);
  // Bundles borrowed pointers for the duration of this call; it lives on the stack, so a reader
  // must not keep its address.
  const RscReadContext ctx{c->res, c->mem, c->cb};
  uint32_t rc = ReadLut<B>(c, ctx, info);
  if (rc == 0) rc = ReadSml<B>(c, ctx, c->info->sml_id, false);
  // The second SML set is optional and skipped when its identifier is absent, whereas the first is
  // read unconditionally.
  if (rc == 0 && c->info->sml2_id != kAbsent) rc = ReadSml<B>(c, ctx, c->info->sml2_id, true);
  if (rc == 0) rc = ReadRate<B>(c, ctx);
  if (rc == 0) rc = ReadDither<B>(c, ctx, colours);
  if (rc == 0) rc = ReadConfig<B>(c, ctx);
  return rc;
}

// Accepts a controller at any stage, also after a failed read. It carries on past a failing
// release and returns the first code.
template <class B>
uint32_t Rsc_DeleteResReadController(RscReadController* c) {
  if (c == nullptr) return ReadCode<B>(41);
  const RscFamilyReaders& r = *c->readers;
  // The resource copies go first: no parser follows a pointer into them when
  // it is deleted.
  uint32_t first = Rsc_DeleteResMgr<B>(c->res);
  auto keep = [&first](uint32_t rc) {
    if (first == 0) first = rc;
  };
  if (c->index != nullptr) keep(Rsc_DeleteIndexResParser<B>(c->index, c->mem));
  if (c->info != nullptr) keep(Rsc_DeleteIndexInfo<B>(c->info, c->mem));
  keep(DeleteAreaArray(c->lut, c->lut_num, r.deleteLutParser, c->mem));
  keep(DeleteAreaArray(c->sml, c->sml_num, r.deleteSmlParser, c->mem));
  keep(DeleteAreaArray(c->sml2, c->sml2_num, r.deleteSmlParser, c->mem));
  keep(DeleteAreaArray(c->rate, c->rate_num, r.deleteRateParser, c->mem));
  // Uses rate_num as well, because the adjustment array has no count of its own.
  keep(DeleteAreaArray(c->adjustment, c->rate_num, r.deleteAdjustmentParser, c->mem));
  keep(DeleteAreaArray(c->dth, c->dth_num, r.deleteDthResMgr, c->mem));
  // The controller goes last, since each step before reads its pointers and counts from it.
  keep(Mgr_FreeMem(c->mem, c));
  return first;
}

// Without a print mode this gives kAbsent, unlike the gamma getters below, which give 0.
uint32_t Rsc_GetBlackInkCode(const RscReadController* c) {
  return (c == nullptr || c->info == nullptr) ? kAbsent : c->info->black_ink_code;
}

// Gives an empty string instead of null, so the result can be read as text without a test.
// Otherwise it points into the controller's index info and is valid until that is deleted.
const char* Rsc_GetInkSetStr(const RscReadController* c) {
  return (c == nullptr || c->info == nullptr) ? "" : c->info->ink_set;
}

const char* Rsc_GetMicroStr(const RscReadController* c) {
  return (c == nullptr || c->info == nullptr) ? "" : c->info->micro;
}

// A 0 may be the value from the index or mean that no print mode was found; the result does not
// tell which.
uint32_t Rsc_GetDblGamma0(const RscReadController* c) {
  return (c == nullptr || c->info == nullptr) ? 0 : c->info->dbl_gamma0;
}

uint32_t Rsc_GetDblGamma255(const RscReadController* c) {
  return (c == nullptr || c->info == nullptr) ? 0 : c->info->dbl_gamma255;
}

// The parser stays owned by the controller, and several areas may receive the same one, so callers
// must not delete it.
template <class B>
RscLutParser* Rsc_GetLutParser(const RscReadController* c, int32_t area) {
  return c == nullptr ? nullptr : AreaParser<B>(c->lut, c->lut_num, area);
}

// which selects the set, 0 for the first and 1 for the second. The second is null when the print
// mode names none, and any other value gives null.
template <class B>
RscSmlParser* Rsc_GetSmlParser(const RscReadController* c, int32_t which, int32_t area) {
  if (c == nullptr || c->sml == nullptr) return nullptr;
  if (which == 0) return AreaParser<B>(c->sml, c->sml_num, area);
  if (which == 1) return AreaParser<B>(c->sml2, c->sml2_num, area);
  return nullptr;
}

// Null is an ordinary result here: the print mode may have no rate data, or the area may have
// precision correction switched off.
template <class B>
RscRateParser* Rsc_GetRateParser(const RscReadController* c, int32_t area) {
  return c == nullptr ? nullptr : AreaParser<B>(c->rate, c->rate_num, area);
}

// Null whenever the index entry gives a rate_id, as ReadRate then builds no adjustment parsers.
// The standard flag getters read null as 1.
template <class B>
RscAdjustmentParser* Rsc_GetAdjustmentParser(const RscReadController* c, int32_t area) {
  return c == nullptr ? nullptr : AreaParser<B>(c->adjustment, c->rate_num, area);
}

template <class B>
RscDthResMgr* Rsc_GetDthResMgr(const RscReadController* c, int32_t area) {
  return c == nullptr ? nullptr : AreaParser<B>(c->dth, c->dth_num, area);
}

// Null also when the print mode has no configuration resource, so callers must allow for that.
RscCfgParser* Rsc_GetCfgRateParser(const RscReadController* c) { return c == nullptr ? nullptr : c->cfg; }

// The 16-colour build reads the print modes of two intents its own way; only
// the 32-colour build's controller is made from this source.
template RscIndexInfo* Rsc_CreateIndexInfo<CprBuild>(const RscIndexParser*, const _QVS_CPR_HALFTONE_INFO*,
                                                     uint32_t, MgrMemMgr*, char* (*)(char*, const char*),
                                                     int (*)(const char*));
// Each template that other sources call needs such a line, because its body is visible only here.
template uint32_t Rsc_DeleteIndexInfo<CprBuild>(RscIndexInfo*, MgrMemMgr*);
template RscReadController* Rsc_CreateResReadController<CprBuild>(const _QVS_CALLBACK_FUNC*, MgrMemMgr*,
                                                                  const RscFamilyReaders*, const RscDecoder*);
template uint32_t Rsc_FindPrintMode<CprBuild>(RscReadController*, const _QVS_CPR_HALFTONE_INFO*);
template uint32_t Rsc_ReadAllResource<CprBuild>(RscReadController*, const _QVS_CPR_HALFTONE_INFO*, CgrClrMgr*);
template uint32_t Rsc_DeleteResReadController<CprBuild>(RscReadController*);
template RscLutParser* Rsc_GetLutParser<CprBuild>(const RscReadController*, int32_t);
template RscSmlParser* Rsc_GetSmlParser<CprBuild>(const RscReadController*, int32_t, int32_t);
template RscRateParser* Rsc_GetRateParser<CprBuild>(const RscReadController*, int32_t);
template RscAdjustmentParser* Rsc_GetAdjustmentParser<CprBuild>(const RscReadController*, int32_t);
template RscDthResMgr* Rsc_GetDthResMgr<CprBuild>(const RscReadController*, int32_t);

}  // namespace zr::hte
