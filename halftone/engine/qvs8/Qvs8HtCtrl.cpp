/*
 * Assembles the halftoning of a job and runs it band by band. Creation makes the colour converter,
 * the binarizer, the intermediate ink buffer and the random numbers; resource data are attached
 * next, then hybrid error diffusion where the halftone type needs it, and each page is started
 * before its bands. A band of one or two lines goes through Convert, which writes ink amounts into
 * the intermediate data, and then through QVSBinarizeEveryColor, which turns them into dots per
 * colour, line and head. Both stages share the intermediate data and the random numbers, so a
 * controller handles one band at a time. Processing steps report success as 0.
 */
#include "halftone/engine/qvs8/Qvs8HtCtrl.h"

#include <bit>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/HtController.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/qvs8/Qvs8Job.h"
#include "halftone/hybrid/HybridED.h"

namespace zr::hte {

// The stored dither rows hold 16-bit thresholds two to a word, the first in
// the low half: on a little-endian host that is the core kernels' array.
static_assert(std::endian::native == std::endian::little);

namespace {

// Lets the core modules allocate from the job's memory manager through a memory port. Sizes above
// 32 bits are refused, because the cast would cut a request of 0x100000010 bytes down to 16.
void* AllocFromMgr(void* m, std::size_t bytes) {
  return bytes > 0xFFFFFFFFu ? nullptr : Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(bytes));
}

// Callback of the converter's LUT port; ctx is the resource data that QVSHtc_SetResourceData
// placed there. An intent out of range or without a LUT gives null.
const ColorCvtLutInfo* LutOfIntent(const void* ctx, uint32_t i) {
  const auto* r2 = static_cast<const QvsRastel2Data*>(ctx);
  if (r2 == nullptr || i >= static_cast<uint32_t>(kQvsIntents) || r2->lut[i] == nullptr) return nullptr;
  return r2->lut[i]->color;
}

// Two SML sets can share one line: every colour has the same gradations,
// dot kinds and weights.
uint32_t QVSCheckCoordinationSml(const QvsSmlData* a, const QvsSmlData* b) {
  // Returns 1 for disagreement, and a missing set counts as one. The rates themselves are not
  // compared, only what has to match for the sets to be used side by side.
  if (a == nullptr || b == nullptr) return 1;
  for (int i = 0; i < kQvsColors; ++i) {
    const QvsSmlColor &x = a->color[i], &y = b->color[i];
    if (x.grad_num != y.grad_num || x.dot_num != y.dot_num ||
        std::memcmp(x.weight, y.weight, sizeof(x.weight)) != 0)
      return 1;
  }
  return 0;
}

}  // namespace

// ---- intermediate data ---------------------------------------------------------

IntIntermediateData* QVSCreateIntermediateData(int32_t inks, int32_t width, int32_t element, int32_t intent,
                                               const uint32_t* inkOff, uint32_t clearPos, MgrMemMgr* mem) {
  if (inks < 1 || inks > kQvsColors || width < 1 || (element != 1 && element != 2) || intent < 0 || intent > 1)
    return nullptr;
  // Longer than the number of inks can be; entries past the inks stay 0, and so do all of them
  // when the caller passes no table.
  uint32_t off[32] = {};
  if (inkOff != nullptr) std::memcpy(off, inkOff, sizeof(uint32_t) * static_cast<size_t>(inks));
  const CnvMemoryPort memory{mem, &AllocFromMgr};
  // One line length for both element sizes: the next multiple of 8 above the width.
  return Int_CreateIntermediateDataWithLength(inks, width, Q8Build::IntermLineLength(width, element), element, intent,
                                              off, clearPos, 0, &memory);
}

uint32_t QVSSetReductionMethod(IntIntermediateData* interm, int32_t method) {
  // The range is tested on the signed value, so -1 is refused here instead of turning into a huge
  // unsigned method, and the method already set stays in force.
  if (interm == nullptr || method < 0 || method > 1) return 1;
  return Int_SetReductionMethod(interm, static_cast<uint32_t>(method)) != 0 ? 1 : 0;
}

// ---- binarizers -------------------------------------------------------------------

QvsBnrzEveryColor* QVSCreateBinarizeEveryColor(int32_t htType, int32_t outputType, uint32_t bitPerColor,
                                               uint32_t convertMode, uint32_t element, const CgrClrMgr* colours,
                                               MgrMemMgr* mem) {
  if (colours == nullptr || Brz_CheckHtType(htType) != 0) return nullptr;
  const uint32_t n = Cgr_GetHalftoneColorNum(colours);
  if (n == 0 || n > static_cast<uint32_t>(kQvsColors)) return nullptr;
  auto* b = static_cast<QvsBnrzEveryColor*>(Mgr_AllocMem(mem, sizeof(QvsBnrzEveryColor)));
  if (b == nullptr) return nullptr;
  // The mode chosen here decides a colour's path for the whole job: 1 runs the dither kernel, 2
  // the hybrid error diffusion, and 4 leaves the halftoning to the printer.
  for (uint32_t i = 0; i < n; ++i) b->mode[i] = Brz_GetBinarizeMode(outputType, htType, i);
  b->dither = Bzd_CreateBinarizeDither(convertMode, element, bitPerColor, mem);
  b->dth = QVSCreateRuntimeDither(mem);
  b->sml = QVSCreateRuntimeSml(mem);
  b->shift = Dst_CreateDataShift(nullptr, nullptr, mem);
  b->colours = colours;
  // The low four bits are the output bits per dot, so 34 gives 2, the same as a plain 2.
  b->bits = bitPerColor & 15;
  const uint32_t levels = element == 2 ? kQvsXmtpLevels16 : 256;
  // Scratch tables for KernelRates, one per intent, with three rates per level: 256 x 3 x 4 = 3072
  // bytes for 8-bit ink. They are sized for the element given here, so the binarizer cannot later
  // be used with wider ink.
  for (auto& w : b->wide) w = static_cast<uint32_t*>(Mgr_AllocMem(mem, levels * 3 * sizeof(uint32_t)));
  if (b->dither == nullptr || b->dth == nullptr || b->sml == nullptr || b->shift == nullptr ||
      b->wide[0] == nullptr || b->wide[1] == nullptr)
    return nullptr;
  return b;
}

