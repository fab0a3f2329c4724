/*
 * Supplies the shared machinery of the halftone stages: it opens the library binding, turns the
 * page's groups, images and conversions into the records the library takes, runs the workers of a
 * band and merges their layers into the output groups. Page setup fills the image copies, the ink
 * list and the masks first, because the init record and the merge later read them. For each band
 * the owed clearing is split among the workers and completed before any share starts. The library
 * reaches the parameter store only through callbacks that take one lock, as its instances run on
 * several threads. The CHalftoneData operations at the end forward to this core.
 */
#include "render/stage/StageCore.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "render/bindings/BindErrors.h"
#include "render/pagerecords/BuildVariant.h"
#include "render/debuglog/DebugLog.h"
#include "render/jobctl/HalftoneData.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/params/PrtInfoSet.h"
#include "render/pmindex/PrintModeControl.h"
#include "render/stage/HalftoneDirect.h"
#include "render/stage/StageThreads.h"
#include "render/stage/StoreValues.h"

namespace zr::stage {
namespace {

// Resource kind of the print-mode index reader's format check that names a
// halftone resource.
constexpr int kHalftoneResourceKind = 2;

// Callbacks over the store's interface, for stores other than the
// plug-in's own (which hands out its table's element references).
int32_t GetThroughInterface(void* context, PARAM_ID id, void** value, int32_t* element_size, int32_t* kind) {
  // Returns the number of elements, with 0 meaning failure. The outputs are reset before the store
  // is asked, so after a failed lookup the caller finds a null pointer and zeros instead of
  // leftovers.
  if (value == nullptr) return 0;
  *value = nullptr;
  if (element_size != nullptr) *element_size = 0;
  if (kind != nullptr) *kind = 0;
  auto* prt = static_cast<IPrtInfoSet*>(context);
  int n = 0, type = 0;
  // The count is asked for first: an entry without elements is a failure here, even if the store
  // could hand out a pointer for it.
  if (prt == nullptr || prt->GetValueNum(id, &n, 0) != ZRHR_OK || n < 1) return 0;
  if (prt->GetValue(id, value, 0) != ZRHR_OK || *value == nullptr) return 0;
  prt->GetType(id, &type);
  if (kind != nullptr) *kind = type;
  // Integers and integer arrays count in 4-byte elements; every other kind is reported as single
  // bytes.
  if (element_size != nullptr) *element_size = (type == PRT_KIND_INT || type == PRT_KIND_INT_ARRAY) ? 4 : 1;
  return n;
}

// Reports the number of elements stored, so a refused value and a null store both come back as 0.
int32_t SetThroughInterface(void* context, PARAM_ID id, void* value, int32_t num) {
  auto* prt = static_cast<IPrtInfoSet*>(context);
  return prt != nullptr && prt->SetValue(id, value, num, 0) == ZRHR_OK ? num : 0;
}

using StoreAccess = CHalftoneStageCore::StoreAccess;

// A shared lock lets several instances look up parameters at the same time and keeps them out only
// while LockedSet writes.
int32_t LockedGet(void* context, PARAM_ID id, void** value, int32_t* element_size, int32_t* kind) {
  auto* store = static_cast<StoreAccess*>(context);
  std::shared_lock<std::shared_mutex> hold(store->lock);
  return store->get(store->get_context, id, value, element_size, kind);
}

// Takes the lock exclusively, so no lookup through LockedGet overlaps the change of the table.
int32_t LockedSet(void* context, PARAM_ID id, void* value, int32_t num) {
  auto* store = static_cast<StoreAccess*>(context);
  std::unique_lock<std::shared_mutex> hold(store->lock);
  return store->set(store->set_context, id, value, num);
}

// A null list counts as empty, so group records without an ink list need no check of their own.
bool Lists(const int32_t* list, int n, int32_t v) {
  if (list == nullptr) return false;
  for (int i = 0; i < n; ++i)
    if (list[i] == v) return true;
  return false;
}

}  // namespace

void ClearPlaneLines(uint8_t* base, size_t size, int64_t planes, int64_t lines, int part, int parts) {
  if (base == nullptr || size == 0 || parts < 1 || part < 0 || part >= parts) return;
  const bool last = part + 1 == parts;
  const size_t plane = planes >= 1 ? size / static_cast<size_t>(planes) : 0;
  const size_t line = lines >= 1 ? plane / static_cast<size_t>(lines) : 0;
  // Without a usable line size the buffer cannot be divided. The last part then clears it whole
  // and the others do nothing, so the work is still done exactly once.
  if (line == 0) {
    if (last) std::memset(base, 0, size);
    return;
  }
  // Multiplying before dividing makes the end of one part the start of the next, so no line is
  // lost to rounding. With more parts than lines, some parts are simply empty.
  const size_t from = line * static_cast<size_t>(lines * part / parts);
  const size_t to = line * static_cast<size_t>(lines * (part + 1) / parts);
  const size_t used = line * static_cast<size_t>(lines);
  for (int64_t p = 0; p < planes; ++p) {
    uint8_t* at = base + plane * static_cast<size_t>(p);
    if (to > from) std::memset(at + from, 0, to - from);
    // The division into lines can leave bytes over at the end of a plane, 3 in the example above
    // (333 less 330); the last part takes them.
    if (last && plane > used) std::memset(at + used, 0, plane - used);
  }
  const size_t whole = plane * static_cast<size_t>(planes);
  // Likewise for the bytes behind the last plane: 1000 less 3 times 333 leaves one.
  if (last && size > whole) std::memset(base + whole, 0, size - whole);
}

// Finds the last worker that produced lines, in the rotation that begins at `current`, or -1 when
// none did. With 4 workers and current 2 the rotation is 2, 3, 0, 1, so the search tries 1, 0, 3
// and then 2.
int LastDeliveringWorker(const int32_t* lines_done, int workers, int current) {
  if (workers <= 1) return current >= 0 && current < kWorkerMax && lines_done[current] > 0 ? current : -1;
  for (int k = std::min(workers, kWorkerMax) - 1; k >= 0; --k) {
    const int t = (current + k) % workers;
    if (t >= 0 && t < kWorkerMax && lines_done[t] > 0) return t;
  }
  return -1;
}

// Callback and context belong together: each function casts the context back to the type stored
// here. A null store takes the interface route, where the callback sees the null and returns 0.
HT_GET_VALUE_FUNC StoreGetter(IPrtInfoSet* prt, void** context) {
  if (auto* set = dynamic_cast<CPRTInfoSet*>(prt)) {
    *context = set;
    return &CPRTInfoSet::ElementReferenceValue;
  }
  *context = prt;
  return &GetThroughInterface;
}

// Unlike the getter, the context for the plug-in's own store is the inner table and not the set,
// so the two contexts must not be exchanged.
HT_SET_VALUE_FUNC StoreSetter(IPrtInfoSet* prt, void** context) {
  // The library writes the table directly: a set-level rule (1299 also
  // storing 1295, 258 loading a print mode, ...) is the host's, never the
  // library's.
  if (auto* set = dynamic_cast<CPRTInfoSet*>(prt)) {
    *context = set->GetPRTInfo();
    return &CPRTInfo::ElementSetingValue;
  }
  *context = prt;
  return &SetThroughInterface;
}

CHalftoneStageCore::~CHalftoneStageCore() = default;

// The two are separate bases of a stage class, so this is a cast across the object, which only
// dynamic_cast can do. It gives null for a null stage or one without the core.
CHalftoneStageCore* CoreOf(CHalftoneData* stage) { return dynamic_cast<CHalftoneStageCore*>(stage); }

void CHalftoneStageCore::Log(const char* text) {
  if (m_log != nullptr) m_log->DumpErrSTR(text);
}

// Formats into the stage's one message buffer; longer text is cut to its size, and the next
// message overwrites it.
void CHalftoneStageCore::LogF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_message, sizeof m_message, format, args);
  va_end(args);
  Log(m_message);
}

