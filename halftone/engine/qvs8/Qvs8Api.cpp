/*
 * Implements the C entry points through which a host drives a halftoning job. Creation checks the
 * host's parameters and copies them into an instance; set-value calls may then change it; job
 * start reads the print mode's resources and builds the controllers that the page, halftone and
 * query calls hand on to. The state bits keep that order: values are taken only between creation
 * and a successful start. Instance, tables and job data hang on one memory manager per instance,
 * so deleting it ends them together. Entry points return numeric result codes, and some failures
 * also leave a finer detail number in ErrorInfo.
 */
#include "halftone/engine/qvs8/Qvs8Api.h"

#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/ExtraTables.h"
#include "halftone/engine/qvs8/Qvs8Adjust.h"
#include "halftone/engine/qvs8/Qvs8Job.h"
#include "halftone/engine/qvs8/Qvs8Read.h"

using namespace zr::hte;

namespace {

using B = Q8Build;

// Detail numbers go to ErrorInfo beside a broader result code: a refused calibration table, for
// instance, gives detail 9052 while the host receives 20005 from the creation call.
constexpr uint32_t kDetailColourManager = 9012;
constexpr uint32_t kDetailPrinterId = 9051;
constexpr uint32_t kDetailCalibTable = 9052;
constexpr uint32_t kDetailUserColor = 9053;
constexpr uint32_t kDetailAddLutMask = 20401;
constexpr uint32_t kDetailAddLutMdf = 20402;
// Duty factors count in 1/1024, so 1024 leaves the duty unchanged.
constexpr uint32_t kDefaultDuty = 1024;

void Detail(uint32_t d) { ErrorInfo<B>::Set(d); }

_QVS_INSTANCE* Inst(void* handle) { return static_cast<_QVS_INSTANCE*>(handle); }

bool Started(const _QVS_INSTANCE* in) { return (in->state & kQvsJobStarted) != 0; }

bool IsXmtpIntent(int32_t t) { return t == 7 || t == 24; }

bool IsDutyRecord(const uint32_t* words) { return QVSCheckDutyFactorParam(words, kQvsDutyIdent) == 0; }

// ---- tables copied at creation ------------------------------------------------

// Bytes of a printer-id record, from its first bytes; 0 for a refused record.
uint32_t PrinterIdLength(const uint8_t* id) {
  // A '0' record has a 16-bit little-endian payload length after its tag, a ' ' record an 8-bit
  // one; the header bytes are added to it. '0', 0x10, 0x01 gives 272 + 3 = 275 bytes, and ' ', 20
  // gives 22.
  if (id[0] == '0') return (uint32_t{id[1]} | uint32_t{id[2]} << 8) + 3;
  if (id[0] == ' ') return uint32_t{id[1]} + 2;
  return 0;
}

// The table opens with a 32-bit little-endian word that is taken as its whole size, with nothing
// added for the word itself. A size of 0 makes CopyOptionTables refuse the table.
uint32_t CalibTableLength(const uint8_t* t) {
  return uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24;
}

// Byte 0 is the number of entries, bytes 2 and 3 the little-endian size of one, and 4 bytes of
// header are added: 10 entries of 6 bytes make 64. The result is at least 4, so a length of 0
// cannot refuse this table. The largest product, 255 * 65535, fits in 32 bits.
uint32_t UserColorLength(const uint8_t* t) { return uint32_t{t[0]} * (uint32_t{t[2]} | uint32_t{t[3]} << 8) + 4; }

// An engine copy of `size` host bytes; null when out of memory.
uint8_t* CopyTable(_QVS_INSTANCE* in, const void* src, uint32_t size) {
  // Callers treat null as a refusal, so an empty table and a failed allocation look the same to
  // them. The copy goes through the host's Memcpy, which means in->cb must be filled in before the
  // first call.
  if (size == 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(Mgr_AllocMem(in->mem_mgr, size));
  if (copy != nullptr) in->cb.Memcpy(copy, src, size);
  return copy;
}

// Frees whichever tables are held and nulls their pointers, so a repeated call finds nothing to
// free. The pointers must be engine copies by then, never the host's own.
void ReleaseTables(_QVS_INSTANCE* in) {
  for (const uint8_t** t : {&in->option.printer_id, &in->option.calib_table, &in->option.user_spec_color}) {
    if (*t != nullptr) Mgr_FreeMem(in->mem_mgr, const_cast<uint8_t*>(*t));
    *t = nullptr;
  }
}

// The three host tables, copied into engine memory; the detail of the first
// refusal, or 0. Nothing stays copied when one is refused.
uint32_t CopyOptionTables(_QVS_INSTANCE* in, const _QVS_OPTION_INFO& opt) {
  // The option record was copied whole just before, so these three fields still hold the host's
  // pointers. Clearing them first keeps ReleaseTables from freeing host memory when a table is
  // refused.
  in->option.printer_id = in->option.calib_table = in->option.user_spec_color = nullptr;
  struct Table {
    const uint8_t* src;
    uint32_t (*length)(const uint8_t*);
    const uint8_t** dst;
    uint32_t* size;
    uint32_t detail;
  } tables[] = {
      {opt.printer_id, PrinterIdLength, &in->option.printer_id, &in->printer_id_size, kDetailPrinterId},
      {opt.calib_table, CalibTableLength, &in->option.calib_table, &in->calib_table_size, kDetailCalibTable},
      {opt.user_spec_color, UserColorLength, &in->option.user_spec_color, &in->user_spec_color_size,
       kDetailUserColor},
  };
  // A table the host did not give is skipped and its pointer stays null. A table that was given
  // must be copied, otherwise the ones already copied are released and its own detail number is
  // returned.
  for (const Table& t : tables) {
    if (t.src == nullptr) continue;
    const uint32_t size = t.length(t.src);
    *t.dst = size == 0 ? nullptr : CopyTable(in, t.src, size);
    if (*t.dst == nullptr) {
      ReleaseTables(in);
      return t.detail;
    }
    *t.size = size;
  }
  return 0;
}

// ---- creation checks ------------------------------------------------------------

// Both intents XMTP (-1) or neither (0); anything else is refused. The older
// generation keeps the same word, from the halftone record's intent alone.
bool SetIntentInfo(_QVS_INSTANCE* in) {
  // The older rule looks at intent 7 alone, not 24, ignores the second intent and cannot refuse.
  if (!QVSRules(in).intent_info) {
    in->intent_info = in->halftone.intent_type == 7 ? -1 : 0;
    return true;
  }
  // The first intent sets all bits of the word, the second then only bit 0. Two matching intents
  // leave -1 or 0; a mixed pair gives -2 (first only) or 1 (second only), which the last line
  // refuses. With no second intent (-1) the first decides alone.
  int32_t x = IsXmtpIntent(in->halftone.intent_type) ? -1 : 0;
  if (in->option.intchg_intent_type != -1) {
    x = IsXmtpIntent(in->option.intchg_intent_type) ? (x | 1) : (x & ~1);
  }
  in->intent_info = x;
  return x == -1 || x == 0;
}

bool SetCreateParamInfo(_QVS_INSTANCE* in, const CgrClrMgr* colours, const _QVS_IMAGE_INFO* image,
                        const _QVS_HALFTONE_INFO* ht, const _QVS_OPTION_INFO& opt, const _QVS_CALLBACK_FUNC* cb,
                        uint32_t dataMask) {
  // Colour format 2 cannot be combined with intent 7, a clear flag, a printer id or a calibration
  // table.
  if (Cgr_GetColorIOFormat(colours) == 2) {
    if (ht->intent_type == 7 || opt.clear_flag != 0 || opt.printer_id != nullptr || opt.calib_table != nullptr) {
      return false;
    }
  }
  // The order matters: SetIntentInfo reads halftone and option from the instance, and
  // CopyOptionTables needs in->cb and replaces the table pointers that the option assignment
  // brought in. On false the instance is half filled, and the caller drops it with its memory
  // manager.
  in->image = *image;
  in->halftone = *ht;
  in->cb = *cb;
  in->option = opt;
  if (!SetIntentInfo(in)) return false;
  const uint32_t detail = CopyOptionTables(in, opt);
  if (detail != 0) {
    Detail(detail);
    return false;
  }
  in->data_mask = dataMask;
  return true;
}

// ---- white print ------------------------------------------------------------------

bool SetWPrintOutput(QvsWPrint* w, const _QVS_W_PRINT_OUTPUT_INFO* v) {
  // Only 0 to 2 are taken, so the -1 that stands for "not set" cannot be put back once a type is
  // stored.
  if (v->type < 0 || v->type > 2) return false;
  w->type = v->type;
  return true;
}

// All limits are checked before the first store, so a refused record leaves earlier settings
// untouched.
bool SetWPrintW(QvsWPrint* w, const _QVS_W_PRINT_W_INFO* v) {
  for (int i = 0; i < kQvsColors; ++i) {
    if (v->reduction_rate[i] > 0x8000 || v->reduction_w_min[i] > 0xFF000) return false;
  }
  // The order of the minimum and maximum is compared as signed numbers, but the unsigned limits
  // behind it still refuse values with the top bit set. Equal minimum and maximum are accepted.
  if (static_cast<int32_t>(v->w_min) > static_cast<int32_t>(v->w_max) || v->rate > 16 || v->w_max > 0xFF000 ||
      v->w_min > 0xFF000) {
    return false;
  }
  for (int i = 0; i < kQvsColors; ++i) {
    w->reduction_rate[i] = v->reduction_rate[i];
    // White amounts are kept with 8 more fraction bits than the host gives. The limit 0xFF000
    // becomes 0xFF00000, which still fits in 32 bits; the rates are stored unscaled.
    w->reduction_w_min[i] = v->reduction_w_min[i] << 8;
  }
  w->w_max = v->w_max << 8;
  w->w_min = v->w_min << 8;
  w->rate = v->rate;
  w->flags |= kQvsWPrintCalcW;
  return true;
}

bool SetWPrintReduction(QvsWPrint* w, const _QVS_W_PRINT_REDUCTION_INFO* v) {
  if (v->dimension != 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (v->target_color[i] > 255 || v->range_color[i] > 255) return false;
  }
  // The table has a 5-byte header: the number of curves, the points per curve as a little-endian
  // word that must be 256, then two bytes that must be 2 and 12. The curves follow, 512 bytes
  // each. No length comes with the table, so the host must supply as many curves as byte 0 states.
  const uint8_t* t = v->reduction_table;
  if (t == nullptr || t[0] == 0 || (t[1] | t[2] << 8) != 256 || t[3] != 2 || t[4] != 12) return false;
  if (v->reduction_color_idx >= t[0] || v->reduction_white_idx >= t[0]) return false;
  uint32_t rangeMax = 0;
  for (int i = 0; i < 3; ++i) {
    w->target_color[i] = v->target_color[i];
    w->range_color[i] = v->range_color[i];
    if (v->range_color[i] > rangeMax) rangeMax = v->range_color[i];
  }
  // Only three colours are given; the fourth place is zeroed so that it no longer holds the
  // kAbsent from creation.
  w->target_color[3] = w->range_color[3] = 0;
  w->range_max = rangeMax;
  // Unpacks curve `idx` from little-endian 16-bit points. Curve 1 starts at byte 5 + 512 = 517,
  // and its point 3 is in bytes 523 and 524. Both curves are copied into the instance, so the
  // host's table is not needed after the call.
  auto curve = [t](uint32_t idx, uint32_t* out) {
    const uint8_t* c = t + 5 + 512 * idx;
    for (int k = 0; k < 256; ++k) out[k] = uint32_t{c[2 * k]} | uint32_t{c[2 * k + 1]} << 8;
  };
  curve(v->reduction_color_idx, w->color_curve);
  curve(v->reduction_white_idx, w->white_curve);
  w->flags |= kQvsWPrintReduction;
  return true;
}

// At job start: which output settings each calculation can serve.
bool CheckWPrint(QvsWPrint* w) {
  // Output type 1 does without the white calculation, so its flag is dropped there, while the ink
  // reduction alone is served by type 1 only. With either calculation requested, the unset type -1
  // is refused. The changed flags pass this check again, so a start that fails later can be
  // repeated.
  switch (w->flags) {
    case 0:
      return w->type == -1 || w->type == 1;
    case kQvsWPrintCalcW:
      if (w->type == 1) w->flags = 0;
      return w->type >= 0 && w->type <= 2;
    case kQvsWPrintReduction:
      return w->type == 1;
    case kQvsWPrintCalcW | kQvsWPrintReduction:
      if (w->type == 1) w->flags = kQvsWPrintReduction;
      return w->type >= 0 && w->type <= 2;
    default:
      return false;
  }
}

// Fills the "not set" marks: type -1 and kAbsent in the amounts, with flags and curves left at
// zero. CheckWPrint accepts this state, so a host that never asks for white print can start its
// job.
void WPrintDefaults(QvsWPrint* w) {
  std::memset(w, 0, sizeof(*w));
  w->type = -1;
  for (uint32_t& v : w->reduction_rate) v = kAbsent;
  for (uint32_t& v : w->reduction_w_min) v = kAbsent;
  w->w_max = w->w_min = w->rate = kAbsent;
  for (uint32_t& v : w->target_color) v = kAbsent;
  for (uint32_t& v : w->range_color) v = kAbsent;
  w->range_max = kAbsent;
}

// ---- set value ------------------------------------------------------------------

// Text enhancement 3 needs a 2:1 reduction, 2-bit output and 1, 4 or 5 colours.
bool IsTextEdge07Condition(const _QVS_INSTANCE* in, const CgrClrMgr* colours) {
  // Depends only on halftone settings fixed at creation and on the colour count they lead to, so
  // the answer does not change with other set values.
  const int32_t bits = in->halftone.bit_per_color;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  return in->halftone.h_expansion == kQvsHalving && (bits == 2 || bits == 34 || bits == 66) &&
         (n == 1 || n == 4 || n == 5);
}

// Copies the bytes instead of casting the pointer, so the host's value need not be aligned for a
// 32-bit read.
uint32_t Word(const void* v) {
  uint32_t w;
  std::memcpy(&w, v, sizeof(w));
  return w;
}

// Every check of a kind runs before anything is stored, so a refused value
// leaves the instance as it was.
uint32_t SetValueOfKind(_QVS_INSTANCE* in, int kind, const void* value, const CgrClrMgr* colours) {
  // In colour format 2 the pattern dither, under-white and white print kinds are refused before
  // their values are read; the other kinds do not look at it.
  const bool special = Cgr_GetColorIOFormat(colours) == 2;
  switch (kind) {
    case QVS_REDUCTION_METHOD: {
      const uint32_t v = Word(value);
      // The range is tested before the expansion, so a value of 2 yields 20123 whether or not the
      // job halves.
      if (v > 1) return 20123;
      if (in->halftone.h_expansion != kQvsHalving) return 20124;
      in->reduction_method = static_cast<int32_t>(v);
      return 0;
    }
    case QVS_TEXT_ENHANCE: {
      const uint32_t v = Word(value);
      // 0 and 3 are the only accepted modes, and 0, which needs no condition, takes an earlier 3
      // back.
      if (v == 3) {
        if (!IsTextEdge07Condition(in, colours)) return 20122;
      } else if (v != 0) {
        return 20121;
      }
      in->text_enhance = v;
      return 0;
    }
    case QVS_PATTERN_DITHER_UPPER:
    case QVS_PATTERN_DITHER_UPPER_1: {
      const int k = kind == QVS_PATTERN_DITHER_UPPER ? 0 : 1;
      if (special) return k == 0 ? 20131 : 20132;
      // The host passes one word per colour, kQvsColors in all, even when the job uses fewer. Only
      // the places that colour codes 1 and 2 take in the output order may hold a limit, up to 255;
      // a non-zero word elsewhere refuses the whole array.
      uint32_t words[kQvsColors];
      std::memcpy(words, value, sizeof(words));
      const uint32_t o1 = Cgr_GetOutputColorOrder(colours, 1), o2 = Cgr_GetOutputColorOrder(colours, 2);
      for (uint32_t i = 0; i < static_cast<uint32_t>(kQvsColors); ++i) {
        if (i == o1 || i == o2) {
          if (words[i] > 255) return k == 0 ? 20112 : 20113;
        } else if (words[i] != 0) {
          return k == 0 ? 20117 : 20118;
        }
      }
      std::memcpy(in->pd_upper[k], words, sizeof(words));
      return 0;
    }
    case QVS_PIXEL_UNDER_WHITE: {
      if (special) return 20133;
      const uint32_t v = Word(value);
      if (v > 1) return 20114;
      // Switching it on requires input type 4; switching it off is accepted for any input type.
      if (v == 1 && in->image.input_type != 4) return 20115;
      in->under_white = v;
      return 0;
    }
    case QVS_CALIB_MDF:
    case QVS_CALIB_OTHER_MDF_1: {
      const int k = kind == QVS_CALIB_MDF ? 0 : 1;
      // The test reads the record already held, not the new one: once a slot has a valid duty
      // record, from an earlier call or from the creation option, it cannot be replaced.
      if (IsDutyRecord(in->mdf[k])) return k == 0 ? 20107 : 20108;
      std::memcpy(in->mdf[k], value, sizeof(in->mdf[k]));
      return 0;
    }
    case QVS_LUT_ADJUST_W_PRINT_OUTPUT:
      if (special) return 20128;
      return SetWPrintOutput(&in->w_print, static_cast<const _QVS_W_PRINT_OUTPUT_INFO*>(value)) ? 0 : 20109;
    case QVS_LUT_ADJUST_W_PRINT_CALC_W:
      if (special) return 20129;
      return SetWPrintW(&in->w_print, static_cast<const _QVS_W_PRINT_W_INFO*>(value)) ? 0 : 20110;
    case QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK:
      if (special) return 20130;
      return SetWPrintReduction(&in->w_print, static_cast<const _QVS_W_PRINT_REDUCTION_INFO*>(value)) ? 0 : 20111;
    case QVS_COPY_ADDITIONAL_LUT:
    case QVS_COPY_ADDITIONAL_LUT_1: {
      const int k = kind == QVS_COPY_ADDITIONAL_LUT ? 0 : 1;
      const uint32_t fail = k == 0 ? 20119 : 20120;
      // Bit 4 of the data mask requests the data that QVSCreateRHData builds at job start. Without
      // it an additional LUT is refused.
      if ((in->data_mask & 4) == 0) {
        Detail(kDetailAddLutMask);
        return fail;
      }
      // Both additional LUTs depend on the second duty record, so QVS_CALIB_OTHER_MDF_1 must come
      // before them unless the creation option already carried a valid record.
      if (!IsDutyRecord(in->mdf[1])) {
        Detail(kDetailAddLutMdf);
        return fail;
      }
      const auto* v = static_cast<const _QVS_ADDITIONAL_LUT*>(value);
      if (v->data == nullptr || v->size == 0) return fail;
      // The new copy is made before the old block is freed, so running out of memory leaves the
      // earlier LUT in place. The instance owns the copy, and the host may release its own data
      // after the call.
      uint8_t* copy = CopyTable(in, v->data, v->size);
      if (copy == nullptr) return fail;
      if (in->additional_lut[k].data != nullptr) Mgr_FreeMem(in->mem_mgr, in->additional_lut[k].data);
      in->additional_lut[k] = QvsAdditionalLut{v->size, copy};
      return 0;
    }
    default:
      return 20106;
  }
}

// ---- job start ----------------------------------------------------------------

void SetDoubleGamma(_QVS_INSTANCE* in, const QvsReadController* rc, const CgrClrMgr* colours) {
  // -1 means "no usable value" throughout; QVS_GetDoubleGamma turns it into its own result codes.
  in->dg_lut0 = in->dg_lut255 = -1;
  if (const RscLutParser* lut = QVSGetLutParser(rc, 0)) {
    uint32_t g0 = 0, g255 = 0;
    Rsc_GetLutDblGammaPair(lut, in->halftone.output_type == 0, &g0, &g255);
    in->dg_lut0 = static_cast<int32_t>(g0);
    in->dg_lut255 = static_cast<int32_t>(g255);
    // A LUT value counts only when the read controller reports the same number for the first
    // intent. If the parser gives 10 and the controller 12, -1 is kept.
    if (in->dg_lut0 != QVSGetDblGamma0(rc, 0)) in->dg_lut0 = -1;
    if (in->dg_lut255 != QVSGetDblGamma255(rc, 0)) in->dg_lut255 = -1;
  }
  for (auto& pair : in->dg_sml) pair[0] = pair[1] = -1;
  const RscSmlParser* sml = QVSGetSmlParser(rc, 0, 0);
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (sml == nullptr || n < 1 || n > static_cast<uint32_t>(kQvsColors)) return;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(i));
    // A colour without a code ends the list under one generation's rule, leaving the remaining
    // pairs at -1; under the other rule the parser is asked even for that code.
    if (code == kAbsent && QVSRules(in).sml_gamma_stops_at_unset) break;
    in->dg_sml[i][0] = static_cast<int32_t>(Rsc_GetSmlDoubleGamma0(sml, code));
    in->dg_sml[i][1] = static_cast<int32_t>(Rsc_GetSmlDoubleGamma255(sml, code));
  }
}