QvsBrzController* QVSCreateBinarizeController(const _QVS_HALFTONE_INFO* ht, const _QVS_OPTION_INFO* option,
                                              uint32_t convertMode, uint32_t width, uint32_t element,
                                              const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (ht == nullptr || option == nullptr || colours == nullptr) return nullptr;
  const auto bpc = static_cast<uint32_t>(ht->bit_per_color);
  // Depth 34 is refused in the XMTP modes and otherwise needs halftone type 3. Each case sets its
  // own detail, and when both apply the XMTP one is reported.
  if ((convertMode == kQvsCnvModeXmtp || convertMode == kQvsCnvModeDirectXmtp) && bpc == 34) {
    ErrorInfo<Q8Build>::Set(kQvsBrzXmtp34);
    return nullptr;
  }
  if (bpc == 34 && ht->ht_type != 3) {
    ErrorInfo<Q8Build>::Set(kQvsBrzHtType34);
    return nullptr;
  }
  if (bpc != 34 && Brz_CheckHtType(ht->ht_type) != 0) return nullptr;
  // Leaves room for the rounding below, so the padded width stays within the signed 32-bit range.
  if (width > 0x7FFFFFF0u) return nullptr;
  auto* c = static_cast<QvsBrzController*>(Mgr_AllocMem(mem, sizeof(QvsBrzController)));
  if (c == nullptr) return nullptr;
  // Marks the per-colour binarizer; other functions test for this value before they use bzs.
  c->kind = 1;
  c->bzs = QVSCreateBinarizeEveryColor(ht->ht_type, ht->output_type, bpc, convertMode, element, colours, mem);
  if (c->bzs == nullptr) return nullptr;
  c->bits = bpc & 15;
  // Rounded up to a multiple of 8 so that a line fills whole bytes: 1001 pixels become 1008.
  c->pixel_size = (width + 7) & ~7u;
  return c;
}

// Hands the dither data and the SML sets to the runtime objects of the binarizer. The sets are
// indexed by intent and kind, kind 0 for lines printed with one head and kind 1 for lines printed
// with two. Only the set of intent 0 and kind 0 is required.
uint32_t QVSSetBinarizeEveryColorData(QvsBnrzEveryColor* b, const QvsRastel2Data* r2, const CgrClrMgr* colours,
                                      MgrMemMgr* mem) {
  if (b == nullptr || r2 == nullptr || r2->dth[0] == nullptr) return 1;
  if (QVSSetDthMgr(b->dth, r2->dth[0]) != 0) return 1;
  const uint32_t m = Bzd_GetDitherMode(b->dither);
  const QvsSmlDataMgr* k00 = r2->sml[0][0];
  if (k00 == nullptr) return 1;
  // A set that fell back to its partner is the same pointer and passes without a comparison.
  const auto agree = [](const QvsSmlDataMgr* a, const QvsSmlDataMgr* o) {
    return a == o || QVSCheckCoordinationSml(a->sml, o->sml) == 0;
  };
  // Fallbacks for missing sets: the two-head set falls back to the one-head set of its intent, and
  // the one-head set of intent 1 to that of intent 0. With only the first set present, all four
  // entries are that set.
  const QvsSmlDataMgr* k01 = r2->sml[0][1] != nullptr ? r2->sml[0][1] : k00;
  const QvsSmlDataMgr* k10 = r2->sml[1][0] != nullptr ? r2->sml[1][0] : k00;
  const QvsSmlDataMgr* k11 = r2->sml[1][1] != nullptr ? r2->sml[1][1] : k10;
  // Agreement is required between the two kinds of an intent, because the head count can change
  // from line to line and colour to colour. The two intents may differ from each other.
  if (!agree(k00, k01) || !agree(k10, k11)) return 1;
  const QvsSmlDataMgr* set[2][2] = {{k00, k01}, {k10, k11}};
  for (int32_t intent = 0; intent < kQvsIntents; ++intent)
    for (int32_t kind = 0; kind < 2; ++kind)
      if (QVSSetSmlData(b->sml, set[intent][kind], intent, kind, m, colours, mem, b->dither->inkElementSize) != 0)
        return 1;
  return 0;
}

namespace {

// The rate table the kernel of `bits` reads: one rate per level for 1-bit
// output, three for 2-bit (fewer dot kinds padded with zero rates).
const uint32_t* KernelRates(const QvsSmlColor* s, uint32_t bits, uint32_t levels, uint32_t* wide) {
  // The level count must match exactly, since the rates are looked up by ink amount: a table of
  // 256 levels would be far too short for 16-bit ink.
  if (s == nullptr || s->rate == nullptr || s->grad_num != levels || s->dot_num == 0) return nullptr;
  if (bits == 1) return s->dot_num == 1 ? s->rate : nullptr;
  // Three dot kinds already have the layout of the 2-bit kernel, so the table is passed on without
  // a copy.
  if (s->dot_num == 3) return s->rate;
  if (s->dot_num > 3) return nullptr;
  // Spreads one or two kinds to a stride of three. With two kinds, the rates of level 10 move from
  // positions 20 and 21 to 30 and 31, and position 32 becomes 0. The result lives in the caller's
  // scratch table and lasts until the next call that uses it.
  for (uint32_t v = 0; v < levels; ++v)
    for (uint32_t k = 0; k < 3; ++k) wide[v * 3 + k] = k < s->dot_num ? s->rate[v * s->dot_num + k] : 0;
  return wide;
}

// This build's rate record seen as the shared SML table the hybrid kernels
// read (levels, dot kinds, rates; the weights play no part there).
SmlColorData SmlView(uint32_t levels, uint32_t dots, const uint32_t* rates) {
  SmlColorData v{};
  v.gradNum = levels;
  v.dotNum = dots;
  // The view borrows the rates and owns nothing; the const is dropped only because the shared
  // struct has a plain pointer.
  v.rate = const_cast<uint32_t*>(rates);
  return v;
}

}  // namespace

