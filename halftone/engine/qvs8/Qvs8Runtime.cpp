/*
 * Keeps the per-job runtime state for dithering and for dot rates (SML), and answers per-line and
 * per-colour queries from it. For dithering, a list of switch lines divides the page into areas,
 * and a line number is turned into an area before the manager's dither data is fetched. For SML,
 * QVSSetSmlData must first attach a manager and size the buffers. QVSGetRnrzSmlTable then builds a
 * record in stages: correction, level scaling, LUT merge or 16-bit spread, and dot split. Finished
 * records are kept by kind and level, with -1 meaning that nothing usable is held.
 */
#include "halftone/engine/qvs8/Qvs8Runtime.h"

#include <algorithm>
#include <cstring>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/XmtpSml.h"
#include "halftone/engine/SmlData.h"
#include "halftone/engine/qvs8/Qvs8Ubec.h"

namespace zr::hte {

namespace {

// Records the detail and returns false, so a check can refuse in a single return statement.
bool Refuse(uint32_t detail) {
  ErrorInfo<Q8Build>::Set(detail);
  return false;
}

// The positions of a switch list against the dither's areas.
bool PositionsOk(const QvsRuntimeDither* r, const int32_t* list) {
  // list[0] is the count and the positions follow from list[1], so in the loop below list[i] is
  // the position before list[1 + i]. Equal neighbours pass; negative or falling ones are refused.
  const int32_t n = list[0];
  if (n < 0) return Refuse(kQvsSwitchOrder);
  const int32_t areas = QVSGetRASTEL2DthAreaNum(r->mgr);
  // n switches make n + 1 areas, so with 3 areas at most 2 switches are accepted. With one area or
  // fewer the count is not limited here.
  if (areas > 1 && n >= areas) return Refuse(kQvsSwitchAreas);
  for (int32_t i = 0; i < n; ++i) {
    if (list[1 + i] < 0 || (i > 0 && list[1 + i] < list[i])) return Refuse(kQvsSwitchOrder);
  }
  return true;
}

}  // namespace

QvsRuntimeDither* QVSCreateRuntimeDither(MgrMemMgr* mem) {
  return static_cast<QvsRuntimeDither*>(Mgr_AllocMem(mem, sizeof(QvsRuntimeDither)));
}

// Returns 0 on success and 1 on failure, the reverse of the two switch functions below. The
// pointer is stored as given, so the manager must outlive its use through r. Set it before
// creating or resetting switch info, because checking a list reads the area count from it.
uint32_t QVSSetDthMgr(QvsRuntimeDither* r, const QvsDthDataMgr* mgr) {
  if (r == nullptr) return 1;
  r->mgr = mgr;
  return 0;
}

// Returns 1 on success and 0 on failure. A null list means no switching: it succeeds and leaves
// r->swc as it was.
uint32_t QVSCreatDthSwitchInfo(QvsRuntimeDither* r, const int32_t* list, MgrMemMgr* mem) {
  if (r == nullptr) return 0;
  if (list == nullptr) return 1;
  if (!PositionsOk(r, list)) return 0;
  auto* s = static_cast<QvsSwitchInfo*>(Mgr_AllocMem(mem, sizeof(QvsSwitchInfo)));
  if (s == nullptr) return 0;
  s->count = list[0];
  if (s->count > 0) {
    s->pos = static_cast<int32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(s->count) * 4));
    if (s->pos == nullptr) return 0;
    std::memcpy(s->pos, list + 1, static_cast<size_t>(s->count) * 4);
  }
  // Attached only once the record is complete, so a failed allocation leaves the previous switch
  // info in place.
  r->swc = s;
  return 1;
}

// Moves the switch lines without allocating. The new list must have the same count as the stored
// one, since the position buffer was sized for that count. No list and no stored info together
// count as success; just one of them missing is a failure.
uint32_t QVSResetDthSwitchInfo(QvsRuntimeDither* r, const int32_t* list) {
  if (r == nullptr) return 0;
  if (list == nullptr && r->swc == nullptr) return 1;
  if (list == nullptr || r->swc == nullptr) return 0;
  if (list[0] != r->swc->count) {
    Refuse(kQvsSwitchCount);
    return 0;
  }
  if (!PositionsOk(r, list)) return 0;
  if (r->swc->count > 0) std::memcpy(r->swc->pos, list + 1, static_cast<size_t>(r->swc->count) * 4);
  return 1;
}

int32_t QVSDitherAreaOfLine(const QvsRuntimeDither* r, int32_t line) {
  if (r == nullptr || r->swc == nullptr) return 0;
  int32_t area = 0;
  while (area < r->swc->count && r->swc->pos[area] <= line) ++area;
  return area;
}

