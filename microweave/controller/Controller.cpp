/*
 * Drives one engine job for the exported C calls. Initialize reads the print-mode values through
 * the caller's reader, derives the raster geometry, and starts a job or restarts it when that
 * geometry or the model file has changed. It then writes derived values back into the caller's
 * store and opens a page, unless the open one is to continue. DoMicroWeave and MoveDown feed lines
 * into that page. The engine gets the caller's output and the resource store through m_zrf, so
 * both are filled in before the job starts, and the job is ended before the store is replaced.
 */
#include "microweave/controller/Controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <new>
#include <numeric>

#include "microweave/decomp/ModelDecomp.h"
#include "halftone/rsccoder/RscCoder.h"

namespace {

// Every ink's shift is 0 for the jobs this controller starts.
const std::int8_t dmy_shiftdata[64] = {};

// Answer when a print-mode value or image record that the set-up needs is absent or unusable.
constexpr std::int32_t kMissing = MWIF_ERR_INTERNAL;

// Names the module a raw engine code belongs to: 250 falls in 201 to 300 and gives the logic
// engine text, while negative codes and those above 900 are unknown.
const char* RangeText(std::int32_t code) {
  struct Range {
    std::int32_t lo, hi;
    const char* text;
  };
  static constexpr Range kRanges[] = {
      {1, 100, "Core Module Error"},
      {101, 200, "Resource Module Error"},
      {201, 300, "Logic Engine Module Error"},
      {301, 400, "Rastel Command Module Error"},
      {401, 500, "Raster data Buffering Module Error"},
      {501, 600, "Decompress Module Error"},
      {601, 700, "Simple Trandform Module Error"},
      {701, 800, "Simple Trandform Resource Module Error"},
      {801, 900, "API Error"},
  };
  for (const Range& r : kRanges)
    if (code >= r.lo && code <= r.hi) return r.text;
  return "Unknown Error";
}

// Rounds up for a non-negative a and a positive b: 7 over 2 is (2 + 7 - 1) / 2 = 4.
[[maybe_unused]] std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (b + a - 1) / b; }

}  // namespace

// The print-mode values of one Initialize call, read through the caller's
// value reader: a pointer into the caller's store (null when not set) and its
// element count.
struct CIRACModuleController::Values {
  MW_INIT_PARAM_ST* init;

  // The pointer leads into the caller's own storage, so writing through it changes the caller's
  // value. The count falls back to the reported element size when the reader returns no positive
  // count.
  void* Ptr(PARAM_ID id, std::int32_t* count = nullptr) const {
    if (init->m_getValueFunc == nullptr) return nullptr;
    void* p = nullptr;
    std::int32_t size = 0, type = 0;
    const std::int32_t n = init->m_getValueFunc(init->m_getValueParam, id, &p, &size, &type);
    if (count != nullptr) *count = n > 0 ? n : size;
    return p;
  }
  const std::int32_t* I32(PARAM_ID id) const { return static_cast<const std::int32_t*>(Ptr(id)); }
  // The fallback covers only an absent value; a stored 0 comes back as 0, so callers that divide
  // have to check for it.
  std::int32_t Or(PARAM_ID id, std::int32_t fallback) const {
    const std::int32_t* p = I32(id);
    return p != nullptr ? *p : fallback;
  }
  // Writes a derived value: the first element, and 1 in the second where the
  // value has one. A value the store does not hold is skipped.
  void Put(PARAM_ID id, std::int64_t value, bool flagSecond = true) const {
    std::int32_t count = 0;
    auto* p = static_cast<std::int32_t*>(Ptr(id, &count));
    if (p == nullptr) return;
    p[0] = static_cast<std::int32_t>(value);
    if (flagSecond && count >= 2) p[1] = 1;
  }
};

CIRACModuleController::CIRACModuleController() : m_zrf(MakeZrfCommon()) {}

// The body runs before the members are destroyed, so the engine job ends while the store and
// output record that m_zrf points to still exist.
CIRACModuleController::~CIRACModuleController() { EndJob(); }

// Takes the engine's raw code and keeps it readable in the low bits: 250 (0xFA) becomes
// 0x7F2000FA. Zero passes through and is not written to the error log.
std::int32_t CIRACModuleController::ConvertErrorCode(std::int32_t code) {
  if (code == 0) return 0;
  char text[128];
  std::snprintf(text, sizeof text, "MW : %s(%d)\n", RangeText(code), code);
  m_trace.DumpErrSTR(text);
  return code | MWIF_ERR_ENGINE;
}