// Creates an error diffusion state for each colour of mode 2, giving it all four SML tables. A
// colour that cannot be set up is left with a null state, and the call fails only when no state at
// all was made.
uint32_t QVSSetHybridEDBinarize(QvsBnrzEveryColor* b, const _QVS_HALFTONE_INFO* ht, uint32_t convertMode,
                                uint32_t element, const IntIntermediateData* interm, RdmRandNum* random,
                                MgrMemMgr* mem) {
  if (b == nullptr || ht == nullptr || b->sml == nullptr) return 1;
  const uint32_t n = Cgr_GetHalftoneColorNum(b->colours);
  uint32_t made = 0;
  for (uint32_t k = 0; k < n && k < static_cast<uint32_t>(kQvsColors); ++k) {
    // Cleared first, so that a colour passed over below does not keep a state from an earlier
    // call.
    b->hybrid[k] = nullptr;
    if (b->mode[k] != 2) continue;
    const uint32_t code = Cgr_GetHalftoneColorCode(b->colours, static_cast<int32_t>(k));
    if (code == kAbsent) continue;
    const uint32_t order = Cgr_GetOutputColorOrder(b->colours, code & 0xFF);
    if (order >= static_cast<uint32_t>(kQvsColors)) continue;
    // The views hold the table headers and the array below points at them. They last for this pass
    // of the loop only, long enough for the creation call at its end.
    SmlColorData views[2][2];
    const SmlColorData* tables[2][2] = {};
    bool complete = true;
    for (int32_t intent = 0; intent < kQvsIntents; ++intent)
      for (int32_t kind = 0; kind < 2; ++kind) {
        const QvsSmlDataMgr* m = b->sml->mgr[intent][kind];
        if (m == nullptr || m->sml == nullptr) {
          complete = false;
          continue;
        }
        // SML colours are stored by output order, not by halftone order, hence the way through the
        // colour code.
        const QvsSmlColor& c = m->sml->color[order];
        views[intent][kind] = SmlView(c.grad_num, c.dot_num, c.rate);
        tables[intent][kind] = &views[intent][kind];
      }
    // All four combinations of intent and kind are needed, because a page can use either intent
    // and either head count.
    if (!complete) continue;
    b->hybrid[k] = Bzh_CreateBinarizeHybridED(static_cast<uint32_t>(ht->output_type),
                                              static_cast<uint32_t>(ht->h_resolution),
                                              static_cast<uint32_t>(ht->v_resolution), convertMode, element,
                                              static_cast<uint32_t>(ht->bit_per_color), static_cast<uint32_t>(ht->ht_type),
                                              code & 0xFF, tables, interm, random, mem);
    if (b->hybrid[k] != nullptr) ++made;
  }
  return made == 0 ? 1 : 0;
}