const QvsDthData* QVSGetDthDataSingleInfo(const QvsRuntimeDither* r, int32_t line, int32_t order) {
  return r == nullptr ? nullptr
                      : QVSGetRASTEL2DthDataMgrDthSingleInfo(r->mgr, QVSDitherAreaOfLine(r, line), order);
}

const int32_t* QVSGetDthOffDataSingleInfo(const QvsRuntimeDither* r, int32_t line, int32_t order) {
  return r == nullptr ? nullptr
                      : QVSGetRASTEL2DthDataMgrDthOffSingleInfo(r->mgr, QVSDitherAreaOfLine(r, line), order);
}

// Builds the corrected rates of one colour into out, returning 0 on success. For each level it
// finds where the selected table's value lies in the base table, then reads the source rates at
// that position. The caller must have set out's grad_num and dot_num to the source's and supplied
// its rate buffer.
uint32_t QVSGetSDMSmlTable(const QvsSmlDataMgr* m, QvsSmlColor* out, uint32_t code) {
  if (m == nullptr || m->correct == nullptr || m->sml == nullptr || out == nullptr || out->rate == nullptr) return 1;
  const QvsSmlCorrect* c = m->correct;
  const uint32_t i = Cgr_GetOutputColorOrder(c->colours, code);
  if (i >= static_cast<uint32_t>(kQvsColors)) return 1;
  const QvsSmlColor& src = m->sml->color[i];
  const uint32_t sel = c->current[i];
  const uint32_t* base = c->table[i][0];
  // Selections 2 and 3 pick tables 1 and 2, as table 0 is the base. Any other selection leaves cur
  // null and the call fails below.
  const uint32_t* cur = (sel == 2 || sel == 3) ? c->table[i][sel - 1] : nullptr;
  const uint32_t g = c->grad_num;
  if (base == nullptr || cur == nullptr || src.rate == nullptr || src.grad_num != g || out->grad_num != g ||
      out->dot_num != src.dot_num) {
    return 1;
  }
  // One column of rates at a time as a level table of its own.
  constexpr uint32_t kMaxGrads = 1024;
  // The two arrays below have a fixed size, so a larger level count has to be refused before they
  // are filled.
  if (g > kMaxGrads) return 1;
  uint32_t column[kMaxGrads];
  uint32_t pos[kMaxGrads];
  int32_t hint = 0;
  for (uint32_t v = 0; v < g; ++v) {
    // pos is a fixed-point index into the base table. Shifting out its fraction bits gives the
    // whole entry, which is handed to the next search as its hint.
    pos[v] = Dcss_GetSmlIndex(base, g, cur[v], hint);
    hint = static_cast<int32_t>(pos[v] >> Dcs_GetSmlUnderDecimalBit(g));
  }
  for (uint32_t k = 0; k < src.dot_num; ++k) {
    // Rates are stored level by level with dot_num values each, so a single dot's rates lie
    // dot_num apart. They are gathered here because the interpolation takes a contiguous table.
    for (uint32_t v = 0; v < g; ++v) column[v] = src.rate[v * src.dot_num + k];
    for (uint32_t v = 0; v < g; ++v) {
      const uint32_t r = Dcss_Interpolation(column, g, pos[v]);
      out->rate[v * src.dot_num + k] = r > kQvsSmlMaxValue ? kQvsSmlMaxValue : r;
    }
  }
  return 0;
}

// Kinds 0 and 1 are valid keys, so the three key arrays must start at -1; a zero would look like a
// finished record of kind 0.
QvsRuntimeSml* QVSCreateRuntimeSml(MgrMemMgr* mem) {
  auto* r = static_cast<QvsRuntimeSml*>(Mgr_AllocMem(mem, sizeof(QvsRuntimeSml)));
  if (r == nullptr) return nullptr;
  for (auto& row : r->cached_kind) {
    for (int32_t& k : row) k = -1;
  }
  for (auto& row : r->corrected_kind) {
    for (int32_t& k : row) k = -1;
  }
  for (auto& row : r->second_kind) {
    for (int32_t& k : row) k = -1;
  }
  return r;
}

// The correction counts as having content when at least one word of brs is non-null; a null brs
// counts as empty.
uint32_t QVSSetBrsRuntimeSml(QvsRuntimeSml* r, const _QVS_BRS_FUNC* brs) {
  bool content = false;
  if (brs != nullptr)
    for (const void* w : brs->word) content = content || w != nullptr;
  return r == nullptr ? 1 : R2s_ResetBrsRuntime(&r->brs, content);
}