void CIRACModuleController::EndJob() {
  // Makes repeated calls harmless: failure paths, restarts and the destructor can all call this
  // without knowing whether a job is open.
  if (!m_jobStarted) return;
  // The job ends whatever its trace can have (the destructor ends it too).
  auto trace = [](auto write) {
    try {
      write();
    } catch (const std::bad_alloc&) {
    }
  };
  trace([&] { m_trace.DumpAPI_IRAC_EndJob(); });
  const std::int32_t r = IRAC_EndJob(m_engine);
  trace([&] { m_trace.DumpAPI_ReturnCode(r); });
  // Cleared whatever the engine answered, so the old handle is not used again and the next
  // Initialize starts a new job.
  m_engine = nullptr;
  m_jobStarted = false;
}

std::int32_t CIRACModuleController::StartJob(IRAC_IDENTIFIER* id, IRAC_PRINTDATA_INFO* info, IRAC_OPTION* opt,
                                             IRAC_VALUE* val) {
  m_trace.DumpAPI_IRAC_StartJob(id, info, opt, val);
  // m_zrf must already carry its contexts here. m_jobStarted is left to the caller, which sets it
  // only after this succeeded.
  const std::int32_t r = IRAC_StartJob(&m_engine, id, info, opt, val, &m_zrf);
  m_trace.DumpAPI_OFFSET_AREA(val);
  m_trace.DumpAPI_ReturnCode(r);
  return ConvertErrorCode(r);
}

std::int32_t CIRACModuleController::StartEnginePage(std::int32_t left, const std::int8_t* inks) {
  m_trace.DumpAPI_IRAC_StartPage(left, inks);
  const std::int32_t r = IRAC_StartPage(m_engine, left, inks);
  m_trace.DumpAPI_ReturnCode(r);
  return ConvertErrorCode(r);
}

std::int32_t CIRACModuleController::EndEnginePage() {
  m_trace.DumpAPI_IRAC_EndPage();
  const std::int32_t r = IRAC_EndPage(m_engine);
  m_trace.DumpAPI_ReturnCode(r);
  return ConvertErrorCode(r);
}

std::int32_t CIRACModuleController::DrawData(const IRACS_RASTERDATA* d) {
  m_trace.DumpAPI_IRAC_DrawData(d);
  const std::int32_t r = IRAC_DrawData(m_engine, d);
  m_trace.DumpAPI_ReturnCode(r);
  return ConvertErrorCode(r);
}

// value is an output whose type depends on kind, from a single integer to a record that itself
// points at a buffer to fill.
std::int32_t CIRACModuleController::GetValue(std::int32_t kind, void* value) {
  // The older generation traces the call before the engine runs it, as its
  // other wrappers do.
  if constexpr (kMwQ3) m_trace.DumpAPI_IRAC_GetValue(kind, value);
  const std::int32_t r = IRAC_GetValue(m_engine, kind, value);
  if constexpr (!kMwQ3) m_trace.DumpAPI_IRAC_GetValue(kind, value);
  m_trace.DumpAPI_ReturnCode(r);
  return ConvertErrorCode(r);
}

std::int32_t CIRACModuleController::SetValue(std::int32_t kind, void* value) {
  m_trace.DumpAPI_IRAC_SetValue(kind, value);
  const std::int32_t r = IRAC_SetValue(m_engine, kind, value);
  m_trace.DumpAPI_ReturnCode(r);
  return ConvertErrorCode(r);
}