// The job-start steps after the print mode's resources are read; the result
// code of the first failing step, or 0.
uint32_t BuildJob(_QVS_INSTANCE* in, QvsReadController* rc, CgrClrMgr* colours) {
  const uint32_t mask = in->data_mask;
  QvsHtController* ht = nullptr;
  QvsRastel2Data* r2 = nullptr;
  QvsRastel3Data* r3 = nullptr;
  QvsRh* rh = nullptr;
  // Mask bit 1 asks for Rastel2 data, bit 2 for Rastel3 data and bit 4 for RH data. The first two
  // are built with the halftone controller, so it is created for either of them.
  if ((mask & 3) != 0) {
    ht = QVSCreateHtController(in, rc, colours);
    if (ht == nullptr) return 20206;
  }
  // A second intent alongside an all-XMTP intent word cannot be served by Rastel2 or Rastel3 data.
  // A job with only mask bit 4 is not stopped by this.
  const bool secondIntentUnserved =
      QVSRules(in).intent_info && in->intent_info == -1 && in->option.intchg_intent_type != -1;
  if ((mask & 1) != 0) {
    if (secondIntentUnserved) return 20221;
    r2 = QVSCreateRASTEL2Data(in, rc, ht, colours);
    if (r2 == nullptr) return 20207;
  }
  if ((mask & 2) != 0) {
    if (secondIntentUnserved) return 20222;
    r3 = QVSCreateRASTEL3Data(in, rc, ht, colours);
    if (r3 == nullptr) return 20208;
  }
  // Halving works only from a 3D or 4D LUT, without LUT user data, white print, under-white or
  // input types above 100. With mask 4 alone there is no controller, so `lut` is false and a
  // halving job ends with 20218.
  if (in->halftone.h_expansion == kQvsHalving) {
    const bool lut = ht != nullptr && QVSHtc_IfLutType3D4D(ht) != 0;
    if ((r2 != nullptr && QVSR2m_HasLutUserData(r2) != 0) || in->w_print.type != -1 || in->under_white != 0 ||
        !lut || in->image.input_type > 100) {
      return 20218;
    }
  }
  if ((mask & 4) != 0) {
    rh = QVSCreateRHData(in, rc, colours);
    if (rh == nullptr) return 20209;
  }
  // The controller outlives this function only in a Rastel2 job. With mask 2 it served to build
  // the Rastel3 data and is deleted here, so in->ht_ctrl stays null and the halftone and page
  // calls return their failure codes. Hybrid setup applies to halftone types 5 and 6.
  if ((mask & 1) != 0) {
    if (QVSHtc_SetResourceData(ht, r2) != 0) return 20210;
    if ((in->halftone.ht_type == 5 || in->halftone.ht_type == 6) && QVSHtc_SetHybridED(ht, &in->halftone) != 0)
      return 20211;
  } else if (ht != nullptr) {
    if (QVSHtc_DeleteHtController(ht, in->mem_mgr) != 0) return 20212;
    ht = nullptr;
  }
  // The instance takes the pieces only after every step that can fail. StartJob relies on this:
  // in->clr_mgr tells it whether the colour manager has been handed over.
  in->clr_mgr = colours;
  in->ht_ctrl = ht;
  in->rastel3_data = r3;
  in->rh_data = rh;
  in->rastel2_data = r2;
  SetDoubleGamma(in, rc, colours);
  return 0;
}

