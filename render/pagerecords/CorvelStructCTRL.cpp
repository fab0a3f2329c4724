/*
 * Checks the records of one page against limits and ink sets read from the parameter store, and
 * builds the holder's own copies with channel and ink groups expanded. CopyAPIStParams drives it:
 * reset, read the limits, then check and copy the images, the conversions and the base record in
 * that order, since later records refer to earlier ones by index. The copies carry pointers into
 * the holder's arrays, and Relink sets these again after a reset, a copy or a change. A failing
 * step stops the page and returns its code; the records may then be partly filled.
 */
#include "render/pagerecords/CorvelStructCTRL.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "render/params/IPrtInfoSet.h"
#include "render/params/RepeatInkCode.h"
#include "render/api/ZRHR_Types.h"

namespace {
constexpr int kOk = 0;
constexpr int kUnsupported = ZRHR_ERR_UNSUPPORTED;
constexpr int kArgument = ZRHR_ERR_ARGUMENT;
constexpr int kMemory = ZRHR_ERR_MEMORY;
constexpr int kParam = ZRHR_ERR_PARAM;
constexpr int kResource = ZRHR_ERR_RESOURCE;
constexpr int kInternal = ZRHR_ERR_INTERNAL;

// Parameter identifiers the holder reads.
enum : PARAM_ID {
  kIdPmIndex = 258,
  kIdImageIndexMax = 278,
  kIdConvMax = 279,
  kIdGroupMax = 280,
  kIdCccMax = 281,
  kIdAreaMax = 282,
  kIdSupportInk = 284,
  kIdDataTypes = 285,
  kIdChCounts = 286,
  kIdChCodes = 287,
  kIdResolutions = 297,
  kIdLaterTypes = 298,
  kIdOutputMode = 308,
  kIdUnitsX = 512,
  kIdUnitsY = 513,
  kIdEdge515 = 515,
  kIdSrcAll = 518,
  kIdSrcColor = 519,
  kIdEdge528 = 528,
  kIdEdge529 = 529,
  kIdEdge530 = 530,
  kIdPrtResX = 770,
  kIdInkAll = 786,
  kIdInkColor = 787,
  kIdInkTWhite = 789,
  kIdHeadSplit = 791,
  kIdInkAmountMode = 1299,
  kIdInkAmountSkip = 1300,
  kIdPrtResX2 = 1566,
  kIdPrtResY2 = 1567,
  kIdBitsPerColor = 1568,
  kIdHtInAll = 1595,
  kIdHtOutAll = 1596,
};

constexpr int32_t kCustomMdf = 619;
constexpr int32_t kEdgeDefault = 71;

bool InList(const std::vector<int32_t>& list, int32_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool IsGroupCode(int32_t c) {
  return c == ZRHR_CH_RGB || c == ZRHR_CH_CMYK || c == ZRHR_CH_ALL_INKS || c == ZRHR_CH_COLOR_INKS ||
         c == ZRHR_CH_TWHITE_INKS;
}

bool IsInkCode(int32_t c) { return c >= ZRHR_INK_CODE_MIN && c <= ZRHR_INK_CODE_MAX; }

}  // namespace

// Number of samples when one in s is taken, rounded up: 1001 by 4 gives 250.25 + 0.9999, cut to
// 251, while 1000 by 4 stays 250. A fraction below 0.0001 does not round up. A step below 1 leaves
// the count unsampled, and both paths clamp to the 32-bit range.
int32_t InkAmountSample(int64_t c, int32_t s) {
  if (s < 1) return static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
  const double v = std::trunc(static_cast<double>(c) / s + 0.9999);
  return static_cast<int32_t>(std::clamp<double>(v, INT32_MIN, INT32_MAX));
}

void CCorvelStructCTRL::InkSet::Clear() {
  num = 0;
  std::fill(std::begin(code), std::end(code), -1);
}

bool CCorvelStructCTRL::InkSet::Contains(int32_t c) const {
  for (int k = 0; k < num && k < kInkNumMax; ++k)
    if (code[k] == c) return true;
  return false;
}

CCorvelStructCTRL::CCorvelStructCTRL() {
  message_[0] = '\0';
  Reset();
}

CCorvelStructCTRL::~CCorvelStructCTRL() = default;

CCorvelStructCTRL::CCorvelStructCTRL(const CCorvelStructCTRL& other) { *this = other; }

CCorvelStructCTRL& CCorvelStructCTRL::operator=(const CCorvelStructCTRL& other) {
  if (this == &other) return *this;
  // The parameter store is shared by both holders, as are the colour-convert-channel records and
  // the custom values that base_ and the conversions borrow from the caller.
  prt_ = other.prt_;
  base_ = other.base_;
  group_num_ = other.group_num_;
  std::memcpy(groups_, other.groups_, sizeof(groups_));
  std::memcpy(group_ink_, other.group_ink_, sizeof(group_ink_));
  std::memcpy(group_conv_, other.group_conv_, sizeof(group_conv_));
  std::memcpy(group_flags_, other.group_flags_, sizeof(group_flags_));
  ccc_num_ = other.ccc_num_;
  ccc_image_num_ = other.ccc_image_num_;
  std::memcpy(ccc_image_index_, other.ccc_image_index_, sizeof(ccc_image_index_));
  image_num_ = other.image_num_;
  // The copied records still point into the other holder here; Relink at the end replaces those
  // addresses. Without it the copy would follow the other holder's changes and dangle after its
  // destruction.
  std::memcpy(images_, other.images_, sizeof(images_));
  std::memcpy(image_ch_, other.image_ch_, sizeof(image_ch_));
  conv_num_ = other.conv_num_;
  std::memcpy(convs_, other.convs_, sizeof(convs_));
  // These entries own growing lists, so they are assigned one by one instead of copied as raw
  // bytes.
  for (int i = 0; i < kConvMax; ++i) conv_copy_[i] = other.conv_copy_[i];
  std::memcpy(conv_twhite_, other.conv_twhite_, sizeof(conv_twhite_));
  band_area_num_ = other.band_area_num_;
  band_bmp_num_ = other.band_bmp_num_;
  group_max_ = other.group_max_;
  support_ink_ = other.support_ink_;
  image_index_max_ = other.image_index_max_;
  ccc_max_ = other.ccc_max_;
  conv_max_ = other.conv_max_;
  data_types_ = other.data_types_;
  later_types_ = other.later_types_;
  accepted_types_ = other.accepted_types_;
  ch_counts_ = other.ch_counts_;
  ch_codes_ = other.ch_codes_;
  area_max_ = other.area_max_;
  ink_all_ = other.ink_all_;
  ink_color_ = other.ink_color_;
  ink_twhite_ = other.ink_twhite_;
  ink_pm_all_ = other.ink_pm_all_;
  ink_src_all_ = other.ink_src_all_;
  ink_src_color_ = other.ink_src_color_;
  ink_ht_in_ = other.ink_ht_in_;
  ink_ht_out_ = other.ink_ht_out_;
  halftone_direct_ = other.halftone_direct_;
  output_mode_ = other.output_mode_;
  calc_ink_amount_ = other.calc_ink_amount_;
  ink_amount_mode_ = other.ink_amount_mode_;
  ink_amount_skip_ = other.ink_amount_skip_;
  std::memcpy(message_, other.message_, sizeof(message_));
  geometric_mode_ = other.geometric_mode_;
  Relink();
  return *this;
}

// Points every copied record at the holder's own lists.
void CCorvelStructCTRL::Relink() {
  base_.p_out_group_info = groups_;
  for (int g = 0; g < kGroupMax; ++g) {
    groups_[g].p_out_ink_code = group_ink_[g];
    groups_[g].p_use_conv_index = group_conv_[g];
  }
  for (int i = 0; i < kImageMax; ++i) images_[i].p_data_ch_code = image_ch_[i];
  for (int i = 0; i < kConvMax; ++i) {
    ConvCopy& c = conv_copy_[i];
    convs_[i].p_out_ink_code = c.ink;
    for (size_t k = 0; k < c.params.size(); ++k) {
      // owned_slot holds an index into values, or -1 when the value still lies in the caller's
      // memory. An index stays right when the entry is copied to another holder; an address would
      // still lead to the first one.
      int32_t slot = k < c.owned_slot.size() ? c.owned_slot[k] : -1;
      if (slot >= 0 && static_cast<size_t>(slot) < c.values.size()) c.params[k].the_value = c.values[slot].data();
    }
    convs_[i].p_custom_param = c.params.empty() ? nullptr : c.params.data();
  }
}

// Empties the page's data but keeps the parameter store, the output mode, geometric_mode_ and the
// message, so a mode chosen before CopyAPIStParams survives the reset made there.
void CCorvelStructCTRL::Reset() {
  base_ = ZRHR_BASE_INFO{};
  group_num_ = 0;
  std::memset(groups_, 0, sizeof(groups_));
  // Index and code lists are filled with -1 rather than 0, because 0 is a real conversion index
  // and a real channel code.
  std::fill(&group_ink_[0][0], &group_ink_[0][0] + kGroupMax * kInkNumMax, -1);
  std::fill(&group_conv_[0][0], &group_conv_[0][0] + kGroupMax * kConvMax, -1);
  std::memset(group_flags_, 0, sizeof(group_flags_));
  ccc_num_ = 0;
  ccc_image_num_ = 0;
  std::fill(std::begin(ccc_image_index_), std::end(ccc_image_index_), -1);
  image_num_ = 0;
  std::memset(images_, 0, sizeof(images_));
  std::fill(&image_ch_[0][0], &image_ch_[0][0] + kImageMax * kInkNumMax, -1);
  conv_num_ = 0;
  std::memset(convs_, 0, sizeof(convs_));
  for (ConvCopy& c : conv_copy_) {
    std::fill(std::begin(c.ink), std::end(c.ink), -1);
    c.params.clear();
    c.owned_slot.clear();
    c.values.clear();
  }
  std::memset(conv_twhite_, 0, sizeof(conv_twhite_));
  band_area_num_ = 0;
  band_bmp_num_ = 0;
  group_max_ = 0;
  support_ink_.clear();
  image_index_max_ = 0;
  ccc_max_ = 0;
  conv_max_ = 0;
  data_types_.clear();
  later_types_.clear();
  accepted_types_.clear();
  ch_counts_.clear();
  ch_codes_.clear();
  area_max_ = 0;
  for (InkSet* s : {&ink_all_, &ink_color_, &ink_twhite_, &ink_pm_all_, &ink_src_all_, &ink_src_color_,
                    &ink_ht_in_, &ink_ht_out_})
    s->Clear();
  halftone_direct_ = 0;
  calc_ink_amount_ = 0;
  ink_amount_mode_ = 0;
  ink_amount_skip_ = 0;
  Relink();
}

// Writes the formatted text and hands the code back, so a check can report and leave in one return
// statement. A text longer than message_ is cut, and a later failure overwrites an earlier one.
int CCorvelStructCTRL::Fail(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(message_, sizeof(message_), fmt, ap);
  va_end(ap);
  return code;
}

// The mode decides which ink sets replace group codes and which group checks apply, so it has to
// be set before CopyAPIStParams. It is kept even when the parameter store is absent or refuses the
// value.
int CCorvelStructCTRL::SetOutputMode(int spool_type) {
  output_mode_ = spool_type;
  if (prt_ == nullptr) return kArgument;
  int32_t v = spool_type;
  return prt_->SetValue(kIdOutputMode, &v, 1, 0);
}

// The list belongs to the holder: the pointer handed out is valid until the next reset, page or
// assignment changes accepted_types_. An empty list is reported as 0 with a null pointer.
int CCorvelStructCTRL::GetSupportDataType(int* num, const int32_t** types) const {
  if (num == nullptr || types == nullptr) return kParam;
  *num = static_cast<int>(accepted_types_.size());
  *types = accepted_types_.empty() ? nullptr : accepted_types_.data();
  return kOk;
}

bool CCorvelStructCTRL::IsSupportDataType(int32_t type) const { return InList(accepted_types_, type); }

// ---------------------------------------------------------------------------
// Parameter reads.

// First element of a parameter; non-zero when the parameter has no value.
int CCorvelStructCTRL::ReadInt(PARAM_ID id, int32_t* value) const {
  int count = 0;
  int r = prt_->GetValueNum(id, &count, 0);
  if (r != kOk) return r;
  void* p = nullptr;
  r = prt_->GetValue(id, &p, 0);
  if (r != kOk) return r;
  if (p == nullptr || count < 1) return kParam;
  // Reads through memcpy, which asks no alignment of the store's memory. value is untouched on the
  // failing paths above, so a caller's preset survives.
  std::memcpy(value, p, sizeof(int32_t));
  return kOk;
}

int CCorvelStructCTRL::ReadList(PARAM_ID id, std::vector<int32_t>* list) const {
  list->clear();
  int count = 0;
  int r = prt_->GetValueNum(id, &count, 0);
  if (r != kOk) return r;
  // An array without elements counts as success and leaves the list empty, so a caller that needs
  // entries has to test for that.
  if (count < 1) return kOk;
  void* p = nullptr;
  r = prt_->GetValue(id, &p, 0);
  if (r != kOk) return r;
  if (p == nullptr) return kOk;
  list->resize(static_cast<size_t>(count));
  std::memcpy(list->data(), p, list->size() * sizeof(int32_t));
  return kOk;
}

// Reads one ink set in two steps: the count first, to tell an empty set from one that is too
// large, then the codes. An empty set is an error just for a required one; an optional set stays
// cleared with num 0.
int CCorvelStructCTRL::ReadInkSet(PARAM_ID id, InkSet* set, bool required, const char* name) {
  set->Clear();
  int count = 0;
  int r = prt_->GetValueNum(id, &count, 0);
  if (r != kOk) return Fail(r, "GetValue(%s) inkcode can't get\n", name);
  if (count < 0) count = 0;  // an array never set
  if (count > kInkNumMax)
    return Fail(kParam, "GetValue(%s) inkcode_num (%d) > ZRHR_INK_NUM_MAX (need rebuild)\n", name, count);
  if (count == 0) {
    if (required) return Fail(kResource, "GetValue(%s) inkcode_num = 0\n", name);
    return kOk;
  }
  int32_t codes[kInkNumMax];
  int n = kInkNumMax;
  r = prt_->GetValueWriteBack(id, codes, &n, 0);
  if (r != kOk) return Fail(r, "GetValue(%s) inkcode can't get\n", name);
  n = std::min(n, count);
  set->num = n;
  std::copy(codes, codes + n, set->code);
#if ZR_RDQ3
  // The Q3 family tells repeated inks of the printer, colour, tinted-white
  // and source sets apart by a repeat number.
  if (id == kIdInkAll || id == kIdInkColor || id == kIdInkTWhite || id == kIdSrcAll || id == kIdSrcColor)
    zr::params::MarkRepeatInkCodes(set->code, set->num);
#endif
  return kOk;
}

int CCorvelStructCTRL::GetPRTInfo() {
  int r = ReadInkSet(kIdInkAll, &ink_all_, true, "INKSET_ALL");
  if (r == kOk) r = ReadInkSet(kIdInkColor, &ink_color_, true, "INKSET_COLOR");
  if (r == kOk) r = ReadInkSet(kIdInkTWhite, &ink_twhite_, false, "INKSET_TINTED_WHITE");
  return r;
}

// The full and colour source sets have to exist. Outside the Q7 build the halftone input set falls
// back to the source inks and the output set to the printer inks, so ink_all_ must already have
// been read by GetPRTInfo.
int CCorvelStructCTRL::GetSRCInfo() {
  int r = ReadInkSet(kIdSrcAll, &ink_src_all_, true, "INKSET_ALL(src)");
  if (r == kOk) r = ReadInkSet(kIdSrcColor, &ink_src_color_, true, "INKSET_COLOR(src)");
#if !ZR_RDQ7
  if (r == kOk) {
    r = ReadInkSet(kIdHtInAll, &ink_ht_in_, false, "INKSET_ALL(ht in)");
    if (r == kOk && ink_ht_in_.num == 0) ink_ht_in_ = ink_src_all_;
  }
  if (r == kOk) {
    r = ReadInkSet(kIdHtOutAll, &ink_ht_out_, false, "INKSET_ALL(ht out)");
    if (r == kOk && ink_ht_out_.num == 0) ink_ht_out_ = ink_all_;
  }
#endif
  return r;
}

// Reads the limits that the record checks compare with. The maxima have to be at least 1, except
// the colour-convert-channel maximum, where 0 means that such images and records are refused.
int CCorvelStructCTRL::GetHTMInfo() {
  int32_t v = 0;
  int r = ReadInt(kIdGroupMax, &v);
  if (r != kOk) return Fail(r, "GetValue(out_group_info_max num) can't get\n");
  if (v < 1) return Fail(kUnsupported, "GetValue(out_group_info_max num) (%d) < 1\n", v);
  group_max_ = v;

  int count = 0;
  r = prt_->GetValueNum(kIdSupportInk, &count, 0);
  if (r != kOk) return Fail(r, "GetValue(support_ink_code num) can't get\n");
  if (count < 1) return Fail(kUnsupported, "GetValue(support_ink_code num) (%d) < 1\n", count);
  r = ReadList(kIdSupportInk, &support_ink_);
  if (r != kOk || support_ink_.empty()) return Fail(kArgument, "GetValue(support_ink_code) = ZR_NULL\n");

  r = ReadInt(kIdImageIndexMax, &v);
  if (r != kOk) return Fail(r, "GetValue(support_image_info_max num) can't get\n");
  if (v < 1) return Fail(kUnsupported, "GetValue(support_image_info_max) (%d) < 1\n", v);
  image_index_max_ = v;

  r = ReadInt(kIdCccMax, &v);
  if (r != kOk) return Fail(r, "GetValue(support_color_convert_channel_info_max num) can't get\n");
  if (v < 0) return Fail(kUnsupported, "GetValue(support_color_convert_channel_info_max) (%d) < 0\n", v);
  ccc_max_ = v;

  r = ReadInt(kIdConvMax, &v);
  if (r != kOk) return Fail(r, "GetValue(support_conv_info_max) can't get\n");
  if (v < 1) return Fail(kUnsupported, "GetValue(support_conv_info_max) (%d) < 1\n", v);
  conv_max_ = v;

  // The stacked geometric path prints at most an image and its edge image.
  if (geometric_mode_ == 3) {
    // These replace the limits read above, so the parameters still have to exist and be valid in
    // this mode.
    image_index_max_ = 2;
    conv_max_ = 2;
  }

  r = ReadInt(kIdAreaMax, &v);
  if (r != kOk) return Fail(r, "GetValue(support_area_info_max) can't get\n");
  if (v < 1) return Fail(kUnsupported, "GetValue(support_area_info_max) (%d) < 1\n", v);
  area_max_ = v;

  // Lists: a count below 1 is refused (the later data types may be empty).
  struct ListRead {
    PARAM_ID id;
    std::vector<int32_t>* list;
    const char* count_msg;
    const char* null_msg;
  };
  const ListRead lists[] = {
      {kIdDataTypes, &data_types_, "GetValue(support_input_data_type num) (%d) < 1\n",
       "GetValue(support_input_data_type) = NULL\n"},
      {kIdLaterTypes, &later_types_, nullptr, nullptr},
      {kIdChCounts, &ch_counts_, "GetValue(support_input_data_ch num) (%d) < 1\n",
       "GetValue(support_input_data_ch) = NULL\n"},
      {kIdChCodes, &ch_codes_, "GetValue(support_input_data_ch) (%d) < 1\n", "GetValue(support_input_data_ch) = NULL\n"},
  };
  for (const ListRead& l : lists) {
    count = 0;
    // A failed count is treated as 0. For a list with a null count_msg that means an empty list;
    // for the others it ends the read with kUnsupported.
    if (prt_->GetValueNum(l.id, &count, 0) != kOk) count = 0;
    if (count < 1) {
      l.list->clear();
      if (l.count_msg == nullptr) continue;
      return Fail(kUnsupported, l.count_msg, count);  // NOLINT: formats chosen above
    }
    if (ReadList(l.id, l.list) != kOk || l.list->empty()) {
      l.list->clear();
      if (l.null_msg == nullptr) continue;
      return Fail(kArgument, "%s", l.null_msg);
    }
  }
  // Joined once here so that IsSupportDataType and GetSupportDataType see both kinds; the two
  // source lists stay apart, because CheckValueOfImageInfo depends on which list a type comes
  // from.
  accepted_types_ = data_types_;
  accepted_types_.insert(accepted_types_.end(), later_types_.begin(), later_types_.end());
  return kOk;
}

int CCorvelStructCTRL::GetCalcInkAmountInfo() {
  calc_ink_amount_ = 0;
  ink_amount_mode_ = 0;
  ink_amount_skip_ = 0;
  int32_t mode = 0;
  if (ReadInt(kIdInkAmountMode, &mode) != kOk)
    return Fail(kInternal, "GetValue(ZRIDS32_J_INKAMOUNT_CALC_MODE) can't get.\n");
  // Modes other than 1 and 2 leave the calculation off and are not an error. Mode 1 keeps the
  // image sizes, while mode 2 later divides them by the skip plus one.
  if (mode != 1 && mode != 2) return kOk;
  calc_ink_amount_ = 1;
  ink_amount_mode_ = mode;
  if (mode == 2) {
    int32_t skip = 0;
    if (ReadInt(kIdInkAmountSkip, &skip) != kOk)
      return Fail(kInternal, "GetValue(ZRIDS32_J_INKAMOUNT_SKIP_PIXEL) can't get.\n");
    // The skip divides sizes and multiplies pixel distances: keep it sane.
    if (skip < 0 || skip > 0xFFFF)
      return Fail(kUnsupported, "GetValue(ZRIDS32_J_INKAMOUNT_SKIP_PIXEL) (%d) out of range\n", skip);
    ink_amount_skip_ = skip;
  }
  return kOk;
}

// GetPRTInfo has to run before GetSRCInfo, whose fallback copies the printer's ink set. The first
// failing step ends the sequence with its own code and message.
int CCorvelStructCTRL::GetOKEInfo() {
  int r = GetPRTInfo();
  if (r == kOk) r = GetSRCInfo();
  if (r == kOk) r = GetHTMInfo();
  if (r == kOk) r = GetCalcInkAmountInfo();
  if (r != kOk) return r;

  // The print mode's own full ink set, as the print-mode index lists it.
#if ZR_RDQ7
  const InkSet& fallback = ink_all_;
#else
  const InkSet& fallback = ink_ht_out_;
#endif
  // The fallback is stored first and replaced just when the print mode's list can be read with a
  // count of 0 to kInkNumMax. A failed read here is not an error, unlike in the steps above.
  ink_pm_all_ = fallback;
  int32_t pm = 0;
  if (ReadInt(kIdPmIndex, &pm) == kOk) {
    int32_t codes[kInkNumMax];
    int n = 0;
    if (prt_->GetPrintModeValue(pm, kIdInkAll, codes, kInkNumMax, &n) == kOk && n >= 0 && n <= kInkNumMax) {
      ink_pm_all_.Clear();
      ink_pm_all_.num = n;
      std::copy(codes, codes + n, ink_pm_all_.code);
    }
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Image records.

int CCorvelStructCTRL::CheckImageInfo(int num, const ZRHR_IMAGE_INFO* images) {
  if (images == nullptr) return kArgument;
  if (num < 1) return Fail(kUnsupported, "image_info_num(%d) >= 1\n", num);
  // Colour-convert-channel images come on top of the ordinary ones: limits of 2 and 1 admit 3
  // image records. The sum is formed in 64 bits so that two large limits cannot overflow.
  const int64_t limit = static_cast<int64_t>(image_index_max_) + ccc_max_;
  if (num > limit)
    return Fail(kUnsupported, "image_info_num (%d) > support_image_index_max (%d)\n", num,
                static_cast<int>(std::min<int64_t>(limit, INT32_MAX)));
  // The holder keeps at most kImageMax copies; every image is read only after
  // the count is known to fit.
  if (num > kImageMax) return Fail(kParam, "image_info_num (%d) > %d (need rebuild)\n", num, kImageMax);

  int r = CheckHalftoneDirectImageInfo(num, images);
  if (r != kOk) return r;
  r = GetCCCImageNum(num, images);
  if (r != kOk) return r;
  if (num == 1 && images[0].data_ch_num == 1 && images[0].p_data_ch_code != nullptr &&
      images[0].p_data_ch_code[0] == ZRHR_CH_CCC)
    return Fail(kArgument, "(not support)image_info_num = 1, ccc only\n");
  // ccc_image_num_ counts such images even beyond the kCccMax indexes that are recorded, so this
  // test sees the true number.
  if (ccc_image_num_ > ccc_max_) return Fail(kUnsupported, "ccc_num (%d) > %d\n", ccc_image_num_, ccc_max_);
  r = CheckValueOfImageInfo(num, images);
  if (r != kOk) return r;
  return CheckValueBetweenImageInfo(num, images);
}

// Halftone-direct data goes with no other kind: one image of that type forces all images to have
// it. The flag is stored before that is checked.
int CCorvelStructCTRL::CheckHalftoneDirectImageInfo(int num, const ZRHR_IMAGE_INFO* images) {
  bool any = false;
  for (int i = 0; i < num; ++i) any = any || images[i].data_type == ZRHR_HALFTONE_DIRECT;
  halftone_direct_ = any ? 1 : 0;
  if (!any) return kOk;
  for (int i = 0; i < num; ++i)
    if (images[i].data_type != ZRHR_HALFTONE_DIRECT)
      return Fail(kArgument, "IMAGE_INFO[i] data_type is not ZRHR_HALFTONE_DIRECT\n");

  int32_t bits = 0;
  if (ReadInt(kIdBitsPerColor, &bits) != kOk) return Fail(kInternal, "Can't get IDS32_H_PRT_BIT_P_COLOR value\n");
  // Bit depth is tested on the first image. The resolution of the others is tested later, where
  // IsSupportResolution holds halftone-direct images to the print resolution.
  const ZRHR_IMAGE_INFO& im = images[0];
  // For halftone data bytes_for_next_pixel carries a marker for the bit depth instead of a byte
  // distance; it has to agree with the print depth when that is 1 or 2.
  if (bits == 1 && im.bytes_for_next_pixel != ZRHR_HALFTONE_1BIT_PER_PIXEL)
    return Fail(kUnsupported, "IMAGE_INFO[0] bytes_for_next_pixel(%d) != ZRHR_HALFTONE_1BIT_PER_PIXEL\n",
                im.bytes_for_next_pixel);
  if (bits == 2 && im.bytes_for_next_pixel != ZRHR_HALFTONE_2BIT_PER_PIXEL)
    return Fail(kUnsupported, "IMAGE_INFO[0] bytes_for_next_pixel(%d) != ZRHR_HALFTONE_2BIT_PER_PIXEL\n",
                im.bytes_for_next_pixel);
  int32_t rx = 0, ry = 0;
  if (ReadInt(kIdPrtResX2, &rx) != kOk) return Fail(kInternal, "Can't get ZRIDS32_PRT_RES_X value\n");
  if (ReadInt(kIdPrtResY2, &ry) != kOk) return Fail(kInternal, "Can't get ZRIDS32_PRT_RES_y value\n");
  if (im.image_res_x != rx || im.image_res_y != ry)
    return Fail(kUnsupported, "Resolution of IMAGE_INFO[0] (%dx%d) is not supported\n", im.image_res_x,
                im.image_res_y);
  if (im.image_size_x <= 0) return Fail(kUnsupported, "IMAGE_INFO[0] image_size_x (%d) <= 0\n", im.image_size_x);
  if (im.image_size_y <= 0) return Fail(kUnsupported, "IMAGE_INFO[0] image_size_y (%d) <= 0\n", im.image_size_y);
  return kOk;
}

int CCorvelStructCTRL::GetCCCImageNum(int num, const ZRHR_IMAGE_INFO* images) {
  ccc_image_num_ = 0;
  std::fill(std::begin(ccc_image_index_), std::end(ccc_image_index_), -1);
  for (int i = 0; i < num; ++i) {
    const ZRHR_IMAGE_INFO& im = images[i];
    // Channel counts outside 1..20 are refused by the value checks that follow;
    // their code lists are not read here.
    if (im.data_ch_num < 1 || im.data_ch_num > kInkNumMax) continue;
    if (im.p_data_ch_code == nullptr) return Fail(kArgument, "IMAGE_INFO[%d].p_data_ch_code = ZR_NULL\n", i);
    bool ccc = false;
    for (int c = 0; c < im.data_ch_num; ++c) ccc = ccc || im.p_data_ch_code[c] == ZRHR_CH_CCC;
    if (!ccc) continue;
    if (im.data_ch_num != 1)
      return Fail(kArgument, "IMAGE_INFO[%d].data_ch_num of color_convert_channel_info > 1\n", i);
    // Indexes beyond kCccMax are dropped to keep the write inside the array, while the count goes
    // on.
    if (ccc_image_num_ < kCccMax) ccc_image_index_[ccc_image_num_] = i;
    ++ccc_image_num_;
  }
  return kOk;
}

// The count is bounded before the list is read, and a null list is refused, which lets
// CopyImageInfo read the codes without testing again. Codes are compared as given, so a repeat is
// found between the codes themselves and not between the inks a group stands for.
int CCorvelStructCTRL::CheckDataChannelOfImageInfo(int i, const ZRHR_IMAGE_INFO& im) {
  if (im.data_ch_num > kInkNumMax)
    return Fail(kParam, "IMAGE_INFO[%d] data_ch_num (%d) > ZRHR_INK_NUM_MAX  (need rebuild)\n", i,
                im.data_ch_num);
  if (im.data_ch_num < 1) return Fail(kUnsupported, "IMAGE_INFO[%d] data_ch_num (%d) < 1 \n", i, im.data_ch_num);
  if (im.p_data_ch_code == nullptr) return Fail(kArgument, "IMAGE_INFO[%d].p_data_ch_code = ZR_NULL\n", i);
  for (int c = 0; c < im.data_ch_num; ++c) {
    const int32_t code = im.p_data_ch_code[c];
    if (ch_codes_.empty() || !InList(ch_codes_, code))
      return Fail(kArgument, "IMAGE_INFO[%d] p_data_ch_code (Not found support value)\n", i);
    for (int d = 0; d < c; ++d)
      if (im.p_data_ch_code[d] == code)
        return Fail(kArgument, "IMAGE_INFO[%d] p_data_ch_code (%d). The same value is set.\n", i, code);
  }
  return kOk;
}

// Three sources are asked in turn: the print resolution, the store's list of pairs, and 360 or 720
// in either direction when no usable list exists. A usable list decides alone: if it holds just
// 360 x 360, then 720 x 720 is refused although the built-in rule would take it, unless that is
// the print resolution.
bool CCorvelStructCTRL::IsSupportResolution(const ZRHR_IMAGE_INFO& im) const {
  int32_t rx = 0, ry = 0;
  if (ReadInt(kIdPrtResX2, &rx) == kOk && ReadInt(kIdPrtResY2, &ry) == kOk && rx == im.image_res_x &&
      ry == im.image_res_y)
    return true;
  if (im.data_type == ZRHR_HALFTONE_DIRECT) return false;
  std::vector<int32_t> pairs;
  // The list holds x and y alternately, so an odd length cannot be paired and counts as no list.
  if (ReadList(kIdResolutions, &pairs) == kOk && !pairs.empty() && pairs.size() % 2 == 0) {
    for (size_t k = 0; k + 1 < pairs.size(); k += 2)
      if (pairs[k] == im.image_res_x && pairs[k + 1] == im.image_res_y) return true;
    return false;
  }
  auto standard = [](int32_t v) { return v == 360 || v == 720; };
  return standard(im.image_res_x) && standard(im.image_res_y);
}

int CCorvelStructCTRL::CheckValueOfImageInfo(int num, const ZRHR_IMAGE_INFO* images) {
  // Set once an image of a later type is met; from then on an image of the first kind is an order
  // error. A type found in both lists counts as the first kind, since that list is asked first.
  bool later_seen = false;
  for (int i = 0; i < num; ++i) {
    const ZRHR_IMAGE_INFO& im = images[i];
    int r = CheckDataChannelOfImageInfo(i, im);
    if (r != kOk) return r;
    if (im.image_res_x <= 0) return Fail(kUnsupported, "IMAGE_INFO[%d] image_res_x (%d) <= 0\n", i, im.image_res_x);
    if (im.image_res_y <= 0) return Fail(kUnsupported, "IMAGE_INFO[%d] image_res_y (%d) <= 0\n", i, im.image_res_y);
    if (im.image_size_x <= 0)
      return Fail(kUnsupported, "IMAGE_INFO[%d] image_size_x (%d) <= 0\n", i, im.image_size_x);
    if (im.image_size_y <= 0)
      return Fail(kUnsupported, "IMAGE_INFO[%d] image_size_y (%d) <= 0\n", i, im.image_size_y);
    if (im.data_ch_num < 1) return Fail(kUnsupported, "IMAGE_INFO[%d] data_ch_num (%d) < 1\n", i, im.data_ch_num);
    const int32_t bpp = im.bytes_for_next_pixel;
    if (bpp == 0) return Fail(kUnsupported, "IMAGE_INFO[%d] bytes_for_next_pixel (%d)\n", i, bpp);
    // Negative values are markers and belong to halftone-direct images; the next test takes the
    // 2-bit marker as the lowest one allowed.
    if (bpp < 0 && im.data_type != ZRHR_HALFTONE_DIRECT)
      return Fail(kUnsupported, "IMAGE_INFO[%d] bytes_for_next_pixel (%d) < 0\n", i, bpp);
    if (bpp < ZRHR_HALFTONE_2BIT_PER_PIXEL)
      return Fail(kUnsupported, "IMAGE_INFO[%d] bytes_for_next_pixel (%d) < ZRHR_HALFTONE_2BIT_PER_PIXEL\n", i, bpp);
    if (!IsSupportResolution(im))
      return Fail(kUnsupported, "Resolution of IMAGE_INFO[%d] (%dx%d) is not supported\n", i, im.image_res_x,
                  im.image_res_y);
    if (InList(data_types_, im.data_type)) {
      if (later_seen) return Fail(kArgument, "IMAGE_INFO[%d] data_type ( order error )\n", i);
    } else if (InList(later_types_, im.data_type)) {
      later_seen = true;
    } else {
      return Fail(kArgument, "IMAGE_INFO[%d] data_type (Not found support value)\n", i);
    }
    if (im.data_type == ZRHR_HALFTONE_DIRECT && output_mode_ == 2) return kArgument;
    // Compares the count as the caller gave it, before CopyImageInfo expands group codes: an RGB
    // image counts as 1 channel here.
    if (!InList(ch_counts_, im.data_ch_num))
      return Fail(kArgument, "IMAGE_INFO[%d] data_ch_num (Not found support value)\n", i);
  }
  return kOk;
}

int CCorvelStructCTRL::CheckValueBetweenImageInfo(int num, const ZRHR_IMAGE_INFO* images) {
  int32_t prt_x = 0;
  int r = ReadInt(kIdPrtResX, &prt_x);
  if (r != kOk) return Fail(r, "Can't get ZRIDS32_PRT_RES_X value\n");
  constexpr int32_t kPrintResType = 7;
  // The reference is the first image that is not of type 7; when all are of that type it stays
  // image 0.
  int ref = 0;
  for (int i = 0; i < num; ++i)
    if (images[i].data_type != kPrintResType) {
      ref = i;
      break;
    }
  const ZRHR_IMAGE_INFO& a = images[ref];
  for (int j = 0; j < num; ++j) {
    if (j == ref) continue;
    const ZRHR_IMAGE_INFO& b = images[j];
    if (b.data_type == kPrintResType) {
      if (b.image_res_x != prt_x)
        return Fail(kUnsupported, "ZRIDS32_PRT_RES_X value (%d) != IMAGE_INFO[%d].image_res_x (%d)\n", prt_x, j,
                    b.image_res_x);
      if (b.image_res_y != a.image_res_y)
        return Fail(kUnsupported, "IMAGE_INFO[%d].image_res_y (%d) != IMAGE_INFO[%d].image_res_y (%d)\n", ref,
                    a.image_res_y, j, b.image_res_y);
      // A type 7 image lies at the printer's x resolution, so its width has to match the reference
      // scaled to it: 1001 pixels at 360 with prt_x = 720 need 2002. The division cuts, so 1001
      // pixels at 720 with prt_x = 360 need 500.
      const int64_t width = static_cast<int64_t>(prt_x) * a.image_size_x / a.image_res_x;
      if (width != b.image_size_x)
        return Fail(kUnsupported, "output image_size_x of IMAGE_INFO[%d] (%d) != IMAGE_INFO[%d].image_size_x (%d)\n",
                    ref, static_cast<int>(width), j, b.image_size_x);
      continue;
    }
    if (b.image_res_x != a.image_res_x)
      return Fail(kUnsupported, "IMAGE_INFO[%d].image_res_x  (%d) != IMAGE_INFO[%d].image_res_x (%d)\n", ref,
                  a.image_res_x, j, b.image_res_x);
    if (b.image_res_y != a.image_res_y)
      return Fail(kUnsupported, "IMAGE_INFO[%d].image_res_y  (%d) != IMAGE_INFO[%d].image_res_y (%d)\n", ref,
                  a.image_res_y, j, b.image_res_y);
    if (b.image_size_x != a.image_size_x)
      return Fail(kUnsupported, "IMAGE_INFO[%d].image_size_x (%d) != IMAGE_INFO[%d].image_size_x (%d)\n", ref,
                  a.image_size_x, j, b.image_size_x);
    if (b.image_size_y != a.image_size_y)
      return Fail(kUnsupported, "IMAGE_INFO[%d].image_size_y (%d) != IMAGE_INFO[%d].image_size_y (%d)\n", ref,
                  a.image_size_y, j, b.image_size_y);
  }
  return kOk;
}

// Fills images_ with group codes replaced by single channel codes, so data_ch_num of a copy can be
// larger than the caller's. It reads the code lists without testing them for null and relies on
// CheckImageInfo having passed.
int CCorvelStructCTRL::CopyImageInfo(int num, const ZRHR_IMAGE_INFO* images) {
  for (int i = 0; i < num; ++i) {
    const ZRHR_IMAGE_INFO& im = images[i];
    const int32_t* codes = im.p_data_ch_code;
    int32_t* out = image_ch_[i];
    int n = 0;
    switch (im.data_type) {
      case ZRHR_DATA_RGB:
      case ZRHR_DATA_RGB16:
        if (im.data_ch_num != 1 || codes[0] != ZRHR_CH_RGB)
          return Fail(kArgument, "(Not support) RGB IMAGE_INFO[%d] data_ch_num (%d), p_data_ch_code (%d)\n", i,
                      im.data_ch_num, codes[0]);
        // One group code becomes four channels, 0 to 3, and data_ch_num of the copy is 4.
        for (int32_t c : {0, 1, 2, 3}) out[n++] = c;
        break;
      case ZRHR_DATA_CMYK:
      case ZRHR_DATA_CMYK16:
        if (im.data_ch_num != 1 || (codes[0] != ZRHR_CH_CMYK && codes[0] != ZRHR_CH_CMYK5))
          return Fail(kArgument, "(Not support) CMYK IMAGE_INFO[%d] data_ch_num (%d), p_data_ch_code (%d)\n", i,
                      im.data_ch_num, codes[0]);
        for (int32_t c : {4, 5, 6, 7}) out[n++] = c;
        // The fifth channel comes after the four others, giving the order 4, 5, 6, 7, 3 and a
        // count of 5.
        if (codes[0] == ZRHR_CH_CMYK5) out[n++] = 3;
        break;
      case ZRHR_DATA_INK:
      case ZRHR_DATA_INK16:
      case ZRHR_HALFTONE_DIRECT:
        for (int c = 0; c < im.data_ch_num; ++c) {
          const InkSet* set = nullptr;
          // Images carry the inks of the source, so the full and colour groups expand to the
          // source sets, while tinted white uses the set read with the printer's inks. A code that
          // is neither such a group nor in the ink range is refused.
          if (codes[c] == ZRHR_CH_ALL_INKS) set = &ink_src_all_;
          else if (codes[c] == ZRHR_CH_COLOR_INKS) set = &ink_src_color_;
          else if (codes[c] == ZRHR_CH_TWHITE_INKS) set = &ink_twhite_;
          else if (!IsInkCode(codes[c]))
            return Fail(kArgument, "(Not support)InkDirect IMAGE_INFO[%d] p_data_ch_code (%d)\n", i, codes[c]);
          const int add = set != nullptr ? set->num : 1;
          // The room is tested with the whole set added, before a code is written: 18 channels
          // plus a set of 3 make 21 and are refused.
          if (n + add > kInkNumMax)
            return Fail(kParam, "IMAGE_INFO[%d] expanded channels (%d) > ZRHR_INK_NUM_MAX (need rebuild)\n", i, n + add);
          if (set == nullptr) {
            out[n++] = codes[c];
          } else {
            for (int k = 0; k < set->num; ++k) out[n++] = set->code[k];
          }
        }
        break;
      case ZRHR_DATA_SINGLE:
      case ZRHR_DATA_SINGLE16:
        if (im.data_type == ZRHR_DATA_SINGLE16 && codes[0] == ZRHR_CH_CCC)
          return Fail(kArgument, "(Not support)Mono16 IMAGE_INFO[%d] data_ch_code (%d) <- Group Parameter)\n", i,
                      codes[0]);
        if (im.data_ch_num != 1)
          return Fail(kArgument, "(Not support)Mono IMAGE_INFO[%d] data_ch_num (%d) = 1\n", i, im.data_ch_num);
        // A group can stand for several channels, which a single-channel image cannot hold.
        if (IsGroupCode(codes[0]))
          return Fail(kArgument, "(Not support)Mono IMAGE_INFO[%d] data_ch_code (%d) <- Group Parameter)\n", i,
                      codes[0]);
        out[n++] = codes[0];
        break;
      default:
        return Fail(kArgument, "IMAGE_INFO[%d] data_type (%d) (Unkown)\n", i, im.data_type);
    }
    ZRHR_IMAGE_INFO& copy = images_[i];
    copy.image_res_x = im.image_res_x;
    copy.image_res_y = im.image_res_y;
    copy.data_type = im.data_type;
    copy.data_ch_num = n;
    copy.p_data_ch_code = out;
#if ZR_RDQ3
    zr::params::MarkRepeatInkCodes(out, n);
#endif
    if (calc_ink_amount_) {
      // Takes one pixel in d: the step to the next pixel grows by d while the sizes shrink by it.
      // With a skip of 3, d is 4, a step of 3 bytes becomes 12 and a width of 1001 becomes 251.
      // Mode 1 gives d = 1 and changes nothing.
      const int32_t d = ink_amount_mode_ == 2 ? ink_amount_skip_ + 1 : 1;
      const int64_t bpp = static_cast<int64_t>(im.bytes_for_next_pixel) * d;
      if (bpp > INT32_MAX || bpp < INT32_MIN)
        return Fail(kUnsupported, "IMAGE_INFO[%d] bytes_for_next_pixel (%d)\n", i, im.bytes_for_next_pixel);
      copy.image_size_x = InkAmountSample(im.image_size_x, d);
      copy.image_size_y = InkAmountSample(im.image_size_y, d);
      copy.bytes_for_next_pixel = static_cast<int32_t>(bpp);
    } else {
      copy.image_size_x = im.image_size_x;
      copy.image_size_y = im.image_size_y;
      copy.bytes_for_next_pixel = im.bytes_for_next_pixel;
    }
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Conversion records.

int CCorvelStructCTRL::CheckConvInfo(int num, const ZRHR_CONVERT_INFO* convs) {
  if (convs == nullptr) return kParam;
  if (num > conv_max_) return Fail(kUnsupported, "conv_info_num (%d) < support_conv_index_max(%d)\n", conv_max_, num);
  if (num < 1) return Fail(kUnsupported, "conv_info_num (%d) < 1\n", num);
  if (num > kConvMax) return Fail(kParam, "conv_info_num (%d) > %d (need rebuild)\n", num, kConvMax);
  for (int i = 0; i < num; ++i) {
    const ZRHR_CONVERT_INFO& c = convs[i];
    if (c.image_index < 0) return Fail(kUnsupported, "CONV_INFO image_index (%d) < 0\n", c.image_index);
    if (c.image_index > image_index_max_)
      return Fail(kUnsupported, "CONV_INFO image_index (%d) > support image index max (%d)\n", c.image_index,
                  image_index_max_);
    // This bound is what lets CopyAPIStParams index the caller's images with image_index later
    // without a test. image_num_ is set before the checks start.
    if (c.image_index >= image_num_)
      return Fail(kUnsupported, "CONV_INFO image_index (%d) => image_info_num(%d)\n", c.image_index, image_num_);
    // Counts the codes as given; a single group code can stand for the full set and passes as 1.
    if (c.out_ink_num < 1 || c.out_ink_num > ink_all_.num)
      return Fail(kUnsupported, "CONV_INFO out_ink_num (%d)  (not support)\n", c.out_ink_num);
    if (c.p_out_ink_code == nullptr) return Fail(kArgument, "CONV_INFO[%d] out_ink_code == NULL\n", i);
    for (int k = 0; k < c.out_ink_num; ++k)
      if (!InList(support_ink_, c.p_out_ink_code[k]))
        return Fail(kUnsupported, "CONV_INFO[%d] out_ink_code (%d)\n", i, c.p_out_ink_code[k]);
    if (prt_->CheckIntentValue(c.color_reproduction) != kOk)
      return Fail(kUnsupported, "CONV_INFO[%d] color_reproduction (%d) is not supported by current PMI.\n", i,
                  c.color_reproduction);
    int r = CheckCustomParam(i, c);
    if (r != kOk) return r;
  }
  return kOk;
}

int CCorvelStructCTRL::CheckCustomParam(int i, const ZRHR_CONVERT_INFO& c) {
  if (c.custom_param_num < 0) return Fail(kUnsupported, "CONV_INFO[%d] custom_pram_num < 0]\n", i);
  // With no parameters the pointer is not looked at, so it may be null.
  if (c.custom_param_num == 0) return kOk;
  if (c.p_custom_param == nullptr) return Fail(kArgument, "CONV_INFO[%d] p_custom_param = NULL\n", i);
  for (int k = 0; k < c.custom_param_num; ++k) {
    const ZRHR_CUSTOM_PARAM& p = c.p_custom_param[k];
    if (p.num <= 0) return Fail(kUnsupported, "CONV_INFO[%d] p_custom_param[%d].num <= 0\n", i, k);
    if (p.the_value == nullptr) return Fail(kArgument, "CONV_INFO[%d] p_custom_param[%d].the_value = NULL\n", i, k);
    // The per-ink parameters are copied into a 20-element array.
    if (p.param_id == 624 && p.num > kInkNumMax)
      return Fail(kParam, "CONV_INFO[%d] p_custom_param[%d].num (%d) > ZRHR_INK_NUM_MAX (need rebuild)\n", i, k,
                  p.num);
    PARAM_ID id = 0;
    // The caller's identifier has to be translated first, because CheckValue is given the internal
    // one. The check covers the caller's own value; the per-ink rewriting comes later in
    // CopyCustomParam.
    int r = prt_->ConvertToInternalID(p.param_id, &id);
    if (r != kOk) return Fail(r, "CONV_INFO[%d] p_custom_param[%d].param_id is not supported \n", i, k);
    r = prt_->CheckValue(id, p.the_value, p.num);
    if (r != kOk) return Fail(r, "CONV_INFO[%d] p_custom_param[%d] is invalid \n", i, k);
  }
  return kOk;
}

// Expands group codes into single inks and drops repeats, keeping the order of first appearance:
// the colour group followed by one of its own inks lists that ink once. The length follows each
// addition through the reference n, and positions past it are not written.
int CCorvelStructCTRL::CopyInkCode(int num, const int32_t* codes, int32_t* list, int* length, const char* owner,
                                   int index) {
  int& n = *length;
  n = 0;
  auto add = [&](int32_t code) -> bool {
    for (int k = 0; k < n; ++k)
      if (list[k] == code) return true;
    if (n >= kInkNumMax) return false;
    list[n++] = code;
    return true;
  };
  // In output modes 2 and 3 the full and colour groups stand for the source inks instead of the
  // printer's. CopyBaseInfo makes the same choice for its default group, and the two have to
  // agree.
  const bool src = output_mode_ == 2 || output_mode_ == 3;
  for (int k = 0; k < num; ++k) {
    const InkSet* set = nullptr;
    if (codes[k] == ZRHR_CH_ALL_INKS) set = src ? &ink_src_all_ : &ink_all_;
    else if (codes[k] == ZRHR_CH_COLOR_INKS) set = src ? &ink_src_color_ : &ink_color_;
    else if (codes[k] == ZRHR_CH_TWHITE_INKS) set = &ink_twhite_;
    else if (!IsInkCode(codes[k])) return Fail(kUnsupported, "p_out_ink_code (%d)   (not support)\n", codes[k]);
    bool ok = true;
    if (set == nullptr) {
      ok = add(codes[k]);
    } else {
      for (int s = 0; s < set->num && ok; ++s) ok = add(set->code[s]);
    }
    if (!ok)
      return Fail(kParam, "%s[%d] out_ink_code list > ZRHR_INK_NUM_MAX (need rebuild)\n", owner, index);
  }
  return kOk;
}

int CCorvelStructCTRL::CopyCustomParam(int i, const ZRHR_CONVERT_INFO& c) {
  ConvCopy& cc = conv_copy_[i];
  const int num = c.custom_param_num;
  try {
    // Both lists get num entries, where -1 means that entry k still uses the caller's value. On a
    // failed allocation both are emptied together so that Relink finds no half-built pair.
    cc.params.assign(static_cast<size_t>(num), ZRHR_CUSTOM_PARAM{});
    cc.owned_slot.assign(static_cast<size_t>(num), -1);
  } catch (const std::bad_alloc&) {
    cc.params.clear();
    cc.owned_slot.clear();
    return Fail(kMemory, "Memory allocation error for ZRHR_CUSTOM_PARAM of conv_info[%d] (%dbytes)\n", i, num * 16);
  }
  for (int k = 0; k < num; ++k) {
    const ZRHR_CUSTOM_PARAM& p = c.p_custom_param[k];
    ZRHR_CUSTOM_PARAM& q = cc.params[k];
    // Copies the address of the value, not the value, so parameters outside the per-ink forms need
    // the caller's memory to outlive the holder's use.
    q = p;
    if (p.param_id < 624 || p.param_id > 627) continue;
    // The four per-ink forms become one per-ink array over the full ink set.
    int32_t slot = 0;
#if ZR_RDQ7
    slot = static_cast<int32_t>(cc.values.size());
    try {
      cc.values.emplace_back();
    } catch (const std::bad_alloc&) {
      return Fail(kMemory, "Memory allocation error for ZRHR_CUSTOM_PARAM[%d] of conv_info[%d] (%dbytes)\n", k, i,
                  static_cast<int>(sizeof(int32_t) * kInkNumMax));
    }
#else
    // Here the per-ink forms of a conversion share slot 0, so a later one writes over the elements
    // of an earlier one.
    if (cc.values.empty()) cc.values.emplace_back();
#endif
    int32_t* v = cc.values[slot].data();
    const int32_t* given = static_cast<const int32_t*>(p.the_value);
    // The list form gives a ratio for each element. The other three give one ratio, which is
    // spread over ink_all_: 625 sets the colour inks, 626 ink 218 and 627 ink 219, and the
    // remaining inks get 1024.
    if (p.param_id == 624) {
      for (int e = 0; e < p.num && e < kInkNumMax; ++e) v[e] = ConvertMdfRatio2Raw(given[e]);
    } else {
      const int32_t raw = ConvertMdfRatio2Raw(given[0]);
      for (int e = 0; e < ink_all_.num; ++e) {
        const int32_t code = ink_all_.code[e];
        bool hit = false;
        if (p.param_id == 625) hit = ink_color_.Contains(code);
        else if (p.param_id == 626) hit = code == 218;
        else hit = code == 219;
        v[e] = hit ? raw : 1024;
      }
      q.num = ink_all_.num;
    }
    // The four forms leave under one identifier. The recorded slot lets Relink, not this loop, set
    // the_value, once no further array is added.
    q.param_id = kCustomMdf;
    cc.owned_slot[k] = slot;
  }
  Relink();
  return kOk;
}

int CCorvelStructCTRL::CopyConvInfo(int num, const ZRHR_CONVERT_INFO* convs) {
  for (int i = 0; i < num; ++i) {
    const ZRHR_CONVERT_INFO& c = convs[i];
    ZRHR_CONVERT_INFO& copy = convs_[i];
    copy.image_index = c.image_index;
    copy.color_reproduction = c.color_reproduction;
    copy.custom_param_num = c.custom_param_num;
    // out_ink_num of the copy becomes the expanded, repeat-free count, which may differ from the
    // caller's.
    int r = CopyInkCode(c.out_ink_num, c.p_out_ink_code, conv_copy_[i].ink, &copy.out_ink_num, "CONV_INFO", i);
    if (r != kOk) return r;
    copy.p_out_ink_code = conv_copy_[i].ink;
    r = CopyCustomParam(i, c);
    if (r != kOk) return r;
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Base record, output groups and colour-convert-channel records.

int CCorvelStructCTRL::CheckBaseInfo(const ZRHR_BASE_INFO* base) {
  if (base == nullptr) return kParam;
  if (base->paper_size_id < 0) return Fail(kUnsupported, "BASE_INFO paper_size_id (%d) < 0]\n", base->paper_size_id);
  if (base->paper_size_x < 1) return Fail(kUnsupported, "BASE_INFO paper_size_x(%d) < 1\n", base->paper_size_x);
  if (base->paper_size_y < 1) return Fail(kUnsupported, "BASE_INFO paper_size_y(%d) < 1\n", base->paper_size_y);
  // The group checks compare conversion indexes with conv_num_, and the channel records are
  // compared with the image indexes found earlier, so the images have to be checked before this.
  int r = CheckOutGroupInfo(*base);
  if (r != kOk) return r;
  return CheckCccInfo(*base);
}

int CCorvelStructCTRL::CheckOutGroupInfo(const ZRHR_BASE_INFO& b) {
  const int n = b.out_group_info_num;
  if (n < 0) return Fail(kUnsupported, "out_group_info_num (%d) < 0\n", n);
  if (n > kGroupMax) return Fail(kUnsupported, "out_group_info_num (%d) > max out_group_info num (need rebuild)\n", n);
  if (n > group_max_) return Fail(kUnsupported, "out_group_info_num (%d) < %d\n", n, group_max_);
  // Outside modes 2, 3 and 7 the groups have to match the head split. No groups count as one,
  // since CopyBaseInfo then builds one: n = 0 passes with a split of 1 and fails with 2.
  if (output_mode_ != 2 && output_mode_ != 3 && output_mode_ != 7) {
    int32_t split = 0;
    // A print mode without a head split number has one head group.
    if (ReadInt(kIdHeadSplit, &split) != kOk) split = 1;
    const int effective = n == 0 ? 1 : n;
    if (effective != split) return Fail(kUnsupported, "OUTGROUP num(%d) != head split num(%d)\n", effective, split);
  }
  if (n == 0) return kOk;
  if (b.p_out_group_info == nullptr) return Fail(kArgument, "BASE_INFO out_group_info_num(%d) = ZR_NULL\n", n);
  return CheckValueOfOutGroupInfo(b);
}

int CCorvelStructCTRL::CheckValueOfOutGroupInfo(const ZRHR_BASE_INFO& b) {
  for (int g = 0; g < b.out_group_info_num; ++g) {
    const ZRHR_OUT_GROUP_INFO& o = b.p_out_group_info[g];
    if (o.out_ink_num < 0) return Fail(kUnsupported, "OUTGROUP[%d].out_ink_num (%d) < 0\n", g, o.out_ink_num);
    if (o.out_ink_num > kInkNumMax)
      return Fail(kParam, "OUTGROUP[%d].out_ink_num (%d) > %d (need rebuild)\n", g, o.out_ink_num, kInkNumMax);
    if (o.out_ink_num > ink_all_.num)
      return Fail(kUnsupported, "OUTGROUP[%d] out_ink_num (%d) > ALL inkset num (%d)\n", g, o.out_ink_num,
                  ink_all_.num);
    if (o.p_out_ink_code == nullptr) return Fail(kArgument, "OUTGROUP[%d] p_out_ink_code = ZR_NULL\n", g);
    for (int k = 0; k < o.out_ink_num; ++k)
      if (!InList(support_ink_, o.p_out_ink_code[k]))
        return Fail(kUnsupported, "OUTGROUP[%d] out_ink_code (%d) (Not found support value)\n", g,
                    o.p_out_ink_code[k]);
    if (o.use_conv_num < 1) return Fail(kUnsupported, "OUTGROUP[%d] use_conv_num (%d) < 1\n", g, o.use_conv_num);
    // CopyBaseInfo copies use_conv_num indexes into a row of kConvMax entries without another
    // test, so this limit has to hold here.
    if (o.use_conv_num > kConvMax)
      return Fail(kUnsupported, "OUTGROUP[%d] use_conv_num (%d) > %d (need rebuild)\n", g, o.use_conv_num, kConvMax);
    if (o.p_use_conv_index == nullptr) return Fail(kArgument, "OUTGROUP[%d] p_use_conv_index = ZR_NULL\n", g);
    for (int k = 0; k < o.use_conv_num; ++k) {
      const int32_t idx = o.p_use_conv_index[k];
      if (idx < 0) return Fail(kUnsupported, "OUTGROUP[%d] p_use_conv_index[%d] (%d) < 0\n", g, k, idx);
      if (idx >= conv_num_)
        return Fail(kUnsupported, "OUTGROUP[%d].use_conv_index[%d] (%d) => conv_info num (%d)\n", g, k, idx,
                    conv_num_);
    }
  }
  return kOk;
}

int CCorvelStructCTRL::CheckCccInfo(const ZRHR_BASE_INFO& b) {
  const int n = b.color_conv_ch_info_num;
  if (n > ccc_max_) return Fail(kUnsupported, "ccc_info_num (%d) > support CCC max(%d)\n", n, ccc_max_);
  if (n < 0) return Fail(kUnsupported, "CCC num (%d) < 0\n", n);
  if (n > kCccMax) return Fail(kUnsupported, "CCC num (%d) < %d (need rebuild)\n", n, kCccMax);
  if (n == 0) return kOk;
  if (b.p_color_conv_ch_info == nullptr) return Fail(kArgument, "CCC num (%d) = ZR_NULL\n", n);
  const int ccc_images = std::min<int>(ccc_image_num_, kCccMax);
  for (int r = 0; r < n; ++r) {
    const ZRHR_COLOR_CONVERT_CH_INFO& c = b.p_color_conv_ch_info[r];
    bool found = false;
    for (int k = 0; k < ccc_images; ++k) found = found || ccc_image_index_[k] == c.image_index;
    if (!found)
      return Fail(kUnsupported, "CCC[%d] image_index (%d) is not include ccc data. ccc file index is (%d)\n", r,
                  c.image_index, r == 0 ? 0 : conv_max_);
    if (c.color_conv_index_value_num < 1)
      return Fail(kUnsupported, "CCC[%d] color_conv_index_value_num (%d) < 1\n", r, c.color_conv_index_value_num);
    if (c.color_conv_index_value_num > conv_max_)
      return Fail(kUnsupported, "CCC[%d] color_conv_index_value_num (%d) < support conv index max(%d)\n", r,
                  c.color_conv_index_value_num, conv_max_);
    if (c.p_conv_info_index == nullptr) return Fail(kArgument, "CCC[%d]  p_conv_info_index = ZR_NULL\n", r);
    if (c.p_color_conv_ch_value == nullptr) return Fail(kArgument, "CCC[%d] p_color_conv_ch_value = ZR_NULL\n", r);
    for (int k = 0; k < c.color_conv_index_value_num; ++k) {
      const int32_t idx = c.p_conv_info_index[k];
      if (idx < 0) return Fail(kUnsupported, "CCC[%d]  p_conv_info_index[%d] (%d) < 0\n", r, k, idx);
      if (idx >= conv_max_)
        return Fail(kUnsupported, "CCC[%d] p_color_conv_ch_info p_conv_info_index[%d] (%d) < support conv_index_max(%d)\n",
                    r, k, idx, conv_max_);
      const int32_t v = c.p_color_conv_ch_value[k];
      if (v < 0) return Fail(kUnsupported, "CCC[%d] p_color_conv_ch_value < 0\n", r);
      if (v > 255) return Fail(kUnsupported, "CCC[%d] p_color_conv_ch_value > 255\n", r);
    }
  }
  return kOk;
}

int CCorvelStructCTRL::CopyBaseInfo(const ZRHR_BASE_INFO& b) {
  base_.paper_size_id = b.paper_size_id;
  base_.paper_size_x = b.paper_size_x;
  base_.paper_size_y = b.paper_size_y;
  base_.color_conv_ch_info_num = b.color_conv_ch_info_num;
  // The record list is borrowed, not copied, so the caller's array has to stay alive as long as
  // base_ is used.
  base_.p_color_conv_ch_info = b.p_color_conv_ch_info;
  ccc_num_ = b.color_conv_ch_info_num;
  if (b.out_group_info_num > 0) {
    group_num_ = b.out_group_info_num;
    for (int g = 0; g < group_num_; ++g) {
      const ZRHR_OUT_GROUP_INFO& o = b.p_out_group_info[g];
      int r = CopyInkCode(o.out_ink_num, o.p_out_ink_code, group_ink_[g], &groups_[g].out_ink_num, "OUTGROUP", g);
      if (r != kOk) return r;
      groups_[g].use_conv_num = o.use_conv_num;
      std::copy(o.p_use_conv_index, o.p_use_conv_index + o.use_conv_num, group_conv_[g]);
    }
  } else {
    // Without groups from the caller one is made up that covers the full ink set and uses all
    // conversions, 0 to conv_num_ - 1, so later users find at least one group.
    group_num_ = 1;
    const InkSet& all = (output_mode_ == 2 || output_mode_ == 3) ? ink_src_all_ : ink_all_;
    groups_[0].out_ink_num = all.num;
    std::copy(all.code, all.code + all.num, group_ink_[0]);
    groups_[0].use_conv_num = conv_num_;
    for (int i = 0; i < conv_num_; ++i) group_conv_[0][i] = i;
  }
  base_.out_group_info_num = group_num_;
  // Flags go by the position of an ink in ink_all_, not by its code: with printer inks A, B, C and
  // a group of C, A the flags are 1, 0, 1.
  for (int g = 0; g < group_num_; ++g)
    for (int k = 0; k < ink_all_.num; ++k) {
      bool member = false;
      for (int j = 0; j < groups_[g].out_ink_num; ++j) member = member || group_ink_[g][j] == ink_all_.code[k];
      group_flags_[g][k] = member ? 1 : 0;
    }
  Relink();
  return kOk;
}

// Folds the groups of a copied page into one: codes become the group's inks and the conversions
// all belong to it. channels gives ink lists by conversion; an empty list leaves that conversion's
// inks as they are, and lists beyond conv_num_ are ignored.
int CCorvelStructCTRL::MergeOutGroups(const int32_t* codes, int num,
                                      const std::vector<std::vector<int32_t>>& channels) {
  // Both argument tests come before the first change, so a refused call leaves the records as they
  // were.
  if (num < 0 || num > kInkNumMax || (num > 0 && codes == nullptr)) return ZRHR_ERR_PARAM;
  for (size_t i = 0; i < channels.size() && i < static_cast<size_t>(conv_num_); ++i)
    if (channels[i].size() > static_cast<size_t>(kInkNumMax)) return ZRHR_ERR_PARAM;
  const int groups = std::clamp(static_cast<int>(group_num_), 1, static_cast<int>(kGroupMax));
  // Group 0 collects the flags of the others by OR: 1, 0, 1 and 0, 1, 0 give 1, 1, 1. The flags
  // come from the old groups and not from codes, so this has to happen before group_num_ is set to
  // 1.
  for (int g = 1; g < groups; ++g)
    for (int k = 0; k < kInkNumMax; ++k) group_flags_[0][k] = group_flags_[0][k] != 0 || group_flags_[g][k] != 0;
  std::fill(group_ink_[0], group_ink_[0] + kInkNumMax, -1);
  std::copy(codes, codes + num, group_ink_[0]);
  groups_[0].out_ink_num = num;
  std::fill(group_conv_[0], group_conv_[0] + kConvMax, -1);
  for (int i = 0; i < conv_num_ && i < kConvMax; ++i) group_conv_[0][i] = i;
  groups_[0].use_conv_num = std::min(static_cast<int>(conv_num_), static_cast<int>(kConvMax));
  for (int g = 1; g < kGroupMax; ++g) groups_[g] = ZRHR_OUT_GROUP_INFO{};
  group_num_ = 1;
  base_.out_group_info_num = 1;
  for (size_t i = 0; i < channels.size() && i < static_cast<size_t>(conv_num_); ++i) {
    if (channels[i].empty()) continue;
    std::copy(channels[i].begin(), channels[i].end(), conv_copy_[i].ink);
    // Entries past the new count are left as they were, so readers have to go by out_ink_num.
    convs_[i].out_ink_num = static_cast<int32_t>(channels[i].size());
  }
  Relink();
  return ZRHR_OK;
}

// Enlarges the copied paper size when the image and its edge values need more; a paper that is
// large enough keeps its size. It works on base_, so CopyBaseInfo has to run first.
int CCorvelStructCTRL::CheckPaperSize(const ZRHR_IMAGE_INFO& im) {
  auto edge = [&](PARAM_ID id) {
    int32_t v = kEdgeDefault;
    if (ReadInt(id, &v) != kOk) v = kEdgeDefault;
    return static_cast<int64_t>(v);
  };
  const int64_t e515 = edge(kIdEdge515), e528 = edge(kIdEdge528), e529 = edge(kIdEdge529), e530 = edge(kIdEdge530);
  int32_t ux = 0, uy = 0;
  if (ReadInt(kIdUnitsX, &ux) != kOk || ReadInt(kIdUnitsY, &uy) != kOk || ux == 0 || uy == 0) return kInternal;
  // Rounds up, so that a partial unit is not cut off: with ux = 300, 1001 pixels at 360 are 834.2
  // units and count as 835; with two default edges of 71 min_x is 977.
  auto ceil_div = [](int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : a / b; };
  const int64_t min_x = e530 + e529 + ceil_div(static_cast<int64_t>(ux) * im.image_size_x, im.image_res_x);
  const int64_t min_y = e528 + e515 + ceil_div(static_cast<int64_t>(uy) * im.image_size_y, im.image_res_y);
  if (base_.paper_size_x < min_x) base_.paper_size_x = static_cast<int32_t>(std::min<int64_t>(min_x, INT32_MAX));
  if (base_.paper_size_y < min_y) base_.paper_size_y = static_cast<int32_t>(std::min<int64_t>(min_y, INT32_MAX));
  return kOk;
}

// ---------------------------------------------------------------------------

int CCorvelStructCTRL::CopyAPIStParams(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images,
                                       int conv_num, const ZRHR_CONVERT_INFO* convs) {
  if (base == nullptr || images == nullptr || convs == nullptr) return kParam;
  // A text from an earlier page must not be reported for this one.
  message_[0] = '\0';
  if (prt_ == nullptr) return Fail(kArgument, "(CSCtrl)CPRTInfoSet is ZR_NULL\n");
  Reset();
  // The counts are set before the checks because CheckConvInfo and CheckValueOfOutGroupInfo
  // compare indexes with them. After a failed check they still hold the numbers the caller passed.
  image_num_ = image_num;
  conv_num_ = conv_num;

  int r = GetOKEInfo();
  // A record kind is checked before it is copied, since the copy steps read the caller's arrays
  // without repeating those tests.
  if (r == kOk) r = CheckImageInfo(image_num, images);
  if (r == kOk) r = CopyImageInfo(image_num, images);
  if (r == kOk) r = CheckConvInfo(conv_num, convs);
  if (r == kOk) r = CopyConvInfo(conv_num, convs);
  if (r == kOk) r = CheckBaseInfo(base);
  if (r == kOk) r = CopyBaseInfo(*base);
  // The caller's first image is used, not the copy, whose size may have been divided for
  // ink-amount sampling.
  if (r == kOk) r = CheckPaperSize(images[0]);
  if (r != kOk) return r;
  for (int i = 0; i < conv_num; ++i) {
    const ZRHR_IMAGE_INFO& im = images[convs[i].image_index];
    // Read from the caller's lists, because CopyImageInfo has already replaced the tinted-white
    // group code by its inks in the copies. The flag is 1 when one of the image's channels is that
    // group code.
    for (int c = 0; c < im.data_ch_num; ++c) conv_twhite_[i] |= im.p_data_ch_code[c] == ZRHR_CH_TWHITE_INKS ? 1 : 0;
  }
  return kOk;
}