#if !ZR_MWQ3
// Derives the job's parameters from the print-mode values and the first image record, and sets
// changed when one differs from the stored member. The members are updated only after all checks
// have passed, so a kMissing answer leaves them as they were.
std::int32_t CIRACModuleController::ReInitCheckCurrent(const Values& v, bool& changed) {
  MW_INIT_PARAM_ST& in = *v.init;
  const bool core = m_mode == 1;
  // Defaults for every mode but 1. As the instruction is 8 here and 0 in mode 1, a switch into or
  // out of mode 1 always shows up as a change and restarts the job.
  std::int32_t paper = 0, unitExp = 0, instruction = 8;
  if (core) {
    paper = v.Or(775, 0) == 3 ? 3 : v.Or(849, 0);
    unitExp = v.Or(816, 0);
    instruction = 0;
  }
  const std::int32_t* h = v.I32(770);
  const std::int32_t* vr = v.I32(771);
  const std::int32_t* v512 = v.I32(512);
  const std::int32_t* v513 = v.I32(513);
  const std::int32_t* v515 = v.I32(515);
  const std::int32_t* bits = v.I32(1568);
  const std::int32_t* f791 = v.I32(791);
  // Values that are divided by count as missing when they are 0.
  if (h == nullptr || vr == nullptr || v512 == nullptr || v513 == nullptr || v515 == nullptr || bits == nullptr ||
      f791 == nullptr || *h == 0 || *vr == 0 || *v512 == 0 || *v513 == 0)
    return kMissing;
  if (in.p_image_info == nullptr || in.ht_image_info_num < 1) return kMissing;
  const ZRHR_IMAGE_INFO& im = in.p_image_info[0];
  if (im.image_res_x <= 0 || im.image_res_y <= 0) return kMissing;
  // Horizontal scale from image to print resolution. With 720 over 360, 1001 image dots become
  // 2002; at 2 bits each that is (4004 + 7) / 8 = 501 bytes per line.
  const double ratio = static_cast<double>(*h) / im.image_res_x;
  const std::int64_t width = static_cast<std::int64_t>(std::ceil(im.image_size_x * ratio));
  const std::int64_t lineSize = (width * *bits + 7) / 8;
  const std::int64_t ry = im.image_res_y;
  // Mode 1 counts the image lines alone. Otherwise value 515, in units of value 513, is added
  // first: 120 at 360 with a 360 image of 1000 lines printed at 720 gives (120 + 1000) * 720 / 360
  // = 2240 lines.
  std::int64_t length;
  if (core)
    length = CeilDiv(std::int64_t{im.image_size_y} * *vr, ry);
  else
    length = CeilDiv((std::int64_t{*v515} * ry / *v513 + im.image_size_y) * *vr, ry);
  // The margin is first truncated to whole image dots, then scaled and rounded up: 15 at 720 is 7
  // dots at 360, and 14 at a print resolution of 720.
  const auto left = static_cast<std::int32_t>(
      std::ceil(ratio * static_cast<double>(std::int64_t{im.image_res_x} * in.leftMargin / *v512)));
  const std::int32_t inks = in.inkNum * *f791;

  // Compares after converting to the member's own type, so a value that is narrowed on storing
  // does not look changed on the next call.
  auto update = [&](auto& stored, auto value) {
    if (stored != static_cast<std::remove_reference_t<decltype(stored)>>(value)) {
      stored = static_cast<std::remove_reference_t<decltype(stored)>>(value);
      changed = true;
    }
  };
  update(m_paperSource, paper);
  update(m_unitExpanded, unitExp);
  update(m_instruction, instruction);
  update(m_hRes, *h);
  update(m_vRes, *vr);
  update(m_lineSize, lineSize);
  update(m_rasterLength, length);
  update(m_leftOffset, left);
  update(m_inkCount, inks);
  update(m_repeatMode, in.m_repeatModeFlg);
  return 0;
}
#endif

// Makes the model resource available under number 256, where the engine expects it, unpacking it
// if needed. An id of 0 means 256 itself, and a resource that does not exist is no error at this
// point.
std::int32_t CIRACModuleController::UncompressModelResource(std::int32_t id) {
  if (id == 0) id = 256;
  std::uint32_t size = 0;
  const std::uint8_t* src = m_store->GetResource(id, &size);
  if (src == nullptr) return 0;
  std::int32_t code = 0;
  if (!kMwQ3 && size >= 5 && src[4] == 0) {
    // A plain model resource is used as it is (under 256 for the engine). The
    // older generation always asks the size query, which refuses it.
    if (id != 256) {
      // A second copy is needed because src is only on loan from the store and goes back through
      // ReleaseResource below.
      std::uint8_t* copy = m_store->AllocResource(size);
      if (copy == nullptr) {
        code = MWIF_ERR_MEMORY;
      } else {
        std::memcpy(copy, src, size);
        // The store owns the copy once it has accepted it; only after a refusal is it deleted
        // here.
        if (m_store->AddReplaceResource(256, copy, size) != 0) {
          delete[] copy;
          code = MWIF_ERR_MEMORY;
        }
      }
    }
    m_store->ReleaseResource(src);
    return code;
  }
  std::uint32_t full = 0;
  m_trace.DumpAPI_IRAC_GetResourceDataSize(src, size, 0);
  std::int32_t r = IRAC_GetResourceDataSize(src, size, &full);
  m_trace.DumpAPI_ReturnCode(r);
  code = ConvertErrorCode(r);
  // A size that the stream cannot produce is refused before it is allocated.
  if (code == 0 && !zr::rsc::RawSizePlausible(full - kModelHeaderSize, size - kModelHeaderSize + 4))
    code = ConvertErrorCode(RDM_ERR_DECODED_SIZE);
  // Stays null until the allocation, so the shared clean-up below can delete it whichever step
  // failed. Each following step runs only while code is 0.
  std::uint8_t* dst = nullptr;
  if (code == 0) {
    dst = m_store->AllocResource(full);
    if (dst == nullptr) code = MWIF_ERR_MEMORY;
  }
  if (code == 0) {
    m_trace.DumpAPI_IRAC_DecompressResource(src, size, dst, full, nullptr);
    r = IRAC_DecompressResource(src, size, dst, full, nullptr, &m_zrf);
    m_trace.DumpAPI_ReturnCode(r);
    code = ConvertErrorCode(r);
  }
  if (code == 0 && m_store->AddReplaceResource(256, dst, full) != 0) code = MWIF_ERR_MEMORY;
  // On success the store has taken the buffer over, so it is freed only on failure; deleting null
  // is harmless.
  if (code != 0) delete[] dst;
  m_store->ReleaseResource(src);
  return code;
}