uint32_t StartJob(_QVS_INSTANCE* in) {
  // A duty record that differs from the creation option needs an intent to apply to. Setting
  // QVS_CALIB_OTHER_MDF_1 to other words without a second intent is accepted at that moment and
  // refused here.
  for (int k = 0; k < kQvsIntents; ++k) {
    if (in->cb.Memcmp(in->mdf[k], in->option.multi_duty, sizeof(in->mdf[k])) != 0 && in->mdf_intent[k] == -1) {
      return 20220;
    }
  }
  if (!CheckWPrint(&in->w_print)) return 20217;
  QvsReadController* rc = QVSCreateResReadController(&in->cb, in->mem_mgr);
  if (rc == nullptr) return 20205;
  // The generation's rules are attached before the first lookup on the controller.
  rc->generation = &QVSRules(in);
  CgrClrMgr* colours = nullptr;
  uint32_t result = 0;
  // Each step feeds the next: the print mode gives the black ink code, the colour manager is
  // created with that code, and the resources are read with the colour manager. A failure before
  // BuildJob gives 20205.
  if (QVSFindPrintMode(rc, &in->halftone, in->mdf_intent) != 0) {
    result = 20205;
  } else if (const int32_t black = QVSGetBlackInkCode(rc); black == -1) {
    result = 20205;
  } else if ((colours = Cgr_CreateClrMgr<B>(in->halftone.output_type, static_cast<uint32_t>(in->halftone.bit_per_color),
                                             static_cast<uint32_t>(black), in->mem_mgr)) == nullptr) {
    Detail(kDetailColourManager);
    result = 20205;
  } else if (QVSReadAllResource(rc, colours) != 0) {
    result = 20205;
  } else {
    result = BuildJob(in, rc, colours);
  }
  // The resource copies are the job start's alone; a failed start gives them
  // back too, so that a retry does not hold two sets.
  const uint32_t released = QVSDeleteResReadController(rc);
  // The step's own code takes precedence over a failed release. The colour manager is deleted here
  // only while the instance has not taken it over.
  if (result != 0) {
    if (colours != nullptr && in->clr_mgr != colours) Cgr_DeleteClrMgr<B>(colours, in->mem_mgr);
    return result;
  }
  if (released != 0) return 20213;
  // With the job built, the copied option tables are freed. Codes and tables run in parallel: a
  // failed free of the calibration table, index 1, gives 20215.
  const uint32_t codes[3] = {20214, 20215, 20216};
  const uint8_t** tables[3] = {&in->option.printer_id, &in->option.calib_table, &in->option.user_spec_color};
  for (int i = 0; i < 3; ++i) {
    if (*tables[i] == nullptr) continue;
    if (Mgr_FreeMem(in->mem_mgr, const_cast<uint8_t*>(*tables[i])) != 0) return codes[i];
    *tables[i] = nullptr;
  }
  // Set last, so a start that fails on the way leaves the instance unstarted and the calls that
  // need a started job keep refusing.
  in->state |= kQvsJobStarted;
  return 0;
}