// Turns one or two converted lines into dots. Each line first has its data shift, head counts, BRS
// state and random numbers set up; then each halftone colour takes its ink plane, matrix and rates
// and writes one buffer per head. A failure part of the way through leaves the colours and lines
// before it already written.
uint32_t QVSBinarizeEveryColor(QvsBnrzEveryColor* b, IntIntermediateData* interm, RdmRandNum* random,
                               uint8_t* const* out, int32_t* generate, int32_t vSize, int32_t vPosition,
                               const XMTPLutInfo* const* xmtp) {
  if (b == nullptr || interm == nullptr || random == nullptr || out == nullptr || xmtp == nullptr) return 1;
  if (vSize != 1 && vSize != 2) return 1;
  const CgrClrMgr* colours = b->colours;
  const uint32_t hc = Cgr_GetHalftoneColorNum(colours), lutNum = Cgr_GetLutColorNum(colours);
  if (hc == 0 || hc > static_cast<uint32_t>(kQvsColors) || lutNum == 0) return 1;
  // Direct ink planes of 16 bits bring 16-bit ink amounts and tables of
  // 65536 levels; 8-bit direct planes and the converters of RGB, CMYK and
  // grey 8-bit amounts and 256 levels.
  const uint32_t ditherMode = Bzd_GetDitherMode(b->dither);
  const bool direct = ditherMode == kQvsCnvModeDirect || ditherMode == kQvsCnvModeDirectXmtp;
  const bool wide16 = Int_GetInkElementSize(interm) == 2;
  const uint32_t levels = wide16 ? kQvsXmtpLevels16 : 256;
  // 16-bit amounts pass only in the direct modes and only when the binarizer was created for them,
  // since its kernel and its scratch tables were chosen for that size.
  if (wide16 ? !direct || b->dither->inkElementSize != 2
             : Int_GetInkElementSize(interm) != 1)
    return 1;
  const DitherKernel kernel = wide16 ? b->dither->kernel16 : b->dither->kernel8;
  if (kernel == nullptr) return 1;
  for (int32_t l = 0; l < vSize; ++l) {
    const int32_t y = vPosition + l;
    // The shift is brought to page line y before the head counts, levels and nozzles of that line
    // are asked for.
    if (Dst_DataShiftGetCorrection(b->shift, y) != 0) return 1;
    for (uint32_t i = 0; i < lutNum; ++i) {
      const uint32_t code = Cgr_GetLutColorCode(colours, static_cast<int32_t>(i));
      if (code == kAbsent) return 1;
      const uint32_t o = Cgr_GetOutputColorOrder(colours, code & 0xFF);
      if (o != kAbsent) {
        // The head counts are checked for all LUT colours before the line writes any dot, so a bad
        // count refuses the line as a whole. A colour without an output order is passed over.
        const uint32_t heads = Dst_GetUseHeadNum<Q8Build>(b->shift, y, o);
        if (heads != 1 && heads != 2) return 1;
      }
    }
    if (QVSBrsGetCorrection(b->sml) != 0) return 1;
    // Takes the page line, not the line within the band: a two-line band at position 10 asks for
    // 10 and 11.
    Rdm_GetRandNum(random, static_cast<uint32_t>(y));
    int32_t first = 0, width = 0;
    if (Int_GetWrittenArea(interm, &first, &width) != 0) return 1;
    const void* intent = Int_GetIntentBuf(interm, l);
    for (uint32_t c = 0; c < hc; ++c) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(c));
      if (code == kAbsent) return 1;
      // The XMTP converter leaves a single grey plane, so each colour reads plane 0 and its own
      // ink curve comes in through the rate table fetched below. In the other modes a colour has
      // its own plane.
      const uint32_t plane = ditherMode == kQvsCnvModeXmtp ? 0 : Cgr_GetLutColorOrder(colours, code & 0xFF);
      const uint32_t o = Cgr_GetOutputColorOrder(colours, code & 0xFF);
      if (plane >= lutNum || o >= lutNum) return 1;
      const void* ink = wide16 ? Int_GetInkQuantityBuf(interm, static_cast<int32_t>(plane), l)
                               : Int_GetInkQuantityBuf8(interm, static_cast<int32_t>(plane), l);
      const QvsDthData* d = QVSGetDthDataSingleInfo(b->dth, y, static_cast<int32_t>(o));
      const int32_t* off = QVSGetDthOffDataSingleInfo(b->dth, y, static_cast<int32_t>(o));
      // The kernels walk 16-bit thresholds, so a record built with 4-byte entries is refused
      // instead of being misread.
      if (d == nullptr || off == nullptr || d->thresh == nullptr || d->bytes != 2 || d->size_h < 4 || d->size_v < 1)
        return 1;
      // The view borrows the stored thresholds. Reading the words as 16-bit entries depends on the
      // little-endian assertion at the top, and the stored width is passed as the row stride
      // because rows can be wider than the matrix.
      const DthMatrix matrix{static_cast<uint32_t>(d->size_h), static_cast<uint32_t>(d->size_v), d->shift_h,
                             d->shift_v, reinterpret_cast<uint16_t*>(d->thresh), d->stored_width, 0};
      const DthOffset offset{static_cast<uint32_t>(off[0]), static_cast<uint32_t>(off[1])};
      const uint32_t heads = Dst_GetUseHeadNum<Q8Build>(b->shift, y, o);
      if (heads != 1 && heads != 2) return 1;
      for (uint32_t h = 0; h < heads; ++h) {
        const uint32_t level = Dst_GetUseSmlRate<Q8Build>(b->shift, y, o, h);
        const uint32_t nozzle = Dst_GetUseNozzleNumber<Q8Build>(b->shift, y, o, h);
        // Rates are made ready for both intents, since the kernel receives them together with the
        // line's intent buffer and one line can hold both.
        const uint32_t* rates[kQvsIntents] = {};
        for (int32_t k = 0; k < kQvsIntents; ++k) {
          // One head selects the SML sets of kind 0, two heads those of kind 1.
          const auto kind = static_cast<int32_t>(heads - 1);
          // The line's SML is prepared and corrected for this nozzle before the table is fetched,
          // so the fetch must stay last.
          if (QVSPrepareEveryLineSml(b->sml, k, kind) != 0 ||
              QVSCorrectBrs(b->sml, code, static_cast<int32_t>(nozzle), k, kind) != 0)
            return 1;
          const QvsSmlColor* s = QVSGetRnrzSmlTable(b->sml, code, k, kind, level,
                                                    ditherMode, colours, xmtp[k]);
          rates[k] = KernelRates(s, b->bits, levels, b->wide[k]);
          if (rates[k] == nullptr) return 1;
        }
        uint8_t* dst = out[(h * static_cast<uint32_t>(vSize) + static_cast<uint32_t>(l)) * hc + c];
        if (b->mode[c] == 2) {
          // The hybrid kernels read 256-level tables only.
          if (wide16) return 1;
          // KernelRates has already spread 2-bit tables to three dot kinds, so the view states 3
          // whatever number the source table had.
          const uint32_t dots = b->bits == 2 ? 3 : 1;
          const SmlColorData views[2] = {SmlView(256, dots, rates[0]), SmlView(256, dots, rates[1])};
          const SmlColorData* tables[2] = {&views[0], &views[1]};
          if (dst == nullptr || ink == nullptr) return 1;
          if (Bzh_BinarizeHybridED(static_cast<BzhHybridED*>(b->hybrid[c]), dst, 0, static_cast<const uint8_t*>(ink),
                                   static_cast<const uint8_t*>(intent), first, width, &matrix, &offset, tables, nozzle,
                                   static_cast<int32_t>(heads), static_cast<int32_t>(h), y, random) != 0)
            return 1;
          continue;
        }
        if (b->mode[c] != 1) return 1;  // UBEC colours are halftoned in the printer
        // A missing buffer or an empty written area skips the colour without failing the band,
        // unlike the hybrid path above, which reports a missing buffer.
        if (dst == nullptr || ink == nullptr || width <= 0) continue;
        kernel(dst, 0, ink, intent, rates, &matrix, &offset, first, static_cast<uint32_t>(width), nozzle);
      }
      // The diffusion moves on once per line, after both heads are done, because they print the
      // same line. Inside the head loop it would advance twice.
      if (b->mode[c] == 2 && Bzh_SetHybridEDVPostion(static_cast<BzhHybridED*>(b->hybrid[c]), y) != 0) return 1;
    }
  }
  // Written only on success; a caller that does not want it passes null.
  if (generate != nullptr) *generate = -1;
  return 0;
}