// Finds a unit that both resolutions a and b divide, then stores how many units one step of each
// takes. For 720 and 360 the default 2880 serves, giving 4 and 8. For 800 and 720 it does not, and
// the least common multiple 7200 gives 9 and 10. Mode 1 simply takes the larger one.
void CIRACModuleController::InitMWUnit(const Values& v, std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t unit;
  if (m_mode == 1) {
    unit = std::max(a, b);
  } else {
    const std::int64_t base = v.Or(2318, 2880);
    if (a != 0 && b != 0 && base % a == 0 && base % b == 0) {
      unit = base;
    } else {
      // Dividing before multiplying keeps the intermediate value small. a and b must not both be
      // 0, as their gcd would then be 0; the checks at the start of Initialize refuse zero
      // resolutions.
      unit = a / std::gcd(a, b) * b;
      // The older generation sets the flag of every value it writes back.
      v.Put(2318, unit, kMwQ3);
    }
  }
  // A zero divisor leaves the caller's stored value untouched.
  if (c != 0) v.Put(2329, unit / c);
  if (a != 0) v.Put(2330, unit / a);
  if (b != 0) v.Put(2331, unit / b);
  v.Put(2339, unit);
}

// Call it after InitMWUnit, which may have replaced value 2318: with 7200 stored there, 720 and
// 800 give 10 and 9.
void CIRACModuleController::InitMWRasterHeader(const Values& v, std::int64_t x, std::int64_t y) {
  const std::int64_t base = v.Or(2318, 14400);
  if (x != 0) v.Put(2319, base / x, kMwQ3);
  if (y != 0) v.Put(2320, base / y, kMwQ3);
}

namespace {

// Truncating division where a divisor of -1 negates (and 0 gives 0).
[[maybe_unused]] std::int64_t Div(std::int64_t a, std::int64_t d) {
  if (d == 0) return 0;
  return d == -1 ? -a : a / d;
}

}  // namespace

#if !ZR_MWQ3
// Mode 1 takes its resolutions and print area from m_basicJob, which Initialize reads from the
// engine when the job starts and keeps with it. Lengths are converted to steps of the job's
// vertical resolution, horizontal ones included.
void CIRACModuleController::CoreJobValues(const Values& v) {
  const IRACS_BASIC_JOB& job = m_basicJob;
  const std::int64_t hb = job.h_res, vb = job.v_res;
  InitMWUnit(v, vb, hb, vb);
  InitMWRasterHeader(v, job.cmd_h_unit, job.cmd_v_unit);
  const std::int64_t v512 = v.Or(512, 0), v513 = v.Or(513, 0);
  const std::int64_t top = Div(v.Or(515, 0) * vb, v513);
  const std::int64_t bottom = Div(v.Or(528, 0) * vb, v513);
  const MW_INIT_PARAM_ST& in = *v.init;
  const std::int64_t py = in.p_base_info != nullptr ? in.p_base_info->paper_size_y : 0;
  const std::int64_t px = in.p_base_info != nullptr ? in.p_base_info->paper_size_x : 0;
  // Rounds up, so a partial line still counts: a paper size of 1001 at 720 becomes (720 + 1001 *
  // 360 - 1) / 720 = 501 lines at 360.
  const std::int64_t paperLength = Div(v513 + py * vb - 1, v513);
  const std::int64_t paperWidth = Div(v512 + px * vb - 1, v512);
  // The printable length is never stored shorter than the raster the job was started with.
  v.Put(2336, std::max<std::int64_t>(paperLength - (bottom + top), m_rasterLength));
  // 25.4 mm make an inch, and the result is truncated: 720 lines per inch give 141 lines for 5 mm.
  const auto fiveMm = static_cast<std::int64_t>(static_cast<double>(vb) * 5.0 / 25.4);
  v.Put(2332, fiveMm - job.offarea_top);
  v.Put(2333, std::int64_t{job.print_length} + bottom + job.offarea_bottom);
  v.Put(2334, paperWidth);
  v.Put(2335, paperLength);
}
#endif