// Covers the memory, string and number callbacks. Calloc and Free are not in the list; they go
// straight to QVSCreateMemMgr.
bool AllHostCallbacks(const _QVS_CALLBACK_FUNC* cb) {
  return cb->Memcpy != nullptr && cb->Memset != nullptr && cb->Memcmp != nullptr && cb->Strcpy != nullptr &&
         cb->Strcmp != nullptr && cb->Strncmp != nullptr && cb->Strlen != nullptr && cb->Atoi != nullptr;
}

}  // namespace

namespace zr::hte {

// Gathers a build's compile-time switches into one record read at run time, so the same code can
// serve instances of both generations. The record is static, one per build type, and an instance
// can keep the pointer without owning it.
template <class B>
const QvsGeneration* QVSGenerationOf() {
  static constexpr QvsGeneration kRules{B::kIntentInfo, B::kSmlGammaStopsAtUnset, B::kUbecDetailAlways,
                                        B::kDitherNumbers, B::kXmtpFirstModeOnly, B::kPdWithoutUniform,
                                        &Rsc_CreateIndexResParser<B>};
  return &kRules;
}
template const QvsGeneration* QVSGenerationOf<Q8Build>();
template const QvsGeneration* QVSGenerationOf<Q3Build>();

const QvsGeneration& QVSRules(const _QVS_INSTANCE* in) {
  // An instance with no generation set follows the Q8Build rules.
  return in->generation != nullptr ? *in->generation : *QVSGenerationOf<Q8Build>();
}

}  // namespace zr::hte

