// The page-record holder: at every page start it reads the print mode's limits
// and ink sets from the parameter store, checks the host's base, image and
// conversion records against them and keeps deep copies with the channel and
// ink lists expanded. The job control, the halftone stage and the print-data
// writers read the copies for the rest of the page.
//
// Every list the holder keeps has a fixed built-in size (20 codes, 10 images,
// 10 conversions, 10 colour-convert-channel records, 3 output groups; the Q3
// family's build keeps 200 images, so that a band of up to 200 areas, each
// with its image, can be described); a page that needs more is refused with
// a message ending in "(need rebuild)".
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/derived/MdfScale.h"
#include "render/pagerecords/BuildVariant.h"

class IPrtInfoSet;

// Sampled pixel count or first sampled pixel when the ink-amount calculation
// keeps every s-th pixel: (int)(c / s + 0.9999) in double precision. That is
// the ceiling of c / s for steps below 10000; above, a remainder of s / 10000
// or less is dropped, so a band may then start one sample in front of its
// first pixel (the job control refuses such a band).
int32_t InkAmountSample(int64_t c, int32_t s);


class CCorvelStructCTRL {
 public:
  static constexpr int kInkNumMax = 20;  // ZRHR_INK_NUM_MAX
  static constexpr int kImageMax = ZR_RDQ3 ? 200 : 10;
  static constexpr int kConvMax = 10;
  static constexpr int kCccMax = 10;
  static constexpr int kGroupMax = 3;
  static constexpr int kMessageSize = 2048;

  struct InkSet {
    int32_t num = 0;
    int32_t code[kInkNumMax];
    InkSet() { Clear(); }
    void Clear();
    bool Contains(int32_t c) const;
  };

  CCorvelStructCTRL();
  virtual ~CCorvelStructCTRL();
  // Copies are deep: every pointer of the copy points into the copy.
  CCorvelStructCTRL(const CCorvelStructCTRL& other);
  CCorvelStructCTRL& operator=(const CCorvelStructCTRL& other);

  void SetPrtInfoSet(IPrtInfoSet* set) { prt_ = set; }
  IPrtInfoSet* GetPrtInfoSet() const { return prt_; }
  // Stores the output mode (spool type) and sets parameter 308 to it.
  int SetOutputMode(int spool_type);
  int GetOutputMode() const { return output_mode_; }
  void SetGeometricMode(int mode) { geometric_mode_ = mode; }
  int GetGeometricMode() const { return geometric_mode_; }

  // Checks the host's page records and keeps copies of them; 0 when every
  // record is valid. A failure leaves one text in the message buffer.
  int CopyAPIStParams(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images,
                      int conv_num, const ZRHR_CONVERT_INFO* convs);

  const char* GetMessage() const { return message_; }

  // Folds every output group into the first, for writers that write all
  // inks as one group: it then holds `codes` (at most 20) with every
  // conversion, and its ink-membership flags are those of all groups
  // together. Conversion i whose channels[i] is non-empty outputs those
  // channels from then on. 0x0A000000 for lists beyond the holder's bounds.
  int MergeOutGroups(const int32_t* codes, int num, const std::vector<std::vector<int32_t>>& channels);
  // Leaves the page without output groups (count 0, no group array).
  void DropOutGroups() {
    group_num_ = 0;
    base_.out_group_info_num = 0;
    base_.p_out_group_info = nullptr;
  }

  // ---- Copies of the current page.
  const ZRHR_BASE_INFO* GetBaseInfo() const { return &base_; }
  // The page's base record as the instance settles it (paper size).
  ZRHR_BASE_INFO* MutableBaseInfo() { return &base_; }
  int GetOutGroupNum() const { return group_num_; }
  const ZRHR_OUT_GROUP_INFO* GetOutGroupInfo() const { return groups_; }
  // 1 when ink k of the full ink set belongs to output group g.
  const int32_t* GetGroupInkFlags(int g) const { return group_flags_[g]; }
  int GetImageNum() const { return image_num_; }
  const ZRHR_IMAGE_INFO* GetImageInfo() const { return images_; }
  ZRHR_IMAGE_INFO* GetImageInfo() { return images_; }
  // The copied image records through *out and their count; 0 for null.
  int GetImageInfo(ZRHR_IMAGE_INFO** out) {
    if (out == nullptr) return 0;
    *out = images_;
    return image_num_;
  }
  int GetConvNum() const { return conv_num_; }
  const ZRHR_CONVERT_INFO* GetConvInfo() const { return convs_; }
  int GetCccNum() const { return ccc_num_; }
  int GetCccImageNum() const { return ccc_image_num_; }
  const int32_t* GetCccImageIndex() const { return ccc_image_index_; }
  // 1 when the image of conversion i carries channel code 102.
  int IsConvTintedWhite(int i) const { return conv_twhite_[i]; }
  bool IsHalftoneDirect() const { return halftone_direct_ != 0; }

  // ---- Ink sets read at page start.
  const InkSet& GetInkSetAll() const { return ink_all_; }
  const InkSet& GetInkSetColor() const { return ink_color_; }
  const InkSet& GetInkSetTintedWhite() const { return ink_twhite_; }
  const InkSet& GetInkSetPrintMode() const { return ink_pm_all_; }
  const InkSet& GetInkSetSrcAll() const { return ink_src_all_; }
  const InkSet& GetInkSetSrcColor() const { return ink_src_color_; }
  // Empty in the ZRHR_RDQ7 build, which reads neither.
  const InkSet& GetInkSetHtIn() const { return ink_ht_in_; }
  const InkSet& GetInkSetHtOut() const { return ink_ht_out_; }