int CHalftoneStageCore::OutputMode() const { return m_holder != nullptr ? m_holder->GetOutputMode() : 0; }

// The clamp keeps the count within the tables of kConvMax entries, so callers can use it as a loop
// bound. A stage without a holder has no conversions.
int CHalftoneStageCore::PageConvNum() const {
  return m_holder != nullptr ? std::clamp(m_holder->GetConvNum(), 0, kConvMax) : 0;
}

int CHalftoneStageCore::GroupNum() const {
  return m_holder != nullptr ? std::clamp(m_holder->GetOutGroupNum(), 0, kGroupMax) : 0;
}

bool CHalftoneStageCore::ReadInt(PARAM_ID id, int32_t* value) { return ReadIntParam(m_prt, id, value); }

// The flag behind `direct_page` turns true only after each worker's copier has accepted the bit
// depth, so a partly initialized set is never reported as usable.
int CHalftoneStageCore::InitializeHalftoneDirect(CHalftoneDirectLFP* direct, char (*messages)[kMessageSize],
                                                 int workers, bool* direct_page) {
  *direct_page = false;
  int32_t bits = 0;
  // Read before the page is asked whether it uses direct halftoning, so a store without this
  // parameter fails on other pages as well.
  if (!ReadInt(kIdDirectBits, &bits)) return ZRHR_ERR_INTERNAL;
  if (m_holder == nullptr || !m_holder->IsHalftoneDirect()) return ZRHR_OK;
  for (int t = 0; t < workers && t < kWorkerMax; ++t) {
    if (direct[t].Initialize(bits, messages[t], kMessageSize) != ZRHR_OK) {
      // Only 1-bit and 2-bit dots can be copied (0 would divide by zero).
      LogF("Halftone direct bits per pixel [%d] not supported\n", bits);
      return ZRHR_ERR_UNSUPPORTED;
    }
  }
  *direct_page = true;
  return ZRHR_OK;
}

// A parameter that cannot be read means a single worker, not an error.
int CHalftoneStageCore::GetThreadNum() {
  int32_t n = 1;
  if (!ReadInt(kIdThreadNum, &n)) return 1;
  // The worker tables hold 16 workers; no value below 1 makes sense.
  return std::clamp(n, 1, kWorkerMax);
}

// Drops the previous module first, so a failed open cannot leave the stage working with the old
// one. The new module becomes the stage's own only once Open has succeeded, and the resource is
// checked after that.
int CHalftoneStageCore::OpenBinding() {
  m_module.reset();
  const std::string path = ReadPathParam(m_prt, kIdHtModule);
  // Turns a binding failure into both its log text and its return code, so each exit below logs
  // and returns consistently.
  auto fail = [&](BindFailure f) {
    const std::string text = FormatBindError(BoundLibrary::Halftone, f, path.c_str());
    if (!text.empty()) {
      // The text goes through "%s" because it contains the path, in which a percent sign would
      // otherwise be read as a conversion.
      std::snprintf(m_message, sizeof m_message, "%s", text.c_str());
      Log(m_message);
    }
    return GetBindError(BoundLibrary::Halftone, f).code;
  };
  if (path.empty()) return fail(BindFailure::NullPath);
  std::unique_ptr<CHTModule> module(new (std::nothrow) CHTModule(path.c_str()));
  if (!module) return fail(BindFailure::NoMemory);
  const int r = module->Open();
  if (r != 0) return fail(BindFailureOfOpen(r));
  m_module = std::move(module);

  const std::string resource = ReadPathParam(m_prt, kIdHtResource);
  if (resource.empty()) {
    Log("Halftone resource path = ZR_NULL\n");
    // Resource errors carry the halftone module's bits on top of the code, here and below, while
    // binding errors take their code from GetBindError.
    return int{ZRHR_ERR_FILE} | ZRHR_MOD_HALFTONE;
  }
  CPrintModeControl check;
  const int c = check.CheckFormat(resource.c_str(), kHalftoneResourceKind);
  if (c != ZRHR_OK) {
    LogF("Halftone resource file or path wrong [%s]\n", resource.c_str());
    return c | ZRHR_MOD_HALFTONE;
  }
  return ZRHR_OK;
}