extern "C" {

// Clears the whole record, then sets the fields whose neutral value is not zero. -1 in
// intchg_intent_type means there is no second intent, and SetIntentInfo and StartJob test for
// exactly that.
uint32_t QVS_GetDefaultValue(_QVS_OPTION_INFO* option) {
  if (option == nullptr) return 101;
  *option = _QVS_OPTION_INFO{};
  option->color_adj.gamma = -1;
  option->xmtp_adj.mono_gamma = 220;
  for (uint32_t& d : option->multi_duty) d = kDefaultDuty;
  option->intchg_intent_type = -1;
  option->intchg_clear_flag = -1;
  return 0;
}

// Answers without an instance, using a memory manager that lives only for this call. `order` needs
// room for every real output colour, and 0 is returned for any failure.
int32_t QVS_GetOutputColorOrderRough(int32_t outputType, signed char* order, const _QVS_CALLBACK_FUNC* callbacks) {
  if (order == nullptr || callbacks == nullptr) return 0;
  MgrMemMgr* mem = QVSCreateMemMgr(callbacks->Calloc, callbacks->Free);
  if (mem == nullptr) return 0;
  // The bit depth is not known here, so depth code 1 is tried first and 34 only if no colour
  // manager comes of it. The black code is passed as 0.
  CgrClrMgr* colours = Cgr_CreateClrMgr<B>(outputType, 1, 0, mem);
  if (colours == nullptr) colours = Cgr_CreateClrMgr<B>(outputType, 34, 0, mem);
  int32_t result = 0;
  if (colours != nullptr) {
    const uint32_t n = Cgr_GetRealOutputColorNum(colours);
    result = static_cast<int32_t>(n);
    for (uint32_t i = 0; i < n && result != 0; ++i) {
      const uint32_t code = Cgr_GetRealOutputColorCode(colours, static_cast<int32_t>(i));
      // A low byte of 0xFF makes the whole result 0, though entries before it have already been
      // written to `order`.
      if ((code & 0xFF) == 0xFF) result = 0;  // the list ends there
      else order[i] = static_cast<signed char>(code);
    }
  }
  Mgr_DeleteMemMgr(mem);
  return result;
}

uint32_t QVS_CreateInstanceEx(void** handle, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                              const _QVS_OPTION_INFO* option, const _QVS_CALLBACK_FUNC* callbacks,
                              uint32_t dataMask) {
  return QVSCreateInstanceOf<B>(handle, image, halftone, option, callbacks, dataMask);
}

}  // extern "C"