// Mode 0 sets up the switching positions of a new page and mode 1 resets those of the current one.
// The functions called report success as 1, so their results are turned round to this layer's 0.
uint32_t QVSSetHtSwitchPos(QvsBrzController* c, const int32_t* pos, uint32_t mode, MgrMemMgr* mem) {
  if (c == nullptr || c->kind != 1 || c->bzs == nullptr || c->bzs->dth == nullptr) return 1;
  QvsRuntimeDither* r = c->bzs->dth;
  if (mode == 1) return QVSResetDthSwitchInfo(r, pos) == 1 ? 0 : 1;
  if (mode != 0) return 1;
  // Switching areas cannot follow lines whose heads the data shift moves.
  if (pos != nullptr && pos[0] != 0 && QVSIsDataShiftCorrection(c->bzs->shift) == 1) return 1;
  // A new page replaces the previous page's switching information.
  QvsSwitchInfo* old = r->swc;
  // Taken out of the runtime dither before the new one is made, so that a failure can put it back.
  // The old record is freed only once its replacement stands.
  r->swc = nullptr;
  if (QVSCreatDthSwitchInfo(r, pos, mem) != 1) {
    r->swc = old;
    return 1;
  }
  if (old != nullptr) {
    if (old->pos != nullptr) Mgr_FreeMem(mem, old->pos);
    Mgr_FreeMem(mem, old);
  }
  return 0;
}

// Answers 1 only when each halftone colour has mode 4; a single colour of another mode makes it 0,
// and normal dither data are then requested for the job.
uint32_t QVSIfUseUBEC(const QvsBrzController* c) {
  if (c == nullptr || c->bzs == nullptr) return 0;
  const uint32_t n = Cgr_GetHalftoneColorNum(c->bzs->colours);
  if (n == 0) return 0;
  for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kQvsColors); ++i)
    if (c->bzs->mode[i] != 4) return 0;
  return 1;
}

// Derives from the finished converter and binarizer which resource data the job needs, so both
// must exist first. Without them the settings come back all zero.
QvsRastel2Settings QVSGetRastel2Settings(const QvsHtController* ht) {
  QvsRastel2Settings s{};
  if (ht == nullptr || ht->brz == nullptr) return s;
  s.use_lut = QVSIfUseLut(ht->cnv);
  s.lut_type = QVSGetColorCvtLutType(ht->cnv);
  s.grid_num = QVSGetColorCvtLutGridNum(ht->cnv);
  s.sml_grad = ht->brz->kind == 1 ? 256 : 0;
  s.use_dither = ht->brz->kind == 1 ? 1 : 0;
  const uint32_t ubec = QVSIfUseUBEC(ht->brz);
  // In field order: row by row, the threshold addition the kernels expect, 2 bytes per entry as
  // QVSBinarizeEveryColor demands, rows widened by the kernels' update pixels, the resource's own
  // UBEC block geometry, and one kind of dither data.
  s.shape = {1, Bzd_GetDthThreshAddition(ht->brz->bzs->dither), 2, static_cast<uint32_t>(kBzdUpdatePixel), 1,
             ubec != 0 ? kQvsDthUbec : kQvsDthNormal};
  s.use_ubec = ubec;
  s.ubec_step = 1;
  s.cvt_mode = ht->cnv->mode;
  return s;
}

// ---- halftone controller ----------------------------------------------------------

QvsHtController* QVSCreateHtController(_QVS_INSTANCE* in, QvsReadController*, CgrClrMgr* colours) {
  // The parts are built in order of dependence: the converter's mode decides the ink sample size,
  // and that size and the scaled width then shape both the binarizer and the intermediate data.
  if (in == nullptr || colours == nullptr) return nullptr;
  MgrMemMgr* mem = in->mem_mgr;
  QvsColorCvtCtrl* cnv = QVSCreateColorCvtController(in, colours, mem);
  if (cnv == nullptr) return nullptr;
  // The XMTP converter writes an 8-bit grey (the 16-bit amounts are only what
  // conversion alone hands out, through the LUT); direct ink planes keep
  // their own sample size.
  const uint32_t e = cnv->mode == kQvsCnvModeDirect || cnv->mode == kQvsCnvModeDirectXmtp
                         ? static_cast<uint32_t>(in->image.element_size)
                         : 1;
  // The width after horizontal expansion. Binarizer and intermediate data both get it, so an
  // expanded line fits in either.
  const int32_t W = Htc_ScaledWidth(in->image.h_size_max, in->halftone.h_expansion);
  if (W < 1) return nullptr;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n == 0 || n > static_cast<uint32_t>(kQvsColors)) return nullptr;
  QvsBrzController* brz =
      QVSCreateBinarizeController(&in->halftone, &in->option, cnv->mode, static_cast<uint32_t>(W), e, colours, mem);
  if (brz == nullptr) return nullptr;
  // Inks the clear flag switches off in the converter's direct path.
  const uint32_t clear = Cgr_GetLutColorOrder(colours, 10);
  uint32_t inkOff[kQvsColors] = {};
  if (in->option.clear_flag == 2 && clear < static_cast<uint32_t>(kQvsColors)) inkOff[clear] = 1;
  // Intent data are switched on only for a positive intent offset.
  IntIntermediateData* interm = QVSCreateIntermediateData(static_cast<int32_t>(n), W, static_cast<int32_t>(e),
                                                          in->image.intent_offset > 0 ? 1 : 0, inkOff, clear, mem);
  if (interm == nullptr) return nullptr;
  QVSSetReductionMethod(interm, in->reduction_method);  // the default -1 keeps method 0
  const CnvMemoryPort memory{mem, &AllocFromMgr};
  RdmRandNum* random = Rdm_CreateRandNum(&memory);
  auto* ht = static_cast<QvsHtController*>(Mgr_AllocMem(mem, sizeof(QvsHtController)));
  if (random == nullptr || ht == nullptr) return nullptr;
  // One generator serves the conversion, the dither kernels and the error diffusion.
  ht->random = random;
  ht->interm = interm;
  ht->cnv = cnv;
  ht->brz = brz;
  // Points into the instance, which therefore has to outlive the controller.
  ht->intent_info = &in->intent_info;
  ht->xmtp_first_mode_only = QVSRules(in).xmtp_first_mode_only;
  ht->colours = colours;
  ht->mem = mem;
  ht->width = static_cast<uint32_t>(W);
  return ht;
}