#if !ZR_MWQ3
// Settles the ink codes of the page and opens it. Mode 1 uses the caller's halftone codes as they
// are, whereas the other modes have the engine spread them over m_inkCount planes. m_pageInks
// keeps the result so that Flush can open the next page with the same inks.
std::int32_t CIRACModuleController::StartPage(const Values& v) {
  MW_INIT_PARAM_ST& in = *v.init;
  if (m_mode == 1) {
    std::memset(m_pageInks, 0, sizeof m_pageInks);
    // Copies at most 60 codes; the remaining entries, or all of them when the caller gave no list,
    // stay 0.
    for (int i = 0; i < in.inkNum && i < 60 && in.ht_inkCode != nullptr; ++i) m_pageInks[i] = in.ht_inkCode[i];
  } else {
    std::int32_t bits = v.Or(1568, 1);
    if (std::int32_t r = SetValue(2, &bits)) return r;
    std::int32_t lines = 0;
    if (std::int32_t r = GetValue(512, &lines)) return r;
    // The member remembers the count for a later Initialize that continues this page and so does
    // not ask the engine again.
    in.escLineNum = m_escLineNum = lines;
    std::memset(m_pageInks, 0, sizeof m_pageInks);
    // The record lends the engine both lists: it reads in.ht_inkCode and fills m_pageInks in the
    // GetValue call below.
    IRACS_LAYERS_INKCODE layers{in.p_base_info != nullptr ? in.p_base_info->out_group_info_num : 1, in.inkNum,
                                in.ht_inkCode, m_inkCount, m_pageInks};
    if (std::int32_t r = GetValue(100, &layers)) return r;
  }
  return StartEnginePage(0, m_pageInks);
}
#endif

namespace {

// Value 266 wins over 264; the result is null when neither is set.
const char* ModelPath(const void* p266, const void* p264) {
  return static_cast<const char*>(p266 != nullptr ? p266 : p264);
}

}  // namespace

// Ensures a store with the model resource ready under 256. Any failure drops the store again, so a
// half-loaded one is never taken for a usable one by the next call.
std::int32_t CIRACModuleController::OpenStore(const Values& v, std::int32_t modelId) {
  const char* path = ModelPath(v.Ptr(266), v.Ptr(264));
  // A store on another model file would hand out the old model's resources.
  if (m_store && path != nullptr && m_modelPath != path) m_store.reset();
  // A kept store has been through UncompressModelResource already, so nothing is loaded twice.
  if (m_store) return 0;
  m_store.reset(new (std::nothrow) CIRACResourceData);
  if (!m_store) return MWIF_ERR_MEMORY;
  m_modelPath.clear();
  if (const std::int32_t r = m_store->Initialize(path)) {
    m_store.reset();
    return r;
  }
  if (const std::int32_t r = UncompressModelResource(modelId)) {
    m_store.reset();
    return r;
  }
  // Recorded only after everything loaded, since later calls compare against it to decide whether
  // the store still fits.
  m_modelPath = path;
  return 0;
}

