/*
 * Finds the print modes of a job in the index resource and loads the resources they name, keeping
 * them in one read controller. The order of calls is create, QVSFindPrintMode, QVSReadAllResource,
 * then the getters, and finally QVSDeleteResReadController. The two modes may point to the same
 * parser, so release goes by distinct pointer. Two further parsers check caller-supplied tables,
 * the user LUT and the calibration curves, without needing a controller.
 */
#include "halftone/engine/qvs8/Qvs8Read.h"

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/qvs8/Qvs8Lut.h"

namespace zr::hte {

namespace {

using B = Q8Build;

// Major numbers of the stored error details; Detail pairs them with a minor number that tells the
// exact cause.
constexpr uint32_t kMajorSearch = 41;
constexpr uint32_t kMajorCalib = 52;
constexpr uint32_t kMajorUserLut = 54;

// Results of the job-start steps (reported by the interface as one code).
constexpr uint32_t kFindNoController = 4101;
constexpr uint32_t kFindNoIndex = 4102;
constexpr uint32_t kFindBadIndex = 4103;
constexpr uint32_t kFindNone = 4131;
constexpr uint32_t kFindSeveral = 4132;
constexpr uint32_t kFindInfo = 4133;
constexpr uint32_t kFindArgs = 4136;
constexpr uint32_t kReadArgs = 4111;
constexpr uint32_t kReadNoMode = 4112;
constexpr uint32_t kReadNoInfo = 4113;
constexpr uint32_t kReadLutMissing = 4114;
constexpr uint32_t kReadLutParse = 4115;
constexpr uint32_t kReadSmlMissing = 4116;
constexpr uint32_t kReadSmlParse = 4117;
constexpr uint32_t kReadSml2Missing = 4118;
constexpr uint32_t kReadSml2Parse = 4119;
constexpr uint32_t kReadRateMissing = 4120;
constexpr uint32_t kReadRateParse = 4121;
constexpr uint32_t kReadDither = 4122;
constexpr uint32_t kReadConfig = 4124;
constexpr uint32_t kReadSmlRefused = 4126;
constexpr uint32_t kReadSml2Refused = 4127;
constexpr uint32_t kReadRateRefused = 4128;
constexpr uint32_t kReadDitherRefused = 4129;
constexpr uint32_t kDeleteNull = 4141;
constexpr uint32_t kIndexInfoNull = 4301;
constexpr uint32_t kCfgNull = 4701;

void Detail(uint32_t major, uint32_t minor) { ErrorInfo<B>::Set(B::Detail(major, minor)); }

uint32_t Type(ResKind k) { return static_cast<uint32_t>(B::ResType(k)); }

// Whether a resource type may differ between the two modes; a refusal stores
// its detail.
bool MayDiffer(ResKind k) {
  // The lookup gives 0 for a type that must match and -1 for one it does not list, so both are
  // refused by asking for exactly 1.
  if (QVSCheckSwitchResource(B::ResType(k)) == 1) return true;
  Detail(kMajorSearch, 54);
  return false;
}

// Shared bounds check of the getters: an index counts only below mode_num, so a second mode that
// was not found reads as missing.
const QvsReadMode* Mode(const QvsReadController* c, int32_t k) {
  if (c == nullptr || k < 0 || k >= c->mode_num) return nullptr;
  return &c->mode[k];
}

// Writes the result code only on failure. Callers start it at 0 and look at it only when the
// returned parser is null.
RscLutParser* ReadLut(QvsReadController* c, uint32_t id, uint32_t* rc) {
  uint32_t size = 0;
  const uint8_t* rsc = Rsc_GetResource(c->res, id, Type(ResKind::Lut), &size);
  if (rsc == nullptr) {
    *rc = kReadLutMissing;
    return nullptr;
  }
  RscLutParser* p = QVSCreateLutResParser(rsc, size, c->cb->Memcmp, c->cb->Atoi, c->mem);
  if (p == nullptr) *rc = kReadLutParse;
  return p;
}

// The caller supplies both failure codes, so the same reader can report the first and the second
// SML separately.
RscSmlParser* ReadSml(QvsReadController* c, uint32_t id, uint32_t missing, uint32_t refused, uint32_t* rc) {
  uint32_t size = 0;
  const uint8_t* rsc = Rsc_GetResource(c->res, id, Type(ResKind::Sml), &size);
  if (rsc == nullptr) {
    *rc = missing;
    return nullptr;
  }
  RscSmlParser* p = Rsc_CreateSmlResParser<B>(rsc, size, nullptr, c->cb->Memcmp, c->mem);
  if (p == nullptr) *rc = refused;
  return p;
}

RscRateParser* ReadRate(QvsReadController* c, uint32_t id, uint32_t* rc) {
  uint32_t size = 0;
  const uint8_t* rsc = Rsc_GetResource(c->res, id, Type(ResKind::Rate), &size);
  if (rsc == nullptr) {
    *rc = kReadRateMissing;
    return nullptr;
  }
  RscRateParser* p = Rsc_CreateRateResParser<B>(rsc, size, c->cb->Memcmp, c->mem);
  if (p == nullptr) *rc = kReadRateParse;
  return p;
}

// Each parser is stored in the controller as soon as it is made, so after a failure halfway
// QVSDeleteResReadController still finds the ones already read. The second SML and the rate
// resource are optional and skipped when their number is absent; the LUT, the first SML and the
// dither data are required.
uint32_t ReadFirstMode(QvsReadController* c, const CgrClrMgr* colours) {
  QvsReadMode& m = c->mode[0];
  const QvsIndexInfo& i = *m.info;
  uint32_t rc = 0;
  if ((m.lut = ReadLut(c, i.cmm_id, &rc)) == nullptr) return rc;
  if ((m.sml[0] = ReadSml(c, i.sml_id, kReadSmlMissing, kReadSmlParse, &rc)) == nullptr) return rc;
  if (i.sml2_id != kAbsent) {
    m.sml[1] = ReadSml(c, i.sml2_id, kReadSml2Missing, kReadSml2Parse, &rc);
    if (m.sml[1] == nullptr) return rc;
  }
  if (i.ink_id != kAbsent && (m.rate = ReadRate(c, i.ink_id, &rc)) == nullptr) return rc;
  m.dth = QVSCreateDthResMgr(i.ubec_dither, i.ubec_vinfo, colours, c->cb->Memcmp, c->res, c->mem);
  if (m.dth == nullptr) return kReadDither;
  // The first mode's dither set is number 0; the second mode repeats that number when it shares
  // the set and gets 1 when it loads its own.
  m.dth_no = 0;
  return 0;
}

// The second mode shares every resource whose number equals the first mode's;
// only LUT and SML resources may name others.
uint32_t ReadSecondMode(QvsReadController* c, const CgrClrMgr* colours) {
  const QvsReadMode& a = c->mode[0];
  QvsReadMode& m = c->mode[1];
  const QvsIndexInfo& i = *m.info;
  uint32_t rc = 0;
  // The same three-way choice recurs for each resource: share on equal numbers, refuse if the type
  // must not differ, otherwise load a separate parser.
  if (i.cmm_id == a.info->cmm_id) {
    m.lut = a.lut;
  } else if (!MayDiffer(ResKind::Lut)) {
    return kReadLutParse;
  } else if ((m.lut = ReadLut(c, i.cmm_id, &rc)) == nullptr) {
    return rc;
  }
  if (i.sml_id == a.info->sml_id) {
    m.sml[0] = a.sml[0];
  } else if (!MayDiffer(ResKind::Sml)) {
    return kReadSmlRefused;
  } else if ((m.sml[0] = ReadSml(c, i.sml_id, kReadSmlMissing, kReadSmlParse, &rc)) == nullptr) {
    return rc;
  }
  // Two absent numbers also count as equal, and then the first mode's empty slot is copied.
  if (i.sml2_id == a.info->sml2_id) {
    m.sml[1] = a.sml[1];
  } else if (!MayDiffer(ResKind::Sml)) {
    return kReadSml2Refused;
  } else if (i.sml2_id != kAbsent) {
    // When only the second mode lacks this table, nothing is loaded and its slot stays as it was.
    m.sml[1] = ReadSml(c, i.sml2_id, kReadSml2Missing, kReadSml2Parse, &rc);
    if (m.sml[1] == nullptr) return rc;
  }
  if (i.ink_id == a.info->ink_id) {
    m.rate = a.rate;
  } else if (!MayDiffer(ResKind::Rate)) {
    return kReadRateRefused;
  } else if ((m.rate = ReadRate(c, i.ink_id, &rc)) == nullptr) {
    return rc;
  }
  // The dither set depends on both numbers, so it is shared only when both agree.
  if (i.ubec_dither == a.info->ubec_dither && i.ubec_vinfo == a.info->ubec_vinfo) {
    m.dth = a.dth;
    m.dth_no = a.dth_no;
    return 0;
  }
  // With a generation whose dither_numbers is off, only the type whose number really differs has
  // to be switchable. Otherwise both dither types must be, even if just one number changed.
  if (c->generation != nullptr && !c->generation->dither_numbers) {
    if ((i.ubec_dither != a.info->ubec_dither && !MayDiffer(ResKind::DitherColor)) ||
        (i.ubec_vinfo != a.info->ubec_vinfo && !MayDiffer(ResKind::DitherOffset))) {
      return kReadDitherRefused;
    }
  } else if (!MayDiffer(ResKind::DitherColor) || !MayDiffer(ResKind::DitherOffset)) {
    return kReadDitherRefused;
  }
  m.dth = QVSCreateDthResMgr(i.ubec_dither, i.ubec_vinfo, colours, c->cb->Memcmp, c->res, c->mem);
  if (m.dth == nullptr) return kReadDither;
  m.dth_no = a.dth_no + 1;
  return 0;
}

// Runs a release once per distinct pointer of the two modes.
template <class T, class Del>
void ReleaseOnce(T* a, T* b, Del del, uint32_t* first) {
  // Keeps the first nonzero code while the remaining releases still run.
  auto keep = [first](uint32_t rc) {
    if (*first == 0) *first = rc;
  };
  if (a != nullptr) keep(del(a));
  if (b != nullptr && b != a) keep(del(b));
}

}  // namespace

// The controller stores the callback table by pointer, so that table must outlive it. It takes
// over the resource manager, which is therefore released here if the controller itself cannot be
// allocated.
QvsReadController* QVSCreateResReadController(const _QVS_CALLBACK_FUNC* cb, MgrMemMgr* mem,
                                              const RscDecoder* decoder) {
  if (cb == nullptr || mem == nullptr) return nullptr;
  RscResMgr* res = Rsc_CreateResMgr(cb->GetResource, cb->FreeResource, cb->context, cb->Memcpy, mem, decoder);
  if (res == nullptr) {
    ErrorInfo<B>::Set(B::kDetailReadController);
    return nullptr;
  }
  auto* c = static_cast<QvsReadController*>(Mgr_AllocMem(mem, sizeof(QvsReadController)));
  if (c == nullptr) {
    QVSDeleteResMgr(res);
    return nullptr;
  }
  c->res = res;
  c->cb = cb;
  c->mem = mem;
  // Marks that no dither set has been read yet; QVSGetDitherNoTbl gives the same -1 for a missing
  // mode.
  for (QvsReadMode& m : c->mode) m.dth_no = -1;
  return c;
}

// Passes no result record, so the search serves purely as a count. QVSFindPrintMode needs it to
// tell no match from an ambiguous one.
uint32_t QVSCountMatchedMode(const RscIndexParser* index, int32_t colorFlag, int32_t media, int32_t intent,
                             int32_t subType, int32_t halftone, int32_t hRes, int32_t vRes, int32_t outBit) {
  return Rsc_SearchPrintMode(index, colorFlag, media, intent, subType, halftone, hRes, vRes, outBit, 1, nullptr);
}

QvsIndexInfo* QVSCreateIndexInfo(const RscIndexParser* index, const _QVS_HALFTONE_INFO* key, uint32_t n,
                                 MgrMemMgr* mem, const _QVS_CALLBACK_FUNC* cb) {
  if (index == nullptr || key == nullptr || mem == nullptr || cb == nullptr || cb->Strcpy == nullptr ||
      cb->Atoi == nullptr || n < 1) {
    return nullptr;
  }
  RscIndexFound found{};
  // The number of matches must equal n exactly; fewer or more both give null.
  if (Rsc_SearchPrintMode(index, key->output_type, key->media_type, key->intent_type, key->cm_sub_type,
                          key->ht_type, key->h_resolution, key->v_resolution, key->bit_per_color, n,
                          &found) != n) {
    return nullptr;
  }
  auto* out = static_cast<QvsIndexInfo*>(Mgr_AllocMem(mem, sizeof(QvsIndexInfo)));
  if (out == nullptr) return nullptr;
  // The numbers are the positions of the fields in the matched index record. Position 3 is not
  // read.
  out->cmm_id = Rsc_GetIndexData(&found, cb->Atoi, 1);
  out->ink_id = Rsc_GetIndexData(&found, cb->Atoi, 2);
  out->sml_id = Rsc_GetIndexData(&found, cb->Atoi, 4);
  out->sml2_id = Rsc_GetIndexData(&found, cb->Atoi, 5);
  out->ubec_dither = Rsc_GetIndexData(&found, cb->Atoi, 6);
  out->ubec_vinfo = Rsc_GetIndexData(&found, cb->Atoi, 7);
  Rsc_GetIndexString(&found, 8, out->ink_set, cb->Strcpy);
  Rsc_GetIndexString(&found, 9, out->micro, cb->Strcpy);
  out->black_ink_code = Rsc_GetIndexData(&found, cb->Atoi, 10);
  out->dbl_gamma0 = Rsc_GetIndexData(&found, cb->Atoi, 11);
  out->dbl_gamma255 = Rsc_GetIndexData(&found, cb->Atoi, 12);
  return out;
}

uint32_t QVSDeleteIndexInfo(QvsIndexInfo* info, MgrMemMgr* mem) {
  return info == nullptr ? kIndexInfoNull : Mgr_FreeMem(mem, info);
}

// Parses the index and then resolves up to two intents, each of which must match exactly one print
// mode. The controller keeps the parsed index even when a later step fails, so deleting the
// controller releases it.
uint32_t QVSFindPrintMode(QvsReadController* c, const _QVS_HALFTONE_INFO* ht, const int32_t mdfIntent[2]) {
  if (c == nullptr) return kFindNoController;
  uint32_t size = 0;
  const uint8_t* text = Rsc_GetResource(c->res, 0, Type(ResKind::Index), &size);
  if (text == nullptr) return kFindNoIndex;
  // A generation may bring its own index parser; without one the common parser is used.
  const auto parse = c->generation != nullptr ? c->generation->create_index : &Rsc_CreateIndexResParser<B>;
  c->index = parse(reinterpret_cast<const char*>(text), size, c->mem, c->cb);
  if (c->index == nullptr) return kFindBadIndex;
  if (ht == nullptr || mdfIntent == nullptr || c->mem == nullptr) return kFindArgs;
  c->mode_num = 0;
  for (int k = 0; k < kQvsIntents; ++k) {
    _QVS_HALFTONE_INFO key = *ht;
    key.intent_type = mdfIntent[k];
    // An intent of -1 ends the list, and a second intent equal to the job's own adds no mode. With
    // a job intent of 1, the pair {1, 1} gives one mode and {1, 2} gives two. If the first entry
    // is -1, the call returns 0 with no mode, and QVSReadAllResource then reports kReadNoMode.
    if (key.intent_type == -1 || (k == 1 && key.intent_type == ht->intent_type)) break;
    const uint32_t matches = QVSCountMatchedMode(c->index, key.output_type, key.media_type, key.intent_type,
                                                 key.cm_sub_type, key.ht_type, key.h_resolution, key.v_resolution,
                                                 key.bit_per_color);
    if (matches == 0) {
      // The minor number tells which intent had no match: 51 for the first, 53 for the second.
      Detail(kMajorSearch, k == 0 ? 51 : 53);
      return kFindNone;
    }
    if (matches > 1) {
      Detail(kMajorSearch, 52);
      return kFindSeveral;
    }
    c->mode[k].info = QVSCreateIndexInfo(c->index, &key, 1, c->mem, c->cb);
    if (c->mode[k].info == nullptr) return kFindInfo;
    // Raised only once the record exists, so each mode counted here has its index information.
    c->mode_num = k + 1;
  }
  return 0;
}

// Needs the modes that QVSFindPrintMode found. The first mode is read completely before the
// second, because the second compares its numbers with the first and borrows its parsers.
uint32_t QVSReadAllResource(QvsReadController* c, const CgrClrMgr* colours) {
  if (c == nullptr || colours == nullptr || c->cb == nullptr) return kReadArgs;
  if (c->mode_num < 1) return kReadNoMode;
  if (c->mode[0].info == nullptr) return kReadNoInfo;
  uint32_t rc = ReadFirstMode(c, colours);
  if (rc != 0) return rc;
  if (c->mode_num > 1) {
    if (c->mode[1].info == nullptr) return kReadNoInfo;
    rc = ReadSecondMode(c, colours);
    if (rc != 0) return rc;
  }
  uint32_t size = 0;
  const uint8_t* cfg = Rsc_GetResource(c->res, kQvsConfigId, Type(ResKind::Config), &size);
  // The configuration is optional: a missing resource is accepted, but one that is there and does
  // not parse fails the read. It is held once for both modes.
  if (cfg != nullptr) {
    c->cfg = Rsc_CreateCfgResParser<B>(cfg, size, c->cb->Memcmp, c->mem);
    if (c->cfg == nullptr) return kReadConfig;
  }
  return 0;
}

// Releases what the controller holds, also after a partial read, since null members are skipped. A
// failing release does not stop the others, and the first nonzero code is returned.
uint32_t QVSDeleteResReadController(QvsReadController* c) {
  if (c == nullptr) return kDeleteNull;
  MgrMemMgr* mem = c->mem;
  uint32_t first = 0;
  auto keep = [&first](uint32_t rc) {
    if (first == 0) first = rc;
  };
  if (c->res != nullptr) keep(QVSDeleteResMgr(c->res));
  if (c->index != nullptr) keep(Rsc_DeleteIndexResParser<B>(c->index, mem));
  QvsReadMode& a = c->mode[0];
  QvsReadMode& b = c->mode[1];
  ReleaseOnce(a.info, b.info, [mem](QvsIndexInfo* p) { return QVSDeleteIndexInfo(p, mem); }, &first);
  ReleaseOnce(a.lut, b.lut, [mem](RscLutParser* p) { return QVSDeleteLutResParser(p, mem); }, &first);
  auto sml = [mem](RscSmlParser* p) { return Rsc_DeleteSmlResParser<B>(p, mem); };
  // A parser may serve both kinds of both modes; release each pointer once.
  RscSmlParser* smls[4] = {a.sml[0], a.sml[1], b.sml[0], b.sml[1]};
  // With the pointers {A, B, A, null}, A and B are released, the third entry is recognised as seen
  // and the last is skipped.
  for (int i = 0; i < 4; ++i) {
    bool seen = smls[i] == nullptr;
    for (int j = 0; j < i && !seen; ++j) seen = smls[j] == smls[i];
    if (!seen) keep(sml(smls[i]));
  }
  ReleaseOnce(a.rate, b.rate, [mem](RscRateParser* p) { return Rsc_DeleteRateResParser<B>(p, mem); }, &first);
  ReleaseOnce(a.dth, b.dth, [mem](QvsDthResMgr* p) { return QVSDeleteDthResMgr(p, mem); }, &first);
  if (c->cfg != nullptr) keep(QVSDeleteCfgResParser(c->cfg, mem));
  // The controller goes last, because the steps above still read their pointers from it.
  keep(Mgr_FreeMem(mem, c));
  return first;
}

// Gives 1 for the types 1 and 2, 0 for the other listed types, and -1 for a type not in the table.
// The row of -1 only marks the end.
int32_t QVSCheckSwitchResource(int32_t type) {
  // {type, may differ between the two intents' print modes}
  static constexpr int32_t kTable[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {-1, 0}};
  for (const auto& row : kTable) {
    if (row[0] == -1) break;
    if (row[0] == type) return row[1];
  }
  return -1;
}

uint32_t QVSDeleteCfgResParser(RscCfgParser* p, MgrMemMgr* mem) {
  return p == nullptr ? kCfgNull : Mgr_FreeMem(mem, p);
}

uint32_t QVSDeleteResMgr(RscResMgr* res) { return Rsc_DeleteResMgr<B>(res); }

int32_t QVSGetIntentNum(const QvsReadController* c) { return c == nullptr ? 0 : c->mode_num; }
RscLutParser* QVSGetLutParser(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return m == nullptr ? nullptr : m->lut;
}
RscSmlParser* QVSGetSmlParser(const QvsReadController* c, int32_t k, int32_t kind) {
  const QvsReadMode* m = Mode(c, k);
  return (m == nullptr || kind < 0 || kind > 1) ? nullptr : m->sml[kind];
}
RscRateParser* QVSGetRateParser(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return m == nullptr ? nullptr : m->rate;
}
QvsDthResMgr* QVSGetDthResMgr(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return m == nullptr ? nullptr : m->dth;
}
// The index serves only as a validity check, as both modes share the one configuration.
RscCfgParser* QVSGetCfgRateParser(const QvsReadController* c, int32_t k) {
  return Mode(c, k) == nullptr ? nullptr : c->cfg;
}
const char* QVSGetInkSetStr(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return (m == nullptr || m->info == nullptr) ? nullptr : m->info->ink_set;
}
const char* QVSGetMicroStr(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return (m == nullptr || m->info == nullptr) ? nullptr : m->info->micro;
}
// Returns 0 when the mode is missing, which a caller cannot tell from a stored 0.
int32_t QVSGetDblGamma0(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return (m == nullptr || m->info == nullptr) ? 0 : static_cast<int32_t>(m->info->dbl_gamma0);
}
int32_t QVSGetDblGamma255(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return (m == nullptr || m->info == nullptr) ? 0 : static_cast<int32_t>(m->info->dbl_gamma255);
}
int32_t QVSGetDitherNoTbl(const QvsReadController* c, int32_t k) {
  const QvsReadMode* m = Mode(c, k);
  return m == nullptr ? -1 : m->dth_no;
}
// Reads the first mode only, so a second intent has no influence on the result.
int32_t QVSGetBlackInkCode(const QvsReadController* c) {
  const QvsReadMode* m = Mode(c, 0);
  return (m == nullptr || m->info == nullptr) ? -1 : static_cast<int32_t>(m->info->black_ink_code);
}

// Reads a header of four bytes, with the colour count in byte 0 and the entry count at offset 2,
// followed by one byte per colour and entry. Six colours with 256 entries need 4 + 1536 = 1540
// bytes. The result points into the caller's table, which must stay alive as long as it is used; a
// rejected table gives an empty result.
QvsUserLut QVSCreateUserLutParser(const uint8_t* table, uint32_t size) {
  const RscBytes r{table, size};
  if (table == nullptr || !r.Has(0, 4)) return {};
  const uint32_t colours = r.U8(0), entries = r.U16(2);
  if (colours == 0 || colours > static_cast<uint32_t>(kQvsColors)) return {};
  if (entries == 0 || entries > 256) {
    Detail(kMajorUserLut, 51);
    return {};
  }
  if (!r.Has(4, uint64_t{colours} * entries)) return {};
  return {colours, entries, table + 4};
}

// Widens one entry to 32-bit values and returns how many were written, or 0 if there is no such
// entry. The output must have room for color_num values. With six colours, entry 2 starts at byte
// 12.
uint32_t QVSGetUserLutData(const QvsUserLut* p, int32_t e, uint32_t* out) {
  if (p == nullptr || out == nullptr || p->entries == nullptr || e < 0 || static_cast<uint32_t>(e) >= p->entry_num) {
    return 0;
  }
  const uint8_t* at = p->entries + static_cast<uint32_t>(e) * p->color_num;
  for (uint32_t k = 0; k < p->color_num; ++k) out[k] = at[k];
  return p->color_num;
}

// Checks the fixed header fields, the stated size and the curve directory before accepting the
// table. The result keeps a pointer to the caller's bytes and the number of curves. A null table
// gives an empty result without storing a detail, while the other refusals store one.
DcsClbTblParser QVSCreateClbTblParser(const uint8_t* table, uint32_t size) {
  const RscBytes r{table, size};
  auto fail = [](uint32_t minor) {
    Detail(kMajorCalib, minor);
    return DcsClbTblParser{nullptr, 0};
  };
  if (table == nullptr) return {nullptr, 0};
  if (!r.Has(0, 28)) return fail(55);
  if (r.U16(8) != 400) return fail(51);
  if (r.U32(16) != 256) return fail(52);
  if (r.U32(20) != 12) return fail(53);
  const uint32_t n = r.U32(24);
  // Limiting n first keeps the size calculation below from overflowing and bounds the directory
  // loop.
  if (n < 1 || n > 12) return fail(54);
  // The minimum is 128 bytes plus 512 per curve, so 12 curves need 6272. The last directory entry
  // then starts at 32 + 8 * 11 = 120, which keeps the directory reads within those 128 bytes.
  const uint32_t total = r.U32(0);
  // The stated size must cover the curves, and the bytes held must cover it.
  if (total < 512 * n + 128 || total > size) return fail(55);
  // Every curve the directory names lies inside the table.
  for (uint32_t i = 0; i < n; ++i) {
    // Checked against the stated size, not the bytes held, so a curve lying behind the stated end
    // is refused even if the buffer is longer.
    if (!RscBytes{table, total}.Has(r.U32(32 + 8 * i), 512)) return fail(55);
  }
  return {table, n};
}

}  // namespace zr::hte