// Reads the settings from the finished controller so that the data suit its modes. They take
// effect only once QVSHtc_SetResourceData has attached them.
QvsRastel2Data* QVSCreateRASTEL2Data(_QVS_INSTANCE* in, QvsReadController* rc, QvsHtController* ht,
                                     CgrClrMgr* colours) {
  if (in == nullptr || ht == nullptr) return nullptr;
  return QVSBuildRASTEL2Data(in, rc, QVSGetRastel2Settings(ht), colours, in->mem_mgr);
}

// Connects the resource data to the converter and the binarizer. They are borrowed, not copied, so
// they must stay alive while bands are processed; QVSHtc_Halftone refuses to run before this call.
uint32_t QVSHtc_SetResourceData(QvsHtController* ht, QvsRastel2Data* r2) {
  if (ht == nullptr || r2 == nullptr) return 1;
  ht->r2 = r2;
  if (ht->cnv->mode == kQvsCnvMode3D || ht->cnv->mode == kQvsCnvMode4D) {
    // The port is a member of the controller, not a local, because the converter is given its
    // address. Its first field is the context that LutOfIntent receives back.
    ht->lut_port = {r2, &LutOfIntent, &LutOfIntent, &Dcl_PortRebuildGridPos, &Dcl_PortSrcLutGridPosIndex,
                    &Dcl_PortInterpolate};
    // The user colour table of this build is 8-bit: the LUT colours' bytes
    // four to a word. The converter keeps only the entries, which live as
    // long as the job's command data.
    const CnvUserColourTable user{r2->user != nullptr ? r2->user->data : nullptr, Cgr_GetLutColorNum(ht->colours),
                                  1};
    const CnvUserColourTable* table = r2->user != nullptr ? &user : nullptr;
    // The packed size must fit the colour set: 6 LUT colours take (6 + 3) / 4 = 2 words. Any other
    // size is refused before the converter sees the table.
    if (table != nullptr && r2->user->words != (user.inkCount + 3) / 4) return 1;
    const int rc = ht->cnv->mode == kQvsCnvMode3D ? Cnv_SetColorCvt3DData(ht->cnv->cvt, table, &ht->lut_port)
                                                  : Cnv_SetColorCvt4DData(ht->cnv->cvt, table, &ht->lut_port);
    if (rc != 0) return 1;
  }
  return QVSSetBinarizeEveryColorData(ht->brz->bzs, r2, ht->colours, ht->mem);
}

uint32_t QVSHtc_SetHybridED(QvsHtController* ht, const _QVS_HALFTONE_INFO* halftone) {
  if (ht == nullptr || halftone == nullptr || ht->brz == nullptr || ht->brz->kind != 1) return 1;
  // Types other than 5 and 6 have no error diffusion to set up, so the call succeeds without doing
  // anything.
  if (halftone->ht_type != 5 && halftone->ht_type != 6) return 0;
  // Error diffusion reads 8-bit ink amounts only: a job of 16-bit ink planes
  // is refused here rather than failing every band.
  const uint32_t element = Int_GetInkElementSize(ht->interm);
  if (element != 1) return 1;
  return QVSSetHybridEDBinarize(ht->brz->bzs, halftone, ht->cnv->mode, element, ht->interm, ht->random, ht->mem);
}
// Frees nothing itself: the controller's blocks came from the job's memory manager and stay with
// it.
uint32_t QVSHtc_DeleteHtController(QvsHtController* ht, MgrMemMgr*) { return ht == nullptr ? 1 : 0; }

uint32_t QVSHtc_SetBrs(QvsHtController* ht, const _QVS_BRS_FUNC* brs) {
  // Only the empty record (no BRS curves) is known; anything else is refused
  // instead of being ignored.
  if (ht == nullptr || ht->brz == nullptr || ht->brz->bzs == nullptr) return 1;
  return QVSSetBrsRuntimeSml(ht->brz->bzs->sml, brs);
}

// Belongs before QVSHtc_StartPage, because that is where switching areas are checked against an
// active data shift.
uint32_t QVSHtc_SetDataShift(QvsHtController* ht, const _QVS_DATASHIFT_FUNC* shift, const CgrClrMgr*) {
  if (ht == nullptr || ht->brz == nullptr) return 1;
  return Dst_SetDataShiftDataShift(ht->brz->bzs->shift, shift);
}

// Changes only the switching positions; the error diffusion goes on from where it stands, unlike
// at a page start.
uint32_t QVSHtc_ResetSwitchingPos(QvsHtController* ht, const int32_t* pos) {
  return ht == nullptr ? 1 : QVSSetHtSwitchPos(ht->brz, pos, 1, ht->mem);
}

uint32_t QVSHtc_StartPage(QvsHtController* ht, const int32_t* pos) {
  if (ht == nullptr || QVSSetHtSwitchPos(ht->brz, pos, 0, ht->mem) != 0) return 1;
  // Every page's error diffusion starts from the same seeded line 0, so a
  // page prints the same whatever came before it.
  QvsBnrzEveryColor* b = ht->brz->bzs;
  const uint32_t n = Cgr_GetHalftoneColorNum(b->colours);
  for (uint32_t k = 0; k < n && k < static_cast<uint32_t>(kQvsColors); ++k) {
    // Only colours of mode 2 have a diffusion state, which QVSHtc_SetHybridED must have made
    // before the first page.
    if (b->mode[k] != 2) continue;
    if (Bzh_InitHybridEDErrorBuff(static_cast<BzhHybridED*>(b->hybrid[k]), ht->random, 0) != 0) return 1;
  }
  return 0;
}