#if ZR_MWQ3
// The older generation's counterpart of ReInitCheckCurrent: same purpose, but with the horizontal
// scale reduced to tenths and the instruction fixed. It sets *restart on a difference and never
// clears it, so the caller initialises it.
std::int32_t CIRACModuleController::ReInitCheck(MW_INIT_PARAM_ST* init, bool* restart) {
  if (init == nullptr || restart == nullptr) return MWIF_ERR_PARAM;
  const Values v{init};
  m_paperSource = 0;
  const std::int32_t* h = v.I32(770);
  const std::int32_t* vr = v.I32(771);
  // Resolutions are divisors: 0 counts as absent.
  if (h == nullptr || vr == nullptr || *h <= 0 || *vr <= 0) return kMissing;
  auto update = [&](auto& stored, auto value) {
    using T = std::remove_reference_t<decltype(stored)>;
    if (stored != static_cast<T>(value)) {
      stored = static_cast<T>(value);
      *restart = true;
    }
  };
  update(m_hRes, *h);
  update(m_vRes, *vr);
  if (init->p_image_info == nullptr || init->ht_image_info_num < 1) return kMissing;
  const ZRHR_IMAGE_INFO& im = init->p_image_info[0];
  if (im.image_res_x <= 0 || im.image_res_y <= 0) return kMissing;
  // The horizontal scale in tenths: one half, or whole tenths of at least 1.0.
  const std::uint64_t g = static_cast<std::uint64_t>(*h) * 10u / static_cast<std::uint64_t>(im.image_res_x);
  // The tenths are truncated, so 360 over 720 gives 5 and so does 400 over 720; both count as one
  // half.
  const bool half = g == 5;
  // Other reductions are refused: 600 over 720 gives 8. InitializeQ3 reports this as kMissing like
  // the other failures.
  if (!half && g < 10) return 0x03000000;
  const std::int32_t* bits = v.I32(1568);
  const std::int32_t* v512 = v.I32(512);
  const std::int32_t* v513 = v.I32(513);
  const std::int32_t* v515 = v.I32(515);
  const std::int32_t* f791 = v.I32(791);
  if (bits == nullptr || f791 == nullptr || v512 == nullptr || v513 == nullptr || v515 == nullptr || *v512 <= 0 ||
      *v513 <= 0)
    return kMissing;
  // Reads just the first 16 bits of the stored value.
  const auto bitsPerDot = static_cast<std::int64_t>(*static_cast<const std::uint16_t*>(static_cast<const void*>(bits)));
  const std::int64_t gi = static_cast<std::int64_t>(g);
  // Halving rounds an odd width up, 1001 dots to 501. Otherwise the tenths apply and truncate:
  // 1001 at 15 tenths gives 1501.
  const std::int64_t width = half ? (std::int64_t{im.image_size_x} + 1) / 2 : std::int64_t{im.image_size_x} * gi / 10;
  const std::int64_t ry = im.image_res_y;
  // The vertical scale is a whole number here, 720 over 360 being 2, and multiplies the image
  // lines after value 515 has been converted and added.
  const std::int64_t length = (*vr / ry) * (std::int64_t{*v515} * ry / *v513 + im.image_size_y);
  const std::int64_t l = std::int64_t{im.image_res_x} * init->leftMargin / *v512;
  update(m_lineSize, (bitsPerDot * width + 7) / 8);
  update(m_rasterLength, length);
  // Scaled like the width, except that halving rounds down: 7 image dots give 3.
  update(m_leftOffset, half ? l / 2 : l * gi / 10);
  update(m_inkCount, std::int64_t{init->inkNum} * *f791);
  update(m_instruction, IRAC_INSTRUCTION_STM);
  update(m_repeatMode, init->m_repeatModeFlg);
  return 0;
}

std::int32_t CIRACModuleController::StartPageQ3(const Values& v) {
  MW_INIT_PARAM_ST& in = *v.init;
  std::int32_t bits = v.Or(1568, 0) & 0xFFFF;
  if (std::int32_t r = SetValue(2, &bits)) return r;
  // Zero-filled with one entry per plane, and at least one entry even when the ink count is 0. The
  // buffer is freed on return, so this generation keeps no ink list between pages.
  std::unique_ptr<std::int8_t[]> inks(new (std::nothrow) std::int8_t[static_cast<std::size_t>(std::max(m_inkCount, 1))]());
  if (!inks) return MWIF_ERR_MEMORY;
  IRACS_LAYERS_INKCODE layers{in.p_base_info != nullptr ? in.p_base_info->out_group_info_num : 0, in.inkNum,
                              in.ht_inkCode, m_inkCount, inks.get()};
  if (std::int32_t r = GetValue(100, &layers)) return r;
  return StartEnginePage(0, inks.get());
}