uint32_t QVSBrsGetCorrection(const QvsRuntimeSml* r) { return r == nullptr ? 1 : R2s_BrsRuntimeOn(&r->brs); }

uint32_t QVSPrepareEveryLineSml(QvsRuntimeSml* r, int32_t intent, int32_t kind) {
  if (r == nullptr || intent < 0 || intent >= kQvsIntents || kind < 0 || kind > 1) return 1;
  return QVSPrepareEveryLineCorrection(r->mgr[intent][kind]);
}

// Succeeds without doing anything while the correction is off. Otherwise the curve chosen for code
// and key is applied to the manager of this intent and kind, so that manager must already be set.
uint32_t QVSCorrectBrs(QvsRuntimeSml* r, uint32_t code, int32_t key, int32_t intent, int32_t kind) {
  if (r == nullptr) return 1;
  if (r->brs.on == 0) return 0;
  if (intent < 0 || intent >= kQvsIntents || kind < 0 || kind > 1) return 1;
  const uint32_t* curve = R2s_SelectBrsCurve(&r->brs, code, key);
  return curve == nullptr ? 1 : QVSExecBrs(r->mgr[intent][kind], curve, code);
}

// Attaches a manager and makes room for every halftone colour's records. element 1 keeps the
// source's level count; element 2 needs space for the 16-bit spread and a second record. Runtime
// arrays are indexed by halftone index h, the manager's by output order. Returns 0 on success.
uint32_t QVSSetSmlData(QvsRuntimeSml* r, const QvsSmlDataMgr* mgr, int32_t intent, int32_t kind,
                       uint32_t ditherMode, const CgrClrMgr* colours, MgrMemMgr* mem, uint32_t element) {
  if (r == nullptr || mgr == nullptr || mgr->sml == nullptr || intent < 0 || intent >= kQvsIntents || kind < 0 ||
      kind > 1 || (element != 1 && element != 2)) {
    return 1;
  }
  r->mgr[intent][kind] = mgr;
  r->element = element;
  const uint32_t n = Cgr_GetHalftoneColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kQvsColors)) return 1;
  for (uint32_t h = 0; h < n; ++h) {
    const uint32_t order = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(h));
    if (order >= static_cast<uint32_t>(kQvsColors)) return 1;
    const QvsSmlColor& src = mgr->sml->color[order];
    QvsSmlColor& dst = r->slot[intent][h];
    const uint32_t bytes = src.grad_num * src.dot_num * 4;
    if (src.rate == nullptr) return 1;
    // 16-bit ink amounts (16-bit ink planes, plain or XMTP): the prepared
    // record holds a rate row for every amount, spread from 256 levels. 8-bit
    // direct XMTP planes read the 256 levels as plain ones do.
    const bool spread = element == 2;
    const bool xmtpSpread = ditherMode == 6 && spread;
    if (spread && !xmtpSpread && (src.grad_num != 256 || src.dot_num > static_cast<uint32_t>(kSmlDots)))
      return 1;
    // The buffer is sized for the final form although only the source rows are copied now. Without
    // the spread, 256 levels of 3 dots take 256 * 3 * 4 = 3072 bytes.
    const uint32_t room = spread ? kQvsXmtpLevels16 * src.dot_num * 4 : bytes;
    if (xmtpSpread && (mgr->xmtp == nullptr || mgr->xmtp->color[order].rate == nullptr)) return 1;
    if (dst.rate == nullptr || Mgr_GetMemSize(mem, dst.rate) < room) {
      dst.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, room));
      if (dst.rate == nullptr) return 1;
    }
    // The struct assignment below also copies src.rate, so the record's own buffer pointer is
    // saved and put back. Otherwise later writes would go into the manager's rates.
    uint32_t* rate = dst.rate;
    dst = src;
    dst.rate = rate;
    std::memcpy(dst.rate, src.rate, bytes);
    // The buffers or the manager may have changed, so both prepared records lose their keys and
    // the next request rebuilds them.
    r->cached_kind[intent][h] = -1;
    r->second_kind[intent][h] = -1;
    if (element == 2) {
      QvsSmlColor& two = r->second[intent][h];
      if (two.rate == nullptr || Mgr_GetMemSize(mem, two.rate) < room) {
        two.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, room));
        if (two.rate == nullptr) return 1;
      }
    }
    // The corrected rates stay at the source's level count even with 16-bit amounts, because the
    // spread comes after correction and scaling. Hence bytes and not room.
    QvsSmlColor& base = r->corrected[intent][h];
    if (base.rate == nullptr || Mgr_GetMemSize(mem, base.rate) < bytes) {
      base.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, bytes));
      if (base.rate == nullptr) return 1;
    }
    r->corrected_kind[intent][h] = -1;
  }
  return 0;
}