namespace {

// One band through the XMTP converter's slot: 1 when the lines differ, the
// second slot when line 1 is the same picture (also for one-line bands).
uint32_t ConvertXmtp(QvsXmtpCvt* x, IntIntermediateData* interm, const uint8_t* const* input,
                     const uint8_t** intent, int32_t hSize, int32_t hOffset, int32_t vSize) {
  if (x == nullptr || input == nullptr || (vSize != 1 && vSize != 2)) return 1;
  // Added in 64 bits, so a large offset and size cannot overflow and slip under the limit.
  if (int64_t{hOffset} + hSize > x->h_size_max) return 1;
  // An expansion of 0 or above the limit counts as 1 when the line is tested against the
  // intermediate buffer.
  const int64_t e = x->h_expansion == 0 || x->h_expansion > kCnvExpansionLimit ? 1 : x->h_expansion;
  if ((int64_t{hOffset} + hSize) * e > Int_Get1Color1LinePixelSize(interm)) return 1;
  const uint8_t* planes[6];
  for (int32_t i = 0; i < 3 * vSize; ++i)
    if (input[i] == nullptr) return 1;
  for (int32_t i = 0; i < 3; ++i) {
    planes[i] = input[i];
    planes[3 + i] = input[(vSize == 2 ? 3 : 0) + i];
  }
  const uint8_t* intents[2] = {nullptr, nullptr};
  if (x->intent_offset != 0) {
    if (intent == nullptr || intent[0] == nullptr || (vSize == 2 && intent[1] == nullptr)) return 1;
    intents[0] = intent[0];
    intents[1] = intent[vSize == 2 ? 1 : 0];
  }
  // Pointers are compared, not pixels: two buffers with the same content still count as different
  // lines. Intent lines matter only when the image has intent data.
  const bool same = planes[0] == planes[3] && planes[1] == planes[4] && planes[2] == planes[5] &&
                    (x->intent_offset == 0 || intents[0] == intents[1]);
  if (Int_SetVExpansion(interm, same ? 1 : 0) != 0 || x->slot[same ? 1 : 0] == nullptr) return 1;
  ColorCvtInputLines holder{planes};
  // The slot takes the start and the end of the range, not a start and a length.
  x->slot[same ? 1 : 0](nullptr, nullptr, interm, 0, x->pixel_offset, x->element_size, x->h_expansion, &holder, intents,
                        x->intent_offset, hOffset, hOffset + hSize);
  return 0;
}

// Sends the band to the converter of the job's mode. Only the 3D and 4D converters get the line
// position, and their error codes are reduced to 1.
uint32_t Convert(QvsHtController* ht, const void** in, const uint8_t** intent, int32_t hSize, int32_t hOffset,
                 int32_t vSize, int32_t vPosition) {
  const auto* input = reinterpret_cast<const uint8_t* const*>(in);
  switch (ht->cnv->mode) {
    case kQvsCnvModeDirect:
    case kQvsCnvModeDirectXmtp:
      return Cnv_ColorConvertDirect(ht->cnv->direct, ht->interm, ht->random, input, intent, hSize, hOffset, vSize);
    case kQvsCnvMode3D:
      return Cnv_ColorConvert3D(ht->cnv->cvt, ht->interm, ht->random, input, intent, hSize, hOffset, vSize,
                                vPosition) != 0;
    case kQvsCnvMode4D:
      return Cnv_ColorConvert4D(ht->cnv->cvt, ht->interm, ht->random, input, intent, hSize, hOffset, vSize,
                                vPosition) != 0;
    case kQvsCnvModeXmtp: return ConvertXmtp(ht->cnv->xmtp, ht->interm, input, intent, hSize, hOffset, vSize);
    default: return 1;  // the direct paths need their kernels
  }
}

}  // namespace

// Lists, per intent, the XMTP table that the rate lookup of the binarizer uses; an entry stays
// null unless the LUT has type 17.
void QVSHtc_GetBinarizeXmtp(const QvsHtController* ht, const XMTPLutInfo* list[kQvsIntents]) {
  const auto info = [](const QvsLutSlc* l) { return l != nullptr && l->type == 17 ? l->xmtp : nullptr; };
  for (int32_t k = 0; k < kQvsIntents; ++k) list[k] = nullptr;
  if (ht == nullptr || ht->r2 == nullptr) return;
  if (ht->xmtp_first_mode_only) {
    // One info, the first mode's, and only for the XMTP grey converter.
    const XMTPLutInfo* one = ht->cnv->mode == kQvsCnvModeXmtp ? info(ht->r2->lut[0]) : nullptr;
    for (int32_t k = 0; k < kQvsIntents; ++k) list[k] = one;
    return;
  }
  for (int32_t k = 0; k < kQvsIntents; ++k) {
    // An intent without a LUT borrows that of intent 0. A LUT of another type gives null and does
    // not fall back.
    list[k] = info(ht->r2->lut[k] != nullptr ? ht->r2->lut[k] : ht->r2->lut[0]);
  }
}