// Checks the input, restarts the job if something it depends on has changed, writes the derived
// values back, and opens a page unless the current one continues.
std::int32_t CIRACModuleController::InitializeQ3(const Values& v) {
  MW_INIT_PARAM_ST* init = v.init;
  bool restart = false;
  if (ReInitCheck(init, &restart) != 0) return kMissing;
  // Values the page set-up reads; without them there is nothing sound to
  // write back.
  for (PARAM_ID id : {528, 774, 791, 1568, 2305})
    if (v.Ptr(id) == nullptr) return kMissing;
  const char* path = ModelPath(v.Ptr(266), v.Ptr(264));
  if (m_store && path != nullptr && m_modelPath != path) restart = true;
  if (m_engine == nullptr || restart) {
    // Set for a first job too, so that the test at the end always opens a page for a new job.
    restart = true;
    // The old job has to end before OpenStore, which may destroy the store that the engine was
    // given.
    EndJob();
    if (const std::int32_t r = OpenStore(v, 256)) return r;
    m_out.rasterOut = init->rasterOut;
    m_out.rasterOutParam = init->rasterOutParam;
    m_zrf.sendContext = &m_out;
    m_zrf.resourceContext = m_zrf.resourceContext2 = m_store.get();
    // The common unit depends on the resolutions, so it is worked out only with a new job, while
    // the raster header values are rewritten on each call.
    InitMWUnit(v, m_vRes, m_hRes, v.Or(512, 0));
    IRACS_IDENTIFIER_Q3 id{0, m_paperSource};
    IRACS_PRINTDATA_INFO_Q3 info{static_cast<std::int32_t>(m_lineSize), m_rasterLength,
                                 static_cast<std::uint16_t>(m_inkCount)};
    IRACS_OPTION_Q3 opt{0, dmy_shiftdata, m_instruction};
    IRACS_VALUE_Q3 val{0, 0};
    if (const std::int32_t r = StartJob(&id, &info, &opt, &val)) return r;
    m_jobStarted = true;
    const auto* form = static_cast<const std::uint8_t*>(v.Ptr(814));
    std::uint8_t f = form != nullptr ? form[0] : 0;
    if (const std::int32_t r = SetValue(100, &f)) return r;
  }
  // m_zrf points at m_out, so refreshing the record is enough to redirect a job that was kept.
  m_out.rasterOut = init->rasterOut;
  m_out.rasterOutParam = init->rasterOutParam;
  const std::int64_t top = v.Or(515, 0), bottom = v.Or(528, 0);
  const std::int64_t py = init->p_base_info != nullptr ? init->p_base_info->paper_size_y : 0;
  const std::int64_t px = init->p_base_info != nullptr ? init->p_base_info->paper_size_x : 0;
  // Needs no null check because value 2305 is among those required above.
  v.Put(2327, *static_cast<const std::uint8_t*>(v.Ptr(2305)));
  v.Put(2324, v.Or(774, 0) == 0 ? 1 : 0);
  v.Put(2325, 0);
  // Vertical positions in the unit of the paper size: a length of 4000 with 120 at top and bottom
  // gives 3760 printable, starting at 120 and ending at 3880.
  v.Put(2336, py - (top + bottom));
  v.Put(2332, top);
  v.Put(2333, py - bottom);
  v.Put(2334, px);
  v.Put(2335, py);
  InitMWRasterHeader(v, m_hRes, m_vRes);
  // A non-zero value 777 means the page goes on, which is possible only while its job does.
  if (v.Or(777, 0) != 0 && !restart) return 0;
  return StartPageQ3(v);
}

#endif

std::int32_t CIRACModuleController::Initialize(MW_INIT_PARAM_ST* init) {
  const Values v{init};
#if ZR_MWQ3
  return InitializeQ3(v);
#else
  // Without value 314 the mode of the previous call stays in force.
  if (const std::int32_t* mode = v.I32(314)) m_mode = *mode;
  bool changed = false;
  if (ReInitCheckCurrent(v, changed) != 0) return kMissing;
  // Another model file is another job.
  if (const char* path = ModelPath(v.Ptr(266), v.Ptr(264)); m_store && path != nullptr && m_modelPath != path)
    changed = true;

  // The job is rebuilt only when needed; otherwise engine, store and basic-job record carry over
  // and only the write-back and page steps below run.
  if (!m_jobStarted || changed) {
    // Ends the old job first, while the store its engine was given still exists.
    EndJob();
    if (const std::int32_t r = OpenStore(v, v.Or(838, 0))) return r;
    m_zrf.resourceContext = m_zrf.resourceContext2 = m_store.get();
    m_out.rasterOut = init->rasterOut;
    m_out.rasterOutParam = init->rasterOutParam;
    m_zrf.sendContext = &m_out;
    IRACS_IDENTIFIER id{0, m_paperSource, 1, 6, m_unitExpanded};
    IRACS_PRINTDATA_INFO info{static_cast<std::int32_t>(m_lineSize), m_rasterLength, m_inkCount};
    IRACS_OPTION opt{0, dmy_shiftdata, m_instruction, 0, nullptr};
    IRACS_VALUE val{};
    if (const std::int32_t r = StartJob(&id, &info, &opt, &val)) return r;
    // Set before the values below are sent, because EndJob does nothing without it and a failure
    // there has to close the job just opened.
    m_jobStarted = true;
    if (m_mode != 1) {
      const auto* form = static_cast<const std::uint8_t*>(v.Ptr(814));
      // An absent value 814 is sent as 0; if present, only its first byte counts.
      std::uint8_t f = form != nullptr ? form[0] : 0;
      std::uint8_t head = static_cast<std::uint8_t>(init->escHeadNo);
      std::int32_t r = SetValue(100, &f);
      // Skipped when the first call failed, so r keeps the first error.
      if (r == 0) r = SetValue(513, &head);
      if (r != 0) {
        EndJob();
        return r;
      }
    }
    // The command option and the basic-job record belong to the job: the
    // engine takes and gives them only between pages, and a job kept across
    // an initialisation keeps them (with pages continuing, no page end comes
    // between two initialisations).
    const std::int32_t* option = v.I32(1645);
    // Value 1610 is consulted only when 1645 is absent, not when 1645 is merely small.
    if (option == nullptr) option = v.I32(1610);
    std::int32_t r = 0;
    if (option != nullptr && *option >= 2) {
      IRACS_CMD_OPTION o{1, 0};
      r = SetValue(514, &o);
    }
    // Cleared for each new job so that no figures of the previous one survive; only mode 1 then
    // fills it.
    m_basicJob = IRACS_BASIC_JOB{};
    if (r == 0 && m_mode == 1) r = GetValue(60, &m_basicJob);
    if (r != 0) {
      EndJob();
      return r;
    }
  }
  // The caller's output may change between initialisations.
  m_out.rasterOut = init->rasterOut;
  m_out.rasterOutParam = init->rasterOutParam;

  // These modes work in the paper's own units, straight from the caller's base record, which
  // counts as size 0 when absent.
  if (m_mode != 1) {
    const std::int64_t h = v.Or(770, 0), vr = v.Or(771, 0), v512 = v.Or(512, 0);
    InitMWUnit(v, vr, h, v512);
    InitMWRasterHeader(v, h, vr);
    const std::int64_t py = init->p_base_info != nullptr ? init->p_base_info->paper_size_y : 0;
    const std::int64_t px = init->p_base_info != nullptr ? init->p_base_info->paper_size_x : 0;
    const std::int64_t top = v.Or(515, 0), bottom = v.Or(528, 0);
    // The raster length is the lower bound: paper 4000 less 240 gives 3760, but a raster of 3900
    // lines raises it to 3900.
    v.Put(2336, std::max<std::int64_t>(py - (bottom + top), m_rasterLength));
    v.Put(2332, top);
    v.Put(2333, py - bottom);
    v.Put(2334, px);
    v.Put(2335, py);
  }
  // Runs for a kept job as well, since the caller's store needs the derived values on every call.
  if (m_mode == 1) CoreJobValues(v);

  if (const auto* b = static_cast<const std::uint8_t*>(v.Ptr(2305))) v.Put(2327, b[0]);
  if (const std::int32_t* x = v.I32(774)) v.Put(2324, *x == 0 ? 1 : 0);
  v.Put(2325, 0);

  if (v.Or(777, 0) != 0 && !changed) {
    // The page goes on: its lines per head pass stay those of its start.
    init->escLineNum = m_escLineNum;
    return 0;
  }
  m_init = init;
  const std::int32_t r = StartPage(v);
  m_init = nullptr;
  // A page that could not be opened takes its job down with it, so a later call cannot continue a
  // page that does not exist.
  if (r != 0) {
    EndJob();
    return r;
  }
  return 0;
#endif
}