// The page's output ink list (each ink once, by group, then in ink-set
// order) and the group membership masks.
int CHalftoneStageCore::BuildOutputInkList(const ZRHR_IMAGE_INFO* images, int image_num, const ZRHR_CONVERT_INFO* convs,
                                         int conv_num, int32_t* out_num, int32_t* out_codes) {
  // The caller's `out_codes` needs room for kInkMax entries. The method also leaves the full ink
  // set in m_allInkCode, which the masks below are built from.
  if (images == nullptr || convs == nullptr || m_holder == nullptr) return ZRHR_ERR_PARAM;
  (void)conv_num;
  bool alt = false;
  // One image of data type 7 is enough to choose the alternative ink set. Otherwise it takes spool
  // type 0 or 1 together with a nonzero kIdAnMode.
  for (int i = 0; i < image_num && i < kImageMax; ++i) alt = alt || images[i].data_type == 7;
  int32_t spool = -1, an_mode = 0;
  if (!alt && ReadInt(kIdSpoolType, &spool) && (spool == 0 || spool == 1) && ReadInt(kIdAnMode, &an_mode) &&
      an_mode != 0)
    alt = true;

  // The count goes in as the capacity of m_allInkCode and comes back as the number of inks. A
  // failed read sets it to 0, so codes from an earlier page are not counted as valid.
  auto read = [&](PARAM_ID id) {
    m_allInkNum = kInkMax;
    int n = kInkMax;
    const int r = m_prt != nullptr ? m_prt->GetValueWriteBack(id, m_allInkCode, &n, 0) : ZRHR_ERR_PARAM;
    m_allInkNum = r == ZRHR_OK ? std::clamp(n, 0, kInkMax) : 0;
    return r == ZRHR_OK;
  };
  // The alternative set falls back to the ordinary one when the store lacks it; the ordinary set
  // has no fallback.
  const bool ok = alt ? (read(kIdInkSetAlt) || read(kIdInkSetAll)) : read(kIdInkSetAll);
  if (!ok) {
    LogF("PrintModeIndex resource file(ZRIDS32_PRT_INKSET_ALL) is wrong. \n");
    return ZRHR_ERR_INTERNAL;
  }

  const ZRHR_BASE_INFO* base = m_holder->GetBaseInfo();
  const int groups = std::clamp(m_holder->GetOutGroupNum(), 0, kGroupMax);
  int n = 0;
  // The alternative set is taken whole and in its own order; the groups' ink lists have no say in
  // it.
  if (alt) {
    n = m_allInkNum;
    std::copy(m_allInkCode, m_allInkCode + n, out_codes);
  } else {
    // Groups decide first and the ink set's order second. With the set 3, 2, 1 and groups listing
    // {1, 2} and {2, 3}, group 0 adds 2 and 1, group 1 adds only 3, and the result is 2, 1, 3.
    const CCorvelStructCTRL::InkSet& set = m_holder->GetInkSetAll();
    const ZRHR_OUT_GROUP_INFO* info = m_holder->GetOutGroupInfo();
    for (int g = 0; g < groups; ++g)
      for (int k = 0; k < set.num && k < kInkMax; ++k) {
        const int32_t code = set.code[k];
        if (Lists(info[g].p_out_ink_code, info[g].out_ink_num, code) && !Lists(out_codes, n, code) && n < kInkMax)
          out_codes[n++] = code;
      }
  }
  *out_num = n;
  (void)base;

  // The flags are indexed by position in the full ink set, but the masks by position in the output
  // list, which is how MergeGroups asks for them. Each used ink is therefore translated by its
  // code; one missing from the list gets no mask entry.
  std::memset(m_outMask, 0, sizeof m_outMask);
  for (int g = 0; g < groups; ++g) {
    const int32_t* used = m_holder->GetGroupInkFlags(g);
    for (int i = 0; i < m_allInkNum; ++i) {
      if (used[i] == 0) continue;
      const int p = GetInkPosition(n, out_codes, m_allInkCode[i]);
      if (p >= 0) m_outMask[g][p] = 1;
    }
  }
  return ZRHR_OK;
}

// Copies the image records together with their channel codes, so the records given to the library
// point into the stage and not into the caller's arrays. Images beyond kImageMax are dropped.
int CHalftoneStageCore::SetupImageInfo(int image_num, const ZRHR_IMAGE_INFO* images) {
  if (image_num < 0 || images == nullptr) return ZRHR_ERR_PARAM;
  m_imageNum = std::min(image_num, kImageMax);
  for (int i = 0; i < m_imageNum; ++i) {
    const ZRHR_IMAGE_INFO& from = images[i];
    ZRHR_IMAGE_INFO& to = m_images[i];
    to = from;
    const int ch = std::clamp(from.data_ch_num, 0, kInkMax);
    to.data_ch_num = ch;
    // An image without a code list gets zeros, so the copied pointer is never null.
    for (int c = 0; c < ch; ++c) m_imageCodes[i][c] = from.p_data_ch_code != nullptr ? from.p_data_ch_code[c] : 0;
    to.p_data_ch_code = m_imageCodes[i];
    // 16-bit data reaches the library as its 8-bit kind, one byte per channel.
    if (from.data_type >= -4 && from.data_type <= -1) {
      // An image of type -3 with 4 channels becomes type 3 with a step of 4 bytes per pixel.
      to.data_type = -from.data_type;
      to.bytes_for_next_pixel = ch;
    }
  }
  return ZRHR_OK;
}