// Re-reads the rates of s through one ink's column of the LUT. An entry holds a level in its high
// byte and a fraction in its low byte: 0x4080 blends rows 64 and 65 with fraction 128. From the
// last row on, that row is taken unblended, as there is no next one.
uint32_t QVSMergeLutInSml(const QvsSmlDataMgr* mgr, QvsSmlColor* s, const XMTPLutInfo* lut, uint32_t order,
                          uint32_t inks, uint32_t column) {
  if (mgr == nullptr || s == nullptr || lut == nullptr || s->rate == nullptr || mgr->xmtp == nullptr || order >= static_cast<uint32_t>(kQvsColors) || column >= inks || lut->lut == nullptr)
    return 1;
  // The manager's XMTP record serves as scratch space. Writing straight into s would overwrite
  // rows that later levels still have to read.
  QvsSmlColor& d = mgr->xmtp->color[order];
  const uint32_t g = s->grad_num, m = s->dot_num;
  if (g < 2 || m == 0 || lut->gridNum < g || d.rate == nullptr || uint64_t{d.grad_num} < g || d.dot_num != m) return 1;
  for (uint32_t level = 0; level < g; ++level) {
    const uint32_t e = lut->lut[uint64_t{level} * inks + column], at = (e >> 8) & 255, f = e & 255;
    for (uint32_t k = 0; k < m; ++k) {
      const auto a = static_cast<int32_t>(s->rate[std::min(at, g - 1) * m + k]);
      const auto b = at >= g - 1 ? a : static_cast<int32_t>(s->rate[(at + 1) * m + k]);
      d.rate[level * m + k] = static_cast<uint32_t>(at >= g - 1 ? a : Dcs_XmtpBlend(a, b, static_cast<int32_t>(f)));
    }
  }
  std::memcpy(s->rate, d.rate, size_t{g} * m * 4);
  return 0;
}

namespace {

// Every rate of a record scaled to a level below full: the same at every entry.
void ScaleRates(uint32_t* out, const uint32_t* in, uint32_t count, uint32_t level) {
  for (uint32_t i = 0; i < count; ++i) out[i] = in[i] * level / 255;
}

}  // namespace