// G selects only the generation record kept in the instance. Detail numbers and the colour manager
// come from B, the Q8Build alias, in both instantiations.
template <class G>
uint32_t zr::hte::QVSCreateInstanceOf(void** handle, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                                      const _QVS_OPTION_INFO* option, const _QVS_CALLBACK_FUNC* callbacks,
                                      uint32_t dataMask) {
  // The handle is cleared before any check, so the host sees null after every failure.
  if (handle != nullptr) *handle = nullptr;
  if (handle == nullptr || image == nullptr || halftone == nullptr || callbacks == nullptr) return 20001;
  if (!AllHostCallbacks(callbacks)) {
    Detail(B::kDetailCallbacks);
    return 20002;
  }
  // A local default record is enough, because the instance keeps its own copy of the option.
  _QVS_OPTION_INFO defaults;
  if (option == nullptr) {
    QVS_GetDefaultValue(&defaults);
    option = &defaults;
  }
  // The memory manager comes first because the instance itself is allocated from it. Each later
  // failure therefore needs only Mgr_DeleteMemMgr.
  MgrMemMgr* mem = QVSCreateMemMgr(callbacks->Calloc, callbacks->Free);
  if (mem == nullptr) {
    Detail(B::kDetailMemMgr);
    return 20003;
  }
  // A temporary colour manager, used to test that output type and bit depth go together and to
  // read the colour format. The job's own one is made at start, when the black ink code is known.
  CgrClrMgr* colours =
      Cgr_CreateClrMgr<B>(halftone->output_type, static_cast<uint32_t>(halftone->bit_per_color), 0, mem);
  if (colours == nullptr) {
    Detail(kDetailColourManager);
    Mgr_DeleteMemMgr(mem);
    return 20006;
  }
  // Fields not assigned below, such as ht_ctrl and the additional LUTs, are later tested for null,
  // so this block has to start out zeroed.
  auto* in = static_cast<_QVS_INSTANCE*>(Mgr_AllocMem(mem, sizeof(_QVS_INSTANCE)));
  if (in == nullptr) {
    Mgr_DeleteMemMgr(mem);
    return 20004;
  }
  in->mem_mgr = mem;
  // Must precede SetCreateParamInfo, which picks the intent rule through QVSRules.
  in->generation = QVSGenerationOf<G>();
  if (!SetCreateParamInfo(in, colours, image, halftone, *option, callbacks, dataMask)) {
    Mgr_DeleteMemMgr(mem);
    return 20005;
  }
  in->dg_lut0 = in->dg_lut255 = -1;
  for (auto& pair : in->dg_sml) pair[0] = pair[1] = -1;
  // Both duty slots begin as the option's words, so StartJob can recognise a slot that was changed
  // later by comparing it with the option.
  for (auto& words : in->mdf) std::memcpy(words, in->option.multi_duty, sizeof(words));
  in->mdf_intent[0] = halftone->intent_type;
  in->mdf_intent[1] = in->option.intchg_intent_type;
  WPrintDefaults(&in->w_print);
  in->reduction_method = -1;
  in->state = kQvsCreated;
  Cgr_DeleteClrMgr<B>(colours, mem);
  *handle = in;
  return 0;
}
template uint32_t zr::hte::QVSCreateInstanceOf<Q8Build>(void**, const _QVS_IMAGE_INFO*, const _QVS_HALFTONE_INFO*,
                                                        const _QVS_OPTION_INFO*, const _QVS_CALLBACK_FUNC*, uint32_t);