// Gives each conversion a layer number, packs it into a subtype word and stores the next free
// number for the following call. Numbers start at `first`, one per group, and L counts how many
// are in use. `subtypes` must hold kConvMax entries, as all of them are written whatever conv_num
// is.
int CHalftoneStageCore::SetCmSubType(int32_t* subtypes, int conv_num, const ZRHR_OUT_GROUP_INFO* groups,
                                     int group_num) {
  if (conv_num > kConvMax || subtypes == nullptr) return ZRHR_ERR_PARAM;
  std::fill(subtypes, subtypes + kConvMax, kSubtypeUnassigned);
  int32_t base_bits = 0, modulus = 1, shift = 0, first = 0, layers = 1, reverse = 0;
  if (!ReadInt(kIdSubtypeBase, &base_bits) || !ReadInt(kIdSubtypeModulus, &modulus) ||
      !ReadInt(kIdSubtypeShift, &shift) || !ReadInt(kIdFirstLayer, &first) || !ReadInt(kIdLayerCount, &layers))
    return ZRHR_ERR_PARAM;
  // The reverse flag matters, and is required in the store, only with two or more layers. A count
  // below 1 is rejected.
  if (layers >= 2) {
    if (!ReadInt(kIdLayerReverse, &reverse)) return ZRHR_ERR_PARAM;
  } else if (layers == 1) {
    reverse = 0;
  } else {
    return ZRHR_ERR_PARAM;
  }
  if (groups == nullptr) group_num = 0;
  group_num = std::clamp(group_num, 0, kGroupMax);
  // Gives -1 past the end of a group's list or when it has none; `valid` then filters that out
  // along with indexes beyond the page's conversions.
  auto conv_of = [&](int g, int j) -> int {
    const ZRHR_OUT_GROUP_INFO& gr = groups[g];
    return gr.p_use_conv_index != nullptr && j < gr.use_conv_num ? gr.p_use_conv_index[j] : -1;
  };
  auto valid = [&](int c) { return c >= 0 && c < conv_num; };
  int L = 0;
  // A conversion that feeds a group of its own and also a shared group is
  // numbered by its own group.
  if (group_num >= 2) {
    // Take group 0 with conversions {0, 1} and group 1 with {0}. This pass gives conversion 0 the
    // number of group 1, leaving that of group 0 to conversion 1. Without it group 0 would claim
    // conversion 0, and conversion 1 would end up with the same number.
    for (int g1 = 0; g1 < group_num; ++g1)
      for (int g2 = g1 + 1; g2 < group_num; ++g2) {
        if (groups[g1].use_conv_num < 2 || groups[g2].use_conv_num != 1) continue;
        const int c = conv_of(g2, 0);
        if (!valid(c)) continue;
        bool member = false;
        for (int j = 0; j < groups[g1].use_conv_num; ++j) member = member || conv_of(g1, j) == c;
        if (!member) continue;
        // In a group of two the pass matters only for the first member: if the shared conversion
        // comes second, the loop below gives group 0 to the other one anyway.
        if ((groups[g1].use_conv_num > 2 || conv_of(g1, 0) == c) && subtypes[c] == kSubtypeUnassigned) {
          subtypes[c] = first + g2;
          L = std::max(L, g2 + 1);
        }
      }
  }
  // Without groups all conversions share one number, so a single layer is used up.
  if (group_num == 0) {
    for (int c = 0; c < conv_num; ++c) subtypes[c] = first;
    L += 1;
  } else {
    int32_t fallback[kConvMax];
    std::fill(fallback, fallback + kConvMax, kSubtypeUnassigned);
    for (int g = 0; g < group_num; ++g) {
      bool taken = false;
      for (int j = 0; j < groups[g].use_conv_num; ++j) {
        const int c = conv_of(g, j);
        if (!valid(c)) continue;
        // Each group numbers at most one conversion, the first still without a number. The rest
        // only note the group as a fallback, since a later group may yet number them.
        if (!taken && subtypes[c] == kSubtypeUnassigned) {
          subtypes[c] = first + g;
          L = std::max(L, g + 1);
          taken = true;
        } else {
          fallback[c] = first + g;
        }
      }
    }
    // Conversions that no group numbered share the number of the last group that noted them.
    for (int c = 0; c < kConvMax; ++c)
      if (subtypes[c] == kSubtypeUnassigned && fallback[c] != kSubtypeUnassigned) {
        subtypes[c] = fallback[c];
        L = std::max(L, fallback[c] - first + 1);
      }
  }
  for (int c = 0; c < kConvMax; ++c) {
    // A modulus below 2 leaves no room for a layer number (0 would divide by zero).
    if (modulus <= 1 || subtypes[c] == kSubtypeUnassigned) {
      subtypes[c] = base_bits;
      continue;
    }
    // Mirrors the numbers within the used range: with first 4 and L 3, the numbers 4, 5, 6 become
    // 6, 5, 4.
    int32_t n = reverse != 0 ? L + 2 * first - subtypes[c] - 1 : subtypes[c];
    int32_t m = n % modulus;
    // The remainder of a negative number is negative in C++; adding the modulus brings it back
    // into 0 to modulus - 1 before the shift.
    if (m < 0) m += modulus;
    // With modulus 8, shift 4 and base bits 1, number 6 gives 6 << 4 | 1 = 97. The shift is done
    // unsigned and its count held to 0 to 31, which keeps it defined.
    subtypes[c] = static_cast<int32_t>((static_cast<uint32_t>(m) << (shift & 31)) | static_cast<uint32_t>(base_bits));
  }
  // The next call reads this as its first layer and so continues the numbering: after first 4 and
  // L 3 it starts at 7.
  int32_t next = first + L;
  return m_prt != nullptr ? m_prt->SetValue(kIdFirstLayer, &next, 1, 0) : ZRHR_ERR_PARAM;
}

// Fills the init record with pointers, not copies: the conversions and base record stay the
// caller's, the images the stage's. SetupImageInfo has to run before, because m_images and
// m_imageNum come from it.
int CHalftoneStageCore::SetupHTInitParam(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_CONVERT_INFO* convs,
                                         int conv_num, HT_INIT_PARAM_ST* init) {
  if (convs == nullptr || image_num == 0 || base == nullptr || init == nullptr) return ZRHR_ERR_PARAM;
  *init = HT_INIT_PARAM_ST{};
  {
    // Set up between pages only, when no instance runs.
    std::unique_lock<std::shared_mutex> hold(m_store.lock);
    m_store.get = StoreGetter(m_prt, &m_store.get_context);
    m_store.set = StoreSetter(m_prt, &m_store.set_context);
  }
  // The library gets the locking wrappers with m_store as their context; the store's real
  // callbacks, set above, are reached only through them.
  init->get_value_func = &LockedGet;
  init->p_get_value_param = &m_store;
  init->set_value_func = &LockedSet;
  init->p_set_value_param = &m_store;
  init->image_info_num = std::min(image_num, m_imageNum);
  init->p_image_info = m_images;
  init->conv_info_num = conv_num;
  init->p_conv_info = const_cast<ZRHR_CONVERT_INFO*>(convs);
  init->p_base_info = const_cast<ZRHR_BASE_INFO*>(base);
  init->ccc_info_num = base->color_conv_ch_info_num;
  init->p_ccc_info = base->p_color_conv_ch_info;
  init->p_log = m_log != nullptr ? static_cast<void*>(m_log->GetLogPtr()) : nullptr;
  // The words after the get-value callback the library expects as 0, -1,
  // (unused), -1, (unused), 0; the stacked-mode words, the second-LUT field
  // and the layer number stay cleared.
  init->reserved1[0] = 0;
  init->reserved1[1] = -1;
  init->reserved1[3] = -1;
  init->reserved1[5] = 0;
#if ZR_HTQ3
  // The older library's record: four -1 words between the two zeros.
  init->reserved1[2] = init->reserved1[4] = -1;
#endif
  return ZRHR_OK;
}