// Hands the band to the engine in pairs of lines. Only a null data pointer together with bPageEnd
// of 1 ends the page; a band with fewer than one line is accepted and draws nothing.
std::int32_t CIRACModuleController::DoMicroWeave(const MW_DO_PARAM_ST* p) {
  if (p == nullptr) return MWIF_ERR_PARAM;
  if (p->bPageEnd == 1 && p->data == nullptr) return EndEnginePage();
  if (p->htLineNum < 1) return 0;
  // Bytes of one line in a single ink plane: a size of 4000 over 4 inks steps 1000 bytes per line.
  // inkOffset separately leads from plane to plane.
  const std::int64_t stride = p->inkNum != 0 ? p->size / p->inkNum : 0;
  // Five lines go out as 0 and 1, 2 and 3, then 4 alone with a null second pointer; vPosition
  // advances by the same index.
  for (std::int32_t i = 0; i < p->htLineNum; i += 2) {
    const std::int32_t n = std::min<std::int32_t>(2, p->htLineNum - i);
    const std::uint8_t* lines[2] = {p->data + stride * i, n == 2 ? p->data + stride * (i + 1) : nullptr};
    const IRACS_RASTERDATA d{lines, p->inkOffset, static_cast<std::int16_t>(n), p->vPosition + i};
    // A refused draw ends the call with 1, the engine's code being in the
    // error log; the older generation returns the converted code itself.
    if (const std::int32_t r = DrawData(&d)) return kMwQ3 ? r : MWIF_DRAW_FAILED;
  }
  return 0;
}

std::int32_t CIRACModuleController::MoveDown(std::int32_t lines, std::int32_t position) {
  // An advance is a draw without line data. The count travels in a 16-bit field, so it has to stay
  // within 32767.
  const IRACS_RASTERDATA d{nullptr, 0, static_cast<std::int16_t>(lines), position};
  // The older generation answers the refused draw alike whatever it was.
  return DrawData(&d) != 0 || kMwQ3 ? MWIF_ERR_INTERNAL : 0;
}

#if !ZR_MWQ3
std::int32_t CIRACModuleController::Flush() {
  // When the page cannot be ended, no new one is opened.
  if (const std::int32_t r = EndEnginePage()) return r;
  return StartEnginePage(0, m_pageInks);
}
#endif