template uint32_t zr::hte::QVSCreateInstanceOf<Q3Build>(void**, const _QVS_IMAGE_INFO*, const _QVS_HALFTONE_INFO*,
                                                        const _QVS_OPTION_INFO*, const _QVS_CALLBACK_FUNC*, uint32_t);

extern "C" {

uint32_t QVS_StartJob(void* handle) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 20201;
  if ((in->state & kQvsCreated) == 0) return 20203;
  if (Started(in)) return 20204;
  return StartJob(in);
}

uint32_t QVS_SetValue(void* handle, int kind, const void* value) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 20101;
  if (value == nullptr) return 20102;
  // The temporary colour manager is built before the state is tested, so the result is collected
  // in `rc` and all paths below meet at the one deletion.
  CgrClrMgr* colours = Cgr_CreateClrMgr<B>(in->halftone.output_type,
                                           static_cast<uint32_t>(in->halftone.bit_per_color), 0, in->mem_mgr);
  if (colours == nullptr) {
    Detail(kDetailColourManager);
    return 20116;
  }
  uint32_t rc = 0;
  if ((in->state & kQvsCreated) == 0) {
    rc = 20104;
  } else if (Started(in)) {
    rc = 20105;
  } else {
    rc = SetValueOfKind(in, kind, value, colours);
  }
  Cgr_DeleteClrMgr<B>(colours, in->mem_mgr);
  // Marked only after a value was really stored; a refused call leaves the state bits alone.
  if (rc == 0) in->state |= kQvsValueSet;
  return rc;
}

// Checks the handle and nothing more. The instance stays started, so another QVS_StartJob returns
// 20204; a new job needs a new instance.
uint32_t QVS_EndJob(void* handle) { return handle == nullptr ? 20301 : 0; }

uint32_t QVS_DeleteInstance(void* handle) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 0;
  // The reset takes no instance, so it is not tied to this handle. The instance lies in memory of
  // the manager deleted next, so `in` and the host's handle must not be used after that.
  QVSResetExtraOutputTypeTable();
  Mgr_DeleteMemMgr(in->mem_mgr);
  return 0;
}

uint32_t QVS_SetBRSFunc(void* handle, const _QVS_BRS_FUNC* brs) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 301;
  if (!Started(in)) return 303;
  return QVSHtc_SetBrs(in->ht_ctrl, brs) == 0 ? 0 : 302;
}

uint32_t QVS_SetDataShiftFunc(void* handle, const _QVS_DATASHIFT_FUNC* shift) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 401;
  if (!Started(in)) return 403;
  return QVSHtc_SetDataShift(in->ht_ctrl, shift, in->clr_mgr) == 0 ? 0 : 402;
}

uint32_t QVS_SetABRFunc(void* handle, const _QVS_ABR_FUNC* abr) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 1601;
  if (!Started(in)) return 1603;
  return QVSSetABR(in->rh_data, abr) == 0 ? 0 : 1602;
}

uint32_t QVS_ResetSwitchingPos(void* handle, const int32_t* switchPos) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 501;
  // There is no started test: ht_ctrl is null until a job start has stored it, and it stays null
  // in a job without Rastel2 data. Both cases give 502.
  return (in->ht_ctrl != nullptr && QVSHtc_ResetSwitchingPos(in->ht_ctrl, switchPos) == 0) ? 0 : 502;
}

uint32_t QVS_StartPage(void* handle, const int32_t* switchPos) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 601;
  if (!Started(in)) return 603;
  return (in->ht_ctrl != nullptr && QVSHtc_StartPage(in->ht_ctrl, switchPos) == 0) ? 0 : 602;
}

uint32_t QVS_Halftone(void* handle, unsigned char** outputBuffer, int32_t* generateFlag, const void** inputBuffer,
                      const unsigned char** intentData, int32_t hSize, int32_t hOffset, int32_t vSize,
                      int32_t vPosition) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 701;
  // Stands in for the started test as well, so a call before job start and a failed halftone step
  // return the same 702.
  if (in->ht_ctrl == nullptr) return 702;
  return QVSHtc_Halftone(in->ht_ctrl, outputBuffer, generateFlag, inputBuffer, intentData, hSize, hOffset, vSize,
                         vPosition) == 0
             ? 0
             : 702;
}