// Looks up the library's order value for each ink of a list. `flags` entries of inks without a
// value are left as they were, so the caller has to preset them.
int CHalftoneStageCore::LookUpInkOrder(void* instance, int out_num, const int32_t* out_codes, int* ink_num,
                                       int* codes, signed char* flags, int req_num, int* req_codes) {
  if (ink_num == nullptr || codes == nullptr || flags == nullptr) return ZRHR_ERR_PARAM;
  int n = out_num;
  const int32_t* list = out_codes;
  // A requested list replaces the page's output list. Only the latter has to be non-empty; an
  // empty output list means the page's inks have not been built.
  if (req_num != 0 && req_codes != nullptr) {
    n = std::clamp(req_num, 0, kInkMax);
    list = req_codes;
  } else if (n < 1) {
    return ZRHR_ERR_INTERNAL;
  }
  if (!m_module) return ZRHR_ERR_ORDER;
  int32_t lib_num = 0;
  int8_t* order = nullptr;
  const int r = m_module->GetInkOrder(instance, &lib_num, &order);
  if (r != ZRHR_OK) {
    Log("Can't get ink order\n");
    return r;
  }
#if ZR_RDQ7
  // Here the set is the one BuildOutputInkList last read, possibly the alternative one; the other
  // branch reads the ordinary set from the store afresh.
  const int set_num = m_allInkNum;
  const int32_t* set = m_allInkCode;
#else
  int32_t set[kInkMax] = {};
  int set_num = kInkMax;
  if (m_prt == nullptr || m_prt->GetValueWriteBack(kIdInkSetAll, set, &set_num, 0) != ZRHR_OK) set_num = 0;
  set_num = std::clamp(set_num, 0, kInkMax);
#endif
  for (int i = 0; i < n; ++i) {
    // The library's table is indexed by position in the ink set, not in the list. For ink 5 in the
    // set 2, 5, 7 the value is order[1].
    const int j = GetInkPosition(set_num, set, list[i]);
    // The library orders the inks it knows; its table may be shorter.
    if (j >= 0 && order != nullptr && j < lib_num) flags[i] = static_cast<signed char>(order[j]);
  }
  // Goes through a local copy because `codes` may be the same array as `req_codes`, and std::copy
  // must not write into the range it reads.
  int32_t copy[kInkMax];
  std::copy(list, list + n, copy);
  std::copy(copy, copy + n, codes);
  *ink_num = n;
  return ZRHR_OK;
}

// Looks for an image of its own that carries code 3, single-channel data type and a bitmap; the
// first match wins. Without one the returned plane has no data, and FillShareRecord falls back to
// a channel of the input image.
CHalftoneStageCore::IntentPlane CHalftoneStageCore::FindIntentPlane(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps,
                                                                    int image_num, const ZRHR_IMAGE_INFO* images) {
  IntentPlane plane;
  for (int i = 0; i < std::min(bmp_num, image_num); ++i) {
    const ZRHR_IMAGE_INFO& im = images[i];
    if (im.data_type == ZRHR_DATA_SINGLE && im.data_ch_num > 0 && im.p_data_ch_code != nullptr &&
        im.p_data_ch_code[0] == 3 && bmps[i].pp_bits != nullptr) {
      plane.data = bmps[i].pp_bits[0];
      plane.bpl = bmps[i].bytes_for_next_line;
      plane.step = im.bytes_for_next_pixel;
      break;
    }
  }
  return plane;
}

// Runs at page level and keeps only the image indexes; TakeCccBitmaps turns them into pointers for
// each band. Clearing m_ccc keeps pointers of an earlier page from surviving.
void CHalftoneStageCore::SetupCcc(const ZRHR_BASE_INFO* base) {
  m_cccNum = base != nullptr && base->p_color_conv_ch_info != nullptr
                 ? std::clamp(base->color_conv_ch_info_num, 0, kConvMax)
                 : 0;
  for (int i = 0; i < m_cccNum; ++i) m_cccImage[i] = base->p_color_conv_ch_info[i].image_index;
  std::memset(m_ccc, 0, sizeof m_ccc);
}

void CHalftoneStageCore::TakeCccBitmaps(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps) {
  for (int q = 0; q < m_cccNum; ++q) {
    const int ci = m_cccImage[q];
    // An index outside the band's bitmaps yields a null plane with pitch 0, so nothing stays from
    // the band before.
    const bool ok = bmps != nullptr && ci >= 0 && ci < bmp_num && bmps[ci].pp_bits != nullptr;
    m_ccc[q].p_data = ok ? bmps[ci].pp_bits[0] : nullptr;
    m_ccc[q].bytes_per_line = ok ? bmps[ci].bytes_for_next_line : 0;
  }
}