// Runs one band from input lines to dots: Convert fills the intermediate data, the binarizer reads
// them, and text enhancement may go over the finished output. The enhancement comes last because
// it changes the dots already in out.
uint32_t QVSHtc_Halftone(QvsHtController* ht, uint8_t** out, int32_t* generated, const void** in,
                         const uint8_t** intent, int32_t hSize, int32_t hOffset, int32_t vSize, int32_t vPosition) {
  if (ht == nullptr || ht->r2 == nullptr || hSize < 0 || hOffset < 0 || vPosition < 0) return 1;
  if (vSize != 1 && vSize != 2) return 1;
  if (in == nullptr || out == nullptr) return 1;
  if (Convert(ht, in, intent, hSize, hOffset, vSize, vPosition) != 0) return 1;
  const XMTPLutInfo* xmtp[kQvsIntents];
  QVSHtc_GetBinarizeXmtp(ht, xmtp);
  if (ht->brz == nullptr || ht->brz->kind != 1 ||
      QVSBinarizeEveryColor(ht->brz->bzs, ht->interm, ht->random, out, generated, vSize, vPosition, xmtp) != 0)
    return 1;
  const uint32_t te = ht->cnv->settings[kCnvSetTextEnhance];
  // Both 0 and 0xFFFFFFFF leave the dots as they are, and only 3D conversion goes on to the
  // enhancement.
  if (te == 0 || te == 0xFFFFFFFFu || ht->cnv->mode != kQvsCnvMode3D) return 0;
  uint32_t black = Cgr_GetHalftoneColorOrder(ht->colours, 0);
  // Black is looked up as colour code 0 and then as code 12; a colour set with neither ends here
  // with success.
  if (black == kAbsent) black = Cgr_GetHalftoneColorOrder(ht->colours, 12);
  if (black == kAbsent) return 0;
  return Txe_TextEnhanceColor(te, ht->cnv->cvt->pixelOffset, reinterpret_cast<const uint8_t* const*>(in), out, hSize,
                              hOffset, vSize, Cgr_GetHalftoneColorNum(ht->colours), black);
}

uint32_t QVSHtc_ConvertColor(QvsHtController* ht, uint8_t** ink, int32_t* start, int32_t* size, const void** in,
                             const uint8_t** intent, int32_t hSize, int32_t hOffset, int32_t vSize,
                             int32_t vPosition) {
  if (ht == nullptr || ht->r2 == nullptr || hSize < 0 || hOffset < 0 || vPosition < 0) return 1;
  if (QVSIfUseLut(ht->cnv) != 1 || Int_GetInkElementSize(ht->interm) != 1) return 1;
  if (in == nullptr || Convert(ht, in, intent, hSize, hOffset, vSize, vPosition) != 0) return 1;
  const int32_t n = Int_GetInkNum(ht->interm);
  if (ink == nullptr || start == nullptr || size == nullptr || n == 0 ||
      Int_GetWrittenArea(ht->interm, start, size) != 0)
    return 1;
  if (ht->cnv->mode == kQvsCnvModeXmtp) {
    // Every ink from the grey plane through intent 0's XMTP LUT, as 16-bit
    // little-endian amounts; offsets and sizes then count bytes.
    const QvsLutSlc* l = ht->r2->lut[0];
    const XMTPLutInfo* t = l != nullptr && l->type == 17 ? l->xmtp : nullptr;
    // The grey value is used directly as grid index, so the LUT needs at least 256 grid points,
    // and the ink count must equal the LUT colours because it is the stride.
    if (t == nullptr || t->lut == nullptr || t->gridNum < 256 || static_cast<uint32_t>(n) != Cgr_GetLutColorNum(ht->colours))
      return 1;
    for (int32_t l2 = 0; l2 < vSize; ++l2) {
      const uint8_t* grey = Int_GetInkQuantityBuf8(ht->interm, 0, l2);
      for (int32_t k = 0; k < n; ++k) {
        uint8_t* dst = ink[l2 * n + k];
        if (grey == nullptr || dst == nullptr) continue;
        for (int32_t x = *start; x < *start + *size; ++x) {
          // Grey 200, ink 2 of 6 reads entry 200 x 6 + 2 = 1202.
          const uint32_t v = t->lut[uint32_t{grey[x]} * static_cast<uint32_t>(n) + static_cast<uint32_t>(k)];
          // Low byte first, whatever the host's byte order. Pixel x takes bytes 2x and 2x + 1, so
          // the caller's line needs twice the bytes of an 8-bit one.
          dst[2 * x] = static_cast<uint8_t>(v);
          dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
    *start *= 2;
    *size *= 2;
    // The doubling comes after the loops, which count in pixels: start 10 and size 100 are
    // returned as 20 and 200.
    return 0;
  }
  for (int32_t l = 0; l < vSize; ++l) {
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t* src = Int_GetInkQuantityBuf8(ht->interm, k, l);
      uint8_t* dst = ink[l * n + k];
      if (src == nullptr || dst == nullptr) continue;
      // Copies only the written area, at the same position as in the source; the rest of the
      // caller's line stays as it was.
      std::memcpy(dst + *start, src + *start, static_cast<size_t>(*size));
    }
  }
  return 0;
}

// Bytes of one output line of one colour: 1008 padded pixels at 2 bits are 4 to a byte, which
// gives 252. Zero bits are refused first, as they would divide by zero.
uint32_t QVSHtc_GetWriteOutBufSize(const QvsHtController* ht, int32_t) {
  if (ht == nullptr || ht->brz == nullptr || ht->brz->bits == 0) return 0;
  const uint32_t perByte = 8 / ht->brz->bits;
  return (ht->brz->pixel_size + perByte - 1) / perByte;
}

// Counts the pixels of the padded line, which can be longer than the scaled image width.
uint32_t QVSHtc_GetIntermLineLength(const QvsHtController* ht) {
  return ht == nullptr ? 0 : static_cast<uint32_t>(Int_Get1Color1LinePixelSize(ht->interm));
}
uint32_t QVSHtc_IfLutType3D4D(const QvsHtController* ht) {
  return ht != nullptr && (ht->cnv->mode == kQvsCnvMode3D || ht->cnv->mode == kQvsCnvMode4D) ? 1 : 0;
}
uint32_t QVSHtc_IsXmtpMode(const QvsHtController* ht) {
  return ht != nullptr && ht->cnv->mode == kQvsCnvModeXmtp ? 1 : 0;
}
uint32_t QVSR2m_HasLutUserData(const QvsRastel2Data* r2) { return r2 != nullptr && r2->user != nullptr ? 1 : 0; }

}  // namespace zr::hte