uint32_t QVS_ConvertColor(void* handle, unsigned char** inkBuffer, int32_t* startOffset, int32_t* dataSize,
                          const void** inputBuffer, const unsigned char** intentData, int32_t hSize, int32_t hOffset,
                          int32_t vSize, int32_t vPosition) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 801;
  if (in->ht_ctrl == nullptr) return 802;
  return QVSHtc_ConvertColor(in->ht_ctrl, inkBuffer, startOffset, dataSize, inputBuffer, intentData, hSize, hOffset,
                             vSize, vPosition) == 0
             ? 0
             : 802;
}

uint32_t QVS_EndPage(void* handle) { return handle == nullptr ? 901 : 0; }

// Uses the colour manager built at job start, with the real black ink code. Any refusal returns 0,
// and a code with low byte 0xFF does so after earlier entries were written; `order` must have room
// for all real colours.
int32_t QVS_GetOutputColorOrder(void* handle, signed char* order) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr || order == nullptr || !Started(in)) return 0;
  const uint32_t n = Cgr_GetRealOutputColorNum(in->clr_mgr);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = Cgr_GetRealOutputColorCode(in->clr_mgr, static_cast<int32_t>(i));
    if ((code & 0xFF) == 0xFF) return 0;
    order[i] = static_cast<signed char>(code);
  }
  return static_cast<int32_t>(n);
}

uint32_t QVS_GetOutputBufferSize(void* handle, int32_t* sizes) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr || sizes == nullptr) return 1001;
  if (!Started(in)) return 1004;
  const uint32_t n = Cgr_GetRealOutputColorNum(in->clr_mgr);
  if (n == 0) return 1002;
  // One size per real output colour. A size of 0 stops the loop with 1003, leaving the sizes
  // before it already written.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t size = QVSHtc_GetWriteOutBufSize(in->ht_ctrl, static_cast<int32_t>(i));
    if (size == 0) return 1003;
    sizes[i] = static_cast<int32_t>(size);
  }
  return 0;
}

uint32_t QVS_GetInkBufferSize(void* handle, int32_t* size) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr || size == nullptr) return 1101;
  if (!Started(in)) return 1103;
  uint32_t n = QVSHtc_GetIntermLineLength(in->ht_ctrl);
  if (n == 0) return 1102;
  // Two bytes per amount double the line length: 5000 becomes 10000.
  if (QVSHtc_IsXmtpMode(in->ht_ctrl) != 0) n *= 2;  // 16-bit ink amounts
  *size = static_cast<int32_t>(n);
  return 0;
}

// These three calls do no work: they ignore their arguments and return a fixed non-zero code.
uint32_t QVS_GetDotCount(void*, unsigned int*, int32_t, int32_t) { return 1205; }
uint32_t QVS_GetDotCount64(void*, unsigned long long*, int32_t) { return 1303; }
uint32_t QVS_GetColorConvertData(void*, unsigned char*, const void*) { return 2305; }

uint32_t QVS_GetSlut(void* handle, unsigned char** slut, int32_t* size) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr || slut == nullptr || size == nullptr) return 1401;
  if (!Started(in)) return 1403;
  // The host receives a pointer to the engine's own block, not a copy, so it must not free it or
  // use it after the instance is deleted.
  const uint8_t* block = QVSR3m_GetSlut(in->rastel3_data, size);
  if (block == nullptr) return 1402;
  *slut = const_cast<unsigned char*>(block);
  return 0;
}

uint32_t QVS_GetDoubleGamma(void* handle, int32_t* dgLut0, int32_t* dgLut255, int32_t* dgSml0, int32_t* dgSml255) {
  _QVS_INSTANCE* in = Inst(handle);
  if (in == nullptr) return 1501;
  if (!Started(in)) return 1508;
  if (dgLut0 == nullptr || dgLut255 == nullptr || dgSml0 == nullptr || dgSml255 == nullptr) return 1502;
  *dgLut0 = in->dg_lut0;
  *dgLut255 = in->dg_lut255;
  // The values are handed out before they are judged, so codes 1504 to 1507 still come with all
  // outputs filled in. The two SML arrays need one place per output colour.
  const uint32_t n = Cgr_GetOutputColorNum(in->clr_mgr);
  if (n == 0 || n > static_cast<uint32_t>(kQvsColors)) return 1503;
  for (uint32_t i = 0; i < n; ++i) {
    dgSml0[i] = in->dg_sml[i][0];
    dgSml255[i] = in->dg_sml[i][1];
  }
  // The checks run from missing to differing values: no LUT value, no SML value, colours that
  // disagree, then LUT against SML. Pairs (3,5), (3,5), (3,6) give 1506. Once the colours agree,
  // comparing the LUT with the first one covers them all.
  if (in->dg_lut0 == -1 || in->dg_lut255 == -1) return 1504;
  for (uint32_t i = 0; i < n; ++i) {
    if (in->dg_sml[i][0] == -1 || in->dg_sml[i][1] == -1) return 1505;
  }
  for (uint32_t i = 1; i < n; ++i) {
    if (in->dg_sml[i][0] != in->dg_sml[0][0] || in->dg_sml[i][1] != in->dg_sml[0][1]) return 1506;
  }
  if (in->dg_lut0 != in->dg_sml[0][0] || in->dg_lut255 != in->dg_sml[0][1]) return 1507;
  return 0;
}

// Takes no handle, so it can also be asked after a creation that failed.
uint32_t QVS_GetErrorInfo(const char** text) { return QVSGetErrorInfo(text); }

}  // extern "C"