// Describes one worker's share, lines `start` up to but not including `end`, to the library.
// Horizontal values come from the area, vertical ones from the share.
void CHalftoneStageCore::FillShareRecord(HT_DO_PARAM_ST& in, const ZRHR_AREA_INFO& area, const ZRHR_BANDBMP_INFO_2& bmp,
                                         const ZRHR_IMAGE_INFO& image, const IntentPlane& intent, int32_t band_top,
                                         int32_t shift, int32_t start, int32_t end) {
  in.xOffset = area.band_rect.left;
  in.width = area.band_rect.right - area.band_rect.left;
  in.h_data_size = in.width;
  in.yOffset = start;
  in.height = end - start;
  in.bpl = bmp.bytes_for_next_line;
  in.inputChNum = std::clamp(image.data_ch_num, 0, int(HT_MAX_INPUT_CH));
  // Cleared for all HT_MAX_INPUT_CH channels, since a record used before may have had more
  // channels than this image.
  std::fill(in.inputData, in.inputData + HT_MAX_INPUT_CH, nullptr);
  // The input pointers are moved to the share's first line. With start 120, band top 100 and shift
  // 4 that is 16 rows, or 16000 bytes at a pitch of 1000.
  const int64_t rows = int64_t{start} - band_top - shift;
  for (int j = 0; j < in.inputChNum && bmp.pp_bits != nullptr; ++j)
    in.inputData[j] = bmp.pp_bits[j] != nullptr ? bmp.pp_bits[j] + rows * bmp.bytes_for_next_line : nullptr;
  in.intentData = nullptr;
  in.intent_bpl = in.intent_next_pixel = 0;
  // A separate intent plane takes precedence over a code 3 channel inside the image. The separate
  // plane still has to be moved by `rows`, whereas inputData already has been.
  if (intent.data != nullptr) {
    in.intentData = intent.data + rows * intent.bpl;
    in.intent_bpl = intent.bpl;
    in.intent_next_pixel = intent.step;
  } else if (image.p_data_ch_code != nullptr) {
    for (int j = 0; j < in.inputChNum; ++j)
      if (image.p_data_ch_code[j] == 3) {
        in.intentData = in.inputData[j];
        in.intent_bpl = bmp.bytes_for_next_line;
        in.intent_next_pixel = image.bytes_for_next_pixel;
        break;
      }
  }
  in.p_ccc_data = nullptr;
  if (m_cccNum > 0) {
    in.p_ccc_data = m_ccc;
    // These planes are not moved to the share: they begin at the band's top, and the library is
    // told so by this offset.
    in.ccc_yOffset = band_top;
  }
  in.clipRect[0] = area.clip_rect.left;
  in.clipRect[1] = start;
  in.clipRect[2] = area.clip_rect.right;
  in.clipRect[3] = end;
}

// Ends each instance even when an earlier one failed, and keeps only the first error of each kind.
// `position` and `terminate` must come in as ZRHR_OK, or no error is recorded.
void CHalftoneStageCore::TerminateInstances(void** handles, size_t count, bool report, int* position,
                                            int* terminate) {
  for (size_t i = 0; i < count && m_module; ++i) {
    void*& h = handles[i];
    if (h == nullptr) continue;
    m_pageVOffset = 0;
    m_lowestBottom = 0;
    // The position has to be reset while the handle still exists, so this comes before Terminate.
    if (report && m_continue != 0) {
      const int r = m_module->SetVPosition(h, 0);
      if (r != ZRHR_OK && *position == ZRHR_OK) *position = r | ZRHR_MOD_HALFTONE;
    }
    HT_TERM_PARAM_ST term{};
    const int r = m_module->Terminate(h, &term);
    // Cleared whatever Terminate returned, so a second call skips the entry instead of ending the
    // instance twice.
    h = nullptr;
    if (r != ZRHR_OK && *terminate == ZRHR_OK) *terminate = r | ZRHR_MOD_HALFTONE;
  }
}

// Combines the conversions' ink planes into one output per group, matching the planes by ink code.
// With no real groups, conversion 0 alone goes into a single output.
int CHalftoneStageCore::MergeGroups(const HT_DO_OUTPUT_ST* conv, HT_DO_OUTPUT_ST* group, int conv_num, int real_groups,
                                    int n_out, const int32_t* out_codes, const std::vector<uint8_t>* conv_buffers,
                                    const std::vector<uint8_t>& group_buffer) {
  using Out = HT_DO_OUTPUT_ST;
  const Out& c0 = conv[0];
  // Conversion 0 sets the geometry for all groups, and its ink count is a divisor below, so it is
  // checked before anything is written.
  if (c0.inkNum <= 0 || c0.inkNum > kInkMax || c0.outputLineNum < 0 || c0.outputHeadNum < 0) {
    Log("Internal Error: output ink num = 0\n");
    return ZRHR_ERR_INTERNAL;
  }
  const int groups = std::max(real_groups, 1);
  for (int g = 0; g < groups; ++g) {
    Out& o = group[g];
    o.outputLineNum = c0.outputLineNum;
    o.vPos = c0.vPos;
    o.outputHeadNum = c0.outputHeadNum;
    o.bufferHeight = c0.bufferHeight;
    o.inkOffset = c0.inkOffset;
    o.inkNum = n_out;
    std::copy(out_codes, out_codes + n_out, o.inkCode);
    // The line size grows or shrinks with the number of inks: 4000 bytes for 4 inks become 6000
    // for 6. The product is formed in 64 bits so it cannot overflow first.
    o.outputLineSize = static_cast<int32_t>(int64_t{c0.outputLineSize} * n_out / c0.inkNum);
  }
  const int64_t dst_head = int64_t{group[0].outputLineSize} * group[0].bufferHeight;
  const int heads = std::max(c0.outputHeadNum, 1);
  const ZRHR_OUT_GROUP_INFO* info = m_holder->GetOutGroupInfo();
  for (int k = 0; k < groups; ++k) {
    // Outputs are stored in reverse group order: with 3 groups, group[0] receives the data of
    // group 2. Masks and conversion lists therefore use G, and the destination uses k.
    const int G = groups - 1 - k;
    Out& dst = group[k];
    if (dst.outputData == nullptr) continue;
    const int used = real_groups > 0 && info[G].p_use_conv_index != nullptr ? info[G].use_conv_num : 1;
    for (int j = 0; j < used; ++j) {
      const int c = real_groups > 0 && info[G].p_use_conv_index != nullptr ? info[G].p_use_conv_index[j] : 0;
      if (c < 0 || c >= conv_num || c >= kConvMax) continue;
      const Out& src = conv[c];
      if (src.inkNum <= 0 || src.inkNum > kInkMax || src.outputData == nullptr) continue;
      const int64_t bytes = int64_t{PerInk(src)} * c0.outputLineNum;
      const int64_t src_head = int64_t{src.outputLineSize} * src.bufferHeight;
      for (int i = 0; i < src.inkNum; ++i) {
        const int p = GetInkPosition(n_out, out_codes, src.inkCode[i]);
        if (p < 0) continue;
        // m_outMask says whether the group prints this ink; without real groups each ink counts as
        // a member.
        const bool member = real_groups == 0 || m_outMask[G][p] != 0;
        if (j > 0 && !member) continue;
        for (int h = 0; h < heads; ++h) {
          const uint8_t* from = src.outputData + h * src_head + int64_t{i} * src.inkOffset;
          uint8_t* to = dst.outputData + h * dst_head + int64_t{p} * src.inkOffset;
          // Both ranges are checked before a byte moves, since the offsets come from the records
          // the library filled in.
          if (!Inside(conv_buffers[c], from, bytes) || !Inside(group_buffer, to, bytes)) {
            Log("Halftone output exceeds its buffer\n");
            return ZRHR_ERR_INTERNAL;
          }
          // The first conversion overwrites its planes, with zeros for inks the group does not
          // use. Later ones are ORed in, so dots from both remain. Inks the first conversion lacks
          // are ORed onto what the buffer holds, which must therefore be cleared beforehand.
          if (j == 0) {
            if (member)
              std::memcpy(to, from, static_cast<size_t>(bytes));
            else
              std::memset(to, 0, static_cast<size_t>(bytes));
          } else {
            for (int64_t b = 0; b < bytes; ++b) to[b] |= from[b];
          }
        }
      }
    }
  }
  return ZRHR_OK;
}