  // ---- Print-mode limits read at page start.
  int GetAreaInfoMax() const { return area_max_; }
  int GetImageIndexMax() const { return image_index_max_; }
  int GetConvInfoMax() const { return conv_max_; }
  // Data types the print mode accepts (its main and its later types).
  int GetSupportDataType(int* num, const int32_t** types) const;
  bool IsSupportDataType(int32_t type) const;

  // ---- Ink-amount calculation.
  bool IsCalcInkAmount() const { return calc_ink_amount_ != 0; }
  int GetInkAmountMode() const { return ink_amount_mode_; }
  int GetInkAmountSkipPixel() const { return ink_amount_skip_; }
  void SetInkAmountSkipPixel(int skip) { ink_amount_skip_ = skip; }

  // ---- Counts of the current band call, written by the instance.
  void SetBandCounts(int area_num, int bandbmp_num) {
    band_area_num_ = area_num;
    band_bmp_num_ = bandbmp_num;
  }
  int GetBandAreaNum() const { return band_area_num_; }
  int GetBandBmpNum() const { return band_bmp_num_; }

 private:
  struct ConvCopy {
    int32_t ink[kInkNumMax];
    std::vector<ZRHR_CUSTOM_PARAM> params;
    // Per record: -1 keeps the host's value pointer, otherwise the index of
    // the holder's value array the record points to.
    std::vector<int32_t> owned_slot;
    std::vector<std::array<int32_t, kInkNumMax>> values;
  };

  void Reset();
  void Relink();
  int Fail(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  int ReadInt(PARAM_ID id, int32_t* value) const;
  int ReadList(PARAM_ID id, std::vector<int32_t>* list) const;
  int ReadInkSet(PARAM_ID id, InkSet* set, bool required, const char* name);

  int GetOKEInfo();
  int GetPRTInfo();
  int GetSRCInfo();
  int GetHTMInfo();
  int GetCalcInkAmountInfo();

  int CheckImageInfo(int num, const ZRHR_IMAGE_INFO* images);
  int CheckHalftoneDirectImageInfo(int num, const ZRHR_IMAGE_INFO* images);
  int GetCCCImageNum(int num, const ZRHR_IMAGE_INFO* images);
  int CheckValueOfImageInfo(int num, const ZRHR_IMAGE_INFO* images);
  int CheckDataChannelOfImageInfo(int i, const ZRHR_IMAGE_INFO& image);
  bool IsSupportResolution(const ZRHR_IMAGE_INFO& image) const;
  int CheckValueBetweenImageInfo(int num, const ZRHR_IMAGE_INFO* images);
  int CopyImageInfo(int num, const ZRHR_IMAGE_INFO* images);

  int CheckConvInfo(int num, const ZRHR_CONVERT_INFO* convs);
  int CheckCustomParam(int i, const ZRHR_CONVERT_INFO& conv);
  int CopyConvInfo(int num, const ZRHR_CONVERT_INFO* convs);
  int CopyInkCode(int num, const int32_t* codes, int32_t* list, int* length, const char* owner, int index);
  int CopyCustomParam(int i, const ZRHR_CONVERT_INFO& conv);

  int CheckBaseInfo(const ZRHR_BASE_INFO* base);
  int CheckOutGroupInfo(const ZRHR_BASE_INFO& base);
  int CheckValueOfOutGroupInfo(const ZRHR_BASE_INFO& base);
  int CheckCccInfo(const ZRHR_BASE_INFO& base);
  int CopyBaseInfo(const ZRHR_BASE_INFO& base);
  // Measured on the host's image 0, not the downscaled ink-amount copy.
  int CheckPaperSize(const ZRHR_IMAGE_INFO& image0);

  IPrtInfoSet* prt_ = nullptr;
  ZRHR_BASE_INFO base_{};
  int32_t group_num_ = 0;
  ZRHR_OUT_GROUP_INFO groups_[kGroupMax]{};
  int32_t group_ink_[kGroupMax][kInkNumMax];
  int32_t group_conv_[kGroupMax][kConvMax];
  int32_t group_flags_[kGroupMax][kInkNumMax];
  int32_t ccc_num_ = 0;
  int32_t ccc_image_num_ = 0;
  int32_t ccc_image_index_[kCccMax];
  int32_t image_num_ = 0;
  ZRHR_IMAGE_INFO images_[kImageMax]{};
  int32_t image_ch_[kImageMax][kInkNumMax];
  int32_t conv_num_ = 0;
  ZRHR_CONVERT_INFO convs_[kConvMax]{};
  ConvCopy conv_copy_[kConvMax];
  int32_t conv_twhite_[kConvMax];
  int32_t band_area_num_ = 0;
  int32_t band_bmp_num_ = 0;

  int32_t group_max_ = 0;
  std::vector<int32_t> support_ink_;
  int32_t image_index_max_ = 0;
  int32_t ccc_max_ = 0;
  int32_t conv_max_ = 0;
  std::vector<int32_t> data_types_;
  std::vector<int32_t> later_types_;
  std::vector<int32_t> accepted_types_;  // both lists, for the band checks
  std::vector<int32_t> ch_counts_;
  std::vector<int32_t> ch_codes_;
  int32_t area_max_ = 0;

  InkSet ink_all_, ink_color_, ink_twhite_, ink_pm_all_, ink_src_all_, ink_src_color_, ink_ht_in_,
      ink_ht_out_;
  int32_t halftone_direct_ = 0;
  int32_t output_mode_ = 0;
  int32_t calc_ink_amount_ = 0;
  int32_t ink_amount_mode_ = 0;
  int32_t ink_amount_skip_ = 0;
  char message_[kMessageSize];
  int32_t geometric_mode_ = 0;
};