// Returns the finished record for a colour, kind and level, or null on failure. The result points
// into r and is not the caller's to free. With element 2 a rebuild goes to the record not handed
// out last, so the previous result survives one further request; with element 1 the single record
// is overwritten.
const QvsSmlColor* QVSGetRnrzSmlTable(QvsRuntimeSml* r, uint32_t code, int32_t intent, int32_t kind, uint32_t level,
                                      uint32_t ditherMode, const CgrClrMgr* colours, const XMTPLutInfo* xmtpLut) {
  if (r == nullptr || intent < 0 || intent >= kQvsIntents || kind < 0 || kind > 1 || level > 255 ||
      (ditherMode == 4 && xmtpLut == nullptr)) {
    return nullptr;
  }
  const uint32_t h = Cgr_GetHalftoneColorOrder(colours, code);
  const QvsSmlDataMgr* mgr = r->mgr[intent][kind];
  if (h >= static_cast<uint32_t>(kQvsColors) || mgr == nullptr || mgr->sml == nullptr) return nullptr;
  // One prepared record, or two with 16-bit amounts; a new request fills the
  // one the last request did not get.
  const int records = r->element == 2 ? 2 : 1;
  QvsSmlColor* recs[2] = {&r->slot[intent][h], &r->second[intent][h]};
  int32_t* kinds[2] = {&r->cached_kind[intent][h], &r->second_kind[intent][h]};
  uint32_t* levels[2] = {&r->cached_level[intent][h], &r->second_level[intent][h]};
  uint8_t& last = r->last[intent][h];
  // While the brs correction is on, kept records are not looked up and each request is built
  // afresh.
  for (int i = 0; i < records && r->brs.on == 0; ++i) {
    if (*kinds[i] == kind && *levels[i] == level) {
      last = static_cast<uint8_t>(i);
      return recs[i];
    }
  }
  // The second record is chosen when the first was handed out last and still holds a result; in
  // all other cases the first is filled.
  const int use = records == 2 && last == 0 && *kinds[0] != -1 ? 1 : 0;
  if (r->brs.on != 0) *kinds[1 - use] = -1;
  *kinds[use] = -1;  // a failure below leaves no record behind a key
  QvsSmlColor& s = *recs[use];
  if (s.rate == nullptr) return nullptr;
  const uint32_t order = Cgr_GetOutputColorOrder(colours, code);
  if (order >= static_cast<uint32_t>(kQvsColors)) return nullptr;
  // Dot kinds and weights as the manager holds them, then the corrected rates
  // (kept while the kind stays), then the level.
  const QvsSmlColor& src = mgr->sml->color[order];
  QvsSmlColor& base = r->corrected[intent][h];
  if (base.rate == nullptr) return nullptr;
  // Correction does not depend on the level, so a change of level alone reuses these rates and
  // repeats only the later stages.
  if (r->brs.on != 0 || r->corrected_kind[intent][h] != kind) {
    uint32_t* rate = base.rate;
    // Copies the source's level and dot counts, which QVSGetSDMSmlTable requires to match, while
    // keeping the buffer owned by the runtime.
    base = src;
    base.rate = rate;
    r->corrected_kind[intent][h] = -1;
    if (QVSGetSDMSmlTable(mgr, &base, code) != 0) return nullptr;
    r->corrected_kind[intent][h] = kind;
  }
  // Same pointer exchange as above: s takes over base's description but keeps its own, possibly
  // larger, buffer.
  uint32_t* rate = s.rate;
  s = base;
  s.rate = rate;
  const uint32_t count = s.grad_num * s.dot_num;
  if (level == 255) {
    std::memcpy(s.rate, base.rate, size_t{count} * 4);
  } else {
    ScaleRates(s.rate, base.rate, count, level);
  }
  if (ditherMode == 4 && QVSMergeLutInSml(mgr, &s, xmtpLut, order, Cgr_GetLutColorNum(colours),
                                           Cgr_GetLutColorOrder(colours, code & 0xFF)) != 0)
    return nullptr;
  if (ditherMode == 6 && r->element == 2) {
    // The level-scaled rates spread over the 16-bit amounts in the
    // manager's XMTP record, then copied here with its zero top row.
    const QvsSmlColor& x = mgr->xmtp->color[order];
    if (QVSExpandXMTPDrtSml(mgr, &s, order) != 0 || x.dot_num != s.dot_num) return nullptr;
    std::memcpy(s.rate, x.rate, size_t{kQvsXmtpLevels16} * s.dot_num * 4);
    s.grad_num = kQvsXmtpLevels16;
  } else if (r->element == 2) {
    // 16-bit ink amounts index the rates directly: the engine core's spread
    // to 65536 levels, from a copy of the 256 level-scaled rows.
    if (s.grad_num != 256 || s.dot_num == 0 || s.dot_num > static_cast<uint32_t>(kSmlDots)) return nullptr;
    // s.rate is the destination of the spread, so its source rows have to be moved to a separate
    // buffer first.
    std::memcpy(r->spread_from, s.rate, size_t{256} * s.dot_num * 4);
    SmlColorData from{}, to{};
    from.gradNum = 256;
    from.dotNum = s.dot_num;
    from.rate = r->spread_from;
    to.gradNum = kQvsXmtpLevels16;
    to.rate = s.rate;
    if (Dcs_ExpandSml(&to, &from) != 0) return nullptr;
    s.grad_num = kQvsXmtpLevels16;
  }
  if (s.dot_num == 3 || s.dot_num == 5) QVSAddRateSmlDataEveryColor(&s);
  // Comes last because it must work on the final rates and level count. The key is still -1 at
  // this point, so a failure cannot leave a half-built record to be found later.
  if (QVSSplitRASTEL2SmlDataEveryColor(&s, Cgr_IsV6UpperColor(colours, code) == 1 ? 1 : 0) != 0) return nullptr;
  *kinds[use] = kind;
  *levels[use] = level;
  last = static_cast<uint8_t>(use);
  return &s;
}

// Gives the manager's own record, without the correction, level scaling or spread applied in
// QVSGetRnrzSmlTable. It belongs to the manager and stays tied to its lifetime.
const QvsSmlColor* QVSGetRnrzOrgSmlTable(const QvsRuntimeSml* r, uint32_t code, int32_t intent, int32_t kind,
                                         const CgrClrMgr* colours) {
  if (r == nullptr || intent < 0 || intent >= kQvsIntents || kind < 0 || kind > 1) return nullptr;
  const QvsSmlDataMgr* mgr = r->mgr[intent][kind];
  const uint32_t order = Cgr_GetOutputColorOrder(colours, code);
  if (mgr == nullptr || mgr->sml == nullptr || order >= static_cast<uint32_t>(kQvsColors)) return nullptr;
  return &mgr->sml->color[order];
}

}  // namespace zr::hte