namespace {

// One record per worker: the caller fills in the inputs, and the worker writes `result`, which is
// read only after the run has ended.
struct WorkerRecord {
  CHalftoneData* stage;
  int32_t worker;
  int32_t offset;
  void* mutex;
  int32_t result;
  bool direct;
};

// The outcome travels in the record; the null return value carries nothing.
void* WorkerThread(void* argument) {
  auto* r = static_cast<WorkerRecord*>(argument);
  r->result = r->direct ? r->stage->HalftoneDirectThreadProcess(r->worker, r->offset, r->mutex)
                        : r->stage->HalftoneThreadProcess(r->worker, r->offset, r->mutex);
  return nullptr;
}

// One band's run: the workers' records and the stage whose clearing they
// share before any share starts.
struct BandRun {
  WorkerRecord* records;
  CHalftoneStageCore* clear;  // the stage whose band clearing the workers share
};

// TakeClearing returns only when the whole clearing is finished, by whichever threads, so no share
// writes dots that another thread would then wipe.
void RunShare(void* context, int index) {
  auto* run = static_cast<BandRun*>(context);
  run->clear->TakeClearing();
  WorkerThread(&run->records[index]);
}

}  // namespace

// Must run before the workers start, as it resets the counters without synchronization. The debt
// is dropped here, so the same buffers are not cleared a second time; with nothing owed there are
// 0 parts and TakeClearing returns at once.
void CHalftoneStageCore::ShareClearing(int threads) {
  m_clearParts = m_clearOwed ? kClearPartsPerThread * std::max(threads, 1) : 0;
  m_clearOwed = false;
  m_clearNext.store(0, std::memory_order_relaxed);
  m_clearDone.store(0, std::memory_order_relaxed);
}

void CHalftoneStageCore::TakeClearing() {
  const int parts = m_clearParts;
  if (parts == 0) return;
  // Each fetch_add hands out a different index, so no two threads clear the same part and a fast
  // thread simply takes more of them.
  for (int k = m_clearNext.fetch_add(1, std::memory_order_relaxed); k < parts;
       k = m_clearNext.fetch_add(1, std::memory_order_relaxed)) {
    ClearPart(k, parts);
    // The release pairs with the acquire load below: a worker that sees the full count also sees
    // the zeros written by the others.
    m_clearDone.fetch_add(1, std::memory_order_release);
  }
  // Running out of parts to take does not mean they are done, so the thread waits for those still
  // being cleared. It spins briefly, then yields so the others can finish on a busy machine.
  for (int spin = 0; m_clearDone.load(std::memory_order_acquire) < parts; ++spin) {
    if (spin < 4000)
      ht_relax();
    else
      sched_yield();
  }
}

int CHalftoneStageCore::RunWorkers(CHalftoneData* stage, int workers, int current,
                                   const std::function<int32_t(int, bool)>& offset_of, bool direct,
                                   const char* error_text) {
  // A single share runs on the calling thread, under the number `current` and not 0, which picks
  // that worker's instances. No pool is there to share the clearing, so it is done first.
  if (workers == 1) {
    FlushClear();
    WorkerRecord rec{stage, current, offset_of(current, false), nullptr, 0, direct};
    WorkerThread(&rec);
    if (rec.result != ZRHR_OK) Log(error_text);
    return rec.result;
  }
  if (workers < 1 || workers > kWorkerMax) {
    Log(" Thread num <= 0\n");
    return ZRHR_ERR_PARAM;
  }
  WorkerRecord recs[kWorkerMax];
  // The second argument tells `offset_of` that the band is split, so it can return a separate line
  // offset for each worker.
  for (int t = 0; t < workers; ++t) recs[t] = WorkerRecord{stage, t, offset_of(t, true), nullptr, 0, direct};
  // Tasks that run one after another are no matter: the first clears all.
  ShareClearing(workers);
  BandRun run{recs, this};
  m_pool.Run(workers, &RunShare, &run);
  // By now all workers have finished. If several failed, the one with the lowest number decides
  // the returned error.
  for (int t = 0; t < workers; ++t)
    if (recs[t].result != ZRHR_OK) {
      // A failed band ends the job's use of the threads: none is left
      // behind when the caller gives up.
      m_pool.Stop();
      Log(error_text);
      return recs[t].result;
    }
  return ZRHR_OK;
}

// Calls `init` once for each conversion, worker and layer and returns the first error in that
// order. In parallel, calls for different workers overlap, so `init` may touch only state
// belonging to its own worker.
int CHalftoneStageCore::SetUpInstances(int convs, int workers, int layers, bool parallel,
                                       const std::function<int(int, int, int)>& init) {
  if (convs < 1 || workers < 1 || layers < 1) return ZRHR_OK;
  std::vector<int> results;
  try {
    // Allocated before the first call, so running out of memory leaves no instance set up. Untried
    // entries stay ZRHR_OK and do not hide or imitate a failure.
    results.assign(static_cast<size_t>(convs) * workers * layers, ZRHR_OK);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  struct Run {
    const std::function<int(int, int, int)>* init;
    int convs, workers, layers;
    int* results;  // [conversion][worker][layer]
  } run{&init, convs, workers, layers, results.data()};
  // One worker's instances in order, up to its first failure: every entry
  // before the first failure in conversion, worker, layer order was then
  // tried and set up, as when they ran one after another.
  const auto own = [](void* context, int t) {
    auto* r = static_cast<Run*>(context);
    for (int c = 0; c < r->convs; ++c)
      for (int k = 0; k < r->layers; ++k)
        if ((r->results[(static_cast<size_t>(c) * r->workers + t) * r->layers + k] = (*r->init)(c, t, k)) != ZRHR_OK)
          return;
  };
  if (parallel) {
    m_pool.Run(workers, own, &run);
  } else {
    for (int c = 0; c < convs; ++c)
      for (int t = 0; t < workers; ++t)
        for (int k = 0; k < layers; ++k)
          if (const int r = init(c, t, k); r != ZRHR_OK) return r;
  }
  // Scanning in index order returns the same error a serial run would, whichever thread failed
  // first in time.
  for (const int r : results)
    if (r != ZRHR_OK) return r;
  return ZRHR_OK;
}

// Sets the layer number that SetCmSubType starts from back to 0. The mode is entered even if the
// store refuses the value; the caller learns of that from the return code.
int CHalftoneStageCore::EnterRepeatMode() {
  int32_t zero = 0;
  const int r = m_prt != nullptr ? m_prt->SetValue(kIdFirstLayer, &zero, 1, 0) : ZRHR_ERR_PARAM;
  m_repeatMode = 1;
  return r;
}

}  // namespace zr::stage

// ---------------------------------------------------------------------------
// The stage operations the job controls call directly.

using zr::stage::CoreOf;

int CHalftoneData::CreateInstance() {
  auto* core = CoreOf(this);
  return core != nullptr ? core->OpenBinding() : ZRHR_ERR_INTERNAL;
}

// The result of ReleaseObjects is dropped, so deleting always reports success.
int CHalftoneData::DeleteInstance() {
  ReleaseObjects();
  return ZRHR_OK;
}

// A debug log that cannot be started does not stop the job.
int CHalftoneData::StartJob() {
  DbgLog_StartJob();
  return ZRHR_OK;
}

// Prepares a band in a fixed order: buffers, clearing, the optional reduction, then the parameters
// the workers use. Halftoning may start only after this has returned ZRHR_OK.
int CHalftoneData::PrepareHalftone(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                   int image_num, ZRHR_IMAGE_INFO* images, int conv_num,
                                   const BandReduction* reduction) {
  if (areas == nullptr || bmps == nullptr || images == nullptr) return ZRHR_ERR_PARAM;
  // In the Q3 family a band that fails here leaves no output for the writer.
  const auto fail = [this](int code) {
    if (ZR_RDQ3) ClearOutputPending();
    return code;
  };
  int r = PrepareHalftoneBuffer(areas[0], images[0], image_num);
  if (r != ZRHR_OK) return fail(r);
  ClearOutputHalftoneBuffer();
  // The reduction is optional, but when given it has to succeed before the band's parameters are
  // set.
  if (reduction != nullptr && reduction->run != nullptr && (r = reduction->run(reduction->context)) != ZRHR_OK)
    return fail(r);
  r = SetDoHalftoneParameter(area_num, areas, bmp_num, bmps, image_num, images, conv_num);
  if (r != ZRHR_OK) return fail(r);
  // Keeps the lowest edge reached by the bands so far, counting only those prepared successfully;
  // TerminateInstances sets it back to 0.
  if (auto* core = CoreOf(this)) core->m_lowestBottom = std::max(core->m_lowestBottom, areas[0].band_rect.bottom);
  return ZRHR_OK;
}

// No work on the data is left at this point; the call only checks its arguments.
int CHalftoneData::PostHalftone(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2* bmps, int bmp_num,
                                ZRHR_IMAGE_INFO* images, int) {
  if (bmps == nullptr || images == nullptr) return ZRHR_ERR_PARAM;
  return bmp_num > 0 ? ZRHR_OK : ZRHR_ERR_UNSUPPORTED;
}

int CHalftoneData::UpdateParam(int) { return ZRHR_OK; }

int CHalftoneData::StartRepeatMode() {
  auto* core = CoreOf(this);
  return core != nullptr ? core->EnterRepeatMode() : ZRHR_ERR_INTERNAL;
}

int CHalftoneData::DoRepeat() { return ZRHR_OK; }

// Succeeds even for a stage without the core, whereas StartRepeatMode reports an error there.
int CHalftoneData::EndRepeatMode() {
  if (auto* core = CoreOf(this)) core->LeaveRepeatMode();
  return ZRHR_OK;
}

// The stage keeps the plain pointer, as do the two setters below, so the object must outlive its
// use here.
void CHalftoneData::SetDebugLog(CDebugLog* log) {
  if (auto* core = CoreOf(this)) core->m_log = log;
}

void CHalftoneData::SetCorvelStruct(CCorvelStructCTRL* holder) {
  if (auto* core = CoreOf(this)) core->m_holder = holder;
}

// The library's callbacks do not follow this at once: they move to the new store when
// SetupHTInitParam next runs.
void CHalftoneData::SetPRTInfoSet(IPrtInfoSet* set) {
  if (auto* core = CoreOf(this)) core->m_prt = set;
}
