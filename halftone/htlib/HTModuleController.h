// The object behind a halftone-library handle. It turns the plug-in's
// initialise record and parameters into the engines' records, creates the
// engines through their adapters, starts their jobs, decides what a new
// record forces it to rebuild, and (in its two subclasses) carries a page
// through the engine two lines at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "halftone/api/HTIF_Records.h"
#include "halftone/htlib/HTDebugLog.h"
#include "halftone/htlib/HTGeneration.h"
#include "halftone/htlib/HTParam.h"
#include "halftone/htlib/HTResourceController.h"
#include "halftone/htlib/QvsAccess.h"
#include "halftone/htlib/QvsRecords.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "tdff/support/TdffGeneration.h"

// The log object of the container build this library carries.
ZR_TDFF_BEGIN
class CLog;
ZR_TDFF_END

class CHTModuleController {
 public:
  static constexpr int kMaxInk = 20;
  static constexpr int kMaxImages = HtGeneration::kImages;
  static constexpr int kMaxCcc = HtGeneration::kCccEntries;
  static constexpr int kProcessLines = 2;
  static constexpr int kOrderSlots = 32;

  // Which adapter a controller asks for: 8 the 16-colour build, 32 the
  // 32-colour build. Suites install a factory of scripted adapters.
  using AccessFactory = IQVSAccess* (*)(int build);
  static AccessFactory SetAccessFactory(AccessFactory factory);

  struct InkSet {
    int32_t num = 0;
    int32_t code[kMaxInk] = {};
    // The set of a parameter; false when it is absent.
    bool Read(const CHTParam& param, PARAM_ID id);
    int32_t Find(int32_t c) const;
  };

  CHTModuleController(int8_t use8, int8_t use_cpr);
  virtual ~CHTModuleController();
  CHTModuleController(const CHTModuleController&) = delete;
  CHTModuleController& operator=(const CHTModuleController&) = delete;

  virtual int32_t StartPage(int32_t* switch_pos) = 0;
  virtual int32_t DoConvertColor(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) = 0;
  virtual int32_t DoHalftone(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output, int32_t flush) = 0;
  virtual int32_t EndPage() = 0;
  virtual int32_t GetColorConvertData(uint8_t* out, const void* in);
  virtual int32_t GetInputBufferSize(uint32_t* size, int32_t lines) = 0;
  virtual int32_t GetInputBufferExpansion(int32_t* expansion) = 0;
  virtual int32_t GetIntentBufferSize(uint32_t* size, int32_t lines) = 0;
  virtual int32_t GetCCCBufferSize(uint32_t* size, int32_t lines) = 0;
  virtual int32_t CreateQVSAccess();
  virtual int32_t DeleteQVSAccess();

  int32_t Initialize(HT_INIT_PARAM_ST* init);
  int32_t ReInitCheck(const CHTParam& param, int32_t* need);
  void SetLogPtr(CLog* log);
  int32_t Terminate(HT_TERM_PARAM_ST* term);

  int32_t GetInkBufferSize(uint32_t* size, int32_t lines, int32_t ink_num) const;
  int32_t GetOutputBufferSize(uint32_t* size, int32_t lines, int32_t ink_num) const;
  int32_t GetOutputBufSizeInHtBuffer(int32_t* size, int32_t* lines) const;
  int32_t GetProcessLine(int32_t* lines) const;
  int32_t GetUnprocessedLineNum(int32_t* num) const;
  int32_t GetVPosition(int32_t* v_pos) const;
  int32_t SetVPosition(int32_t v_pos);
  int32_t GetInkOrder(int32_t* num, int8_t** order);
  int32_t GetMsshtInfo(int32_t* mssht, int32_t* head_num) const;
  int32_t GetSlut(uint8_t** slut, int32_t* size);
  int32_t GetDoubleGamma(int32_t ink_num, int32_t* dg0, int32_t* dg255);
  int32_t GetDoubleGamma(int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255, int32_t ink_num);

  CHTDebugLog& Log() { return m_log; }
  static int32_t ConvertErrorCode(int32_t e) { return e == 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(e) | 0x7F100000u); }

  // Read access for suites.
  const _QVS_IMAGE_INFO& GetImageRecord() const { return m_image; }
  const _QVS_HALFTONE_INFO& GetHalftoneRecord() const { return m_halftone; }
  const _QVS_OPTION_INFO& GetOption8() const { return m_option8; }
  const _QVS_OPTION_INFO& GetOptionCpr() const { return m_optionCpr; }
  int32_t GetScalePercent() const { return m_scale; }
  int32_t GetOutputBits() const { return m_outBits; }
  bool IsHalfReduction() const { return m_half != 0; }
  IQVSAccess* GetAccess8() const { return m_access8; }
  IQVSAccess* GetAccessCpr() const { return m_accessCpr; }
  CHTResourceController* GetResource() const { return m_resource.get(); }
  CTotalInkLimit* GetTotalInkLimitObj() const { return m_til.get(); }
  bool IsCccActive() const { return m_cccActive != 0; }

 protected:
  struct ConvCopy {
    int32_t image_index = 0;
    int32_t out_ink_num = 0;
    int32_t out_ink_code[kMaxInk] = {};
    int32_t color_reproduction = 0;
    int32_t custom_param_num = 0;
    int32_t conv_index = 0;
    int32_t conv_num = 0;
  };
  struct ImageCopy {
    ZRHR_IMAGE_INFO info{};
    int32_t codes[kMaxInk] = {};
  };
  struct CccEntry {
    int32_t image_index = 0;
    int32_t value_num = 0;
    int32_t conv_index[kMaxCcc] = {};
    // The older generation keeps the values as given.
    std::conditional_t<HtGeneration::kOlder, int32_t, uint8_t> value[kMaxCcc] = {};
  };
  struct ColorControlCopy {
    int32_t count = 0;
    std::vector<int32_t> values;
  };

  // Band helpers shared by both subclasses.
  int32_t StageRows(HT_DO_PARAM_ST* param, int32_t lines, int32_t ink_limit, bool stacked);
  // src_bytes: bytes of the caller's source line; positions past it get
  // the fill instead of being read.
  int32_t ClipingData(uint8_t* dst, const uint8_t* src, int32_t left, int32_t right, int32_t width, int32_t step,
                      int32_t selector, int32_t x_offset, uint8_t fill, int32_t src_bytes) const;
  int32_t ClipingCCC(int32_t* dst, const uint8_t* src, int32_t left, int32_t right, int32_t width, int32_t x_offset,
                     int32_t capacity, int32_t src_bytes) const;
  int32_t CalcTotalInkLimit(int32_t row_base, int32_t left, int32_t right, int32_t step);
  int32_t CCC_ClearBuf(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t lines, int32_t* const (*ccc_lines)[2]);
  void SetHtOutputData(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t lines) const;
  // The staging layout both controllers share, in bytes: between the two
  // staged lines of an interleaved image (or one staged channel line of a
  // planar image), and all that the two staged lines reach.
  int64_t StagedLineBytes() const;
  int64_t StagedInputBytes() const;
  // The input buffer for `lines` lines: the scaled input line size times
  // the lines, and never less than the staged lines reach.
  int32_t InputBufferSize(uint32_t* size, int32_t lines) const;
  // Points the line tables into the staging buffers.
  void PlaceLines();
  // The engine call on the staged lines and the output record after it.
  int32_t ConvertStaged(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t n, bool stacked);
  int32_t HalftoneStaged(HT_DO_OUTPUT_ST* output, uint8_t** table, int32_t width, int32_t origin, int32_t lines);
  int32_t AlignmentWidth(int32_t value, int32_t round_up) const;
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int32_t ImageFill() const;
  int32_t DataType() const;
  // The engine's own horizontal expansion, 1 for the half code.
  int32_t ExpansionFactor() const { return m_halftone.h_expansion == kQvsHalfCode ? 1 : m_halftone.h_expansion; }

  // Line tables the engine reads (owned by the normal controller, the
  // caller's in the stacked one).
  uint8_t** m_inLines = nullptr;
  uint8_t** m_intentLines = nullptr;
  int32_t* (*m_cccLines)[2] = nullptr;

  // Page staging buffers.
  uint8_t* m_inBuf = nullptr;
  uint8_t* m_intentBuf = nullptr;
  uint8_t* m_cccBuf = nullptr;
  uint32_t m_cccBufSize = 0;

  CHTDebugLog m_log;
  IQVSAccess* m_access8 = nullptr;
  IQVSAccess* m_accessCpr = nullptr;
  int8_t m_use8;
  int8_t m_useCpr;
  bool m_job8 = false;
  bool m_jobCpr = false;
  int32_t m_htMode = 3;

  _QVS_IMAGE_INFO m_image{};
  _QVS_HALFTONE_INFO m_halftone{};
  _QVS_OPTION_INFO m_option8{};
  _QVS_OPTION_INFO m_optionCpr{};
  _QVS_CALLBACK_FUNC m_callbacks{};

  int32_t m_vPos = 0;
  int32_t m_width = 0;
  int32_t m_outInkNum = 0;
  int32_t m_chNum = 0;
  // The image's channels that get input lines: all but the extra one.
  int32_t m_stagedCh = 0;
  int32_t m_pixelStep = 1;
  int32_t m_inLineSize = 0;
  int32_t m_outLineSizeInk = 0;
  int32_t m_outLineSize = 0;
  int32_t m_unprocessed = 0;
  int32_t m_outBits = 1;
  int32_t m_scale = 100;
  int32_t m_half = 0;
  int32_t m_interleaved = 1;
  std::vector<int32_t> m_posPlain;
  std::vector<int32_t> m_posStepped;

  InkSet m_prtSet, m_srcSet, m_convSet, m_outSet, m_inSet;
  int32_t m_outInkPos[kMaxInk] = {};
  int8_t m_order[kOrderSlots] = {};
  int32_t m_orderNum = 0;

  std::vector<ImageCopy> m_images;
  ConvCopy m_conv;
  int32_t m_dataType = 0;

  std::unique_ptr<CHTResourceController> m_resource;
  void* m_reductionTable = nullptr;
  uint32_t m_reductionTableSize = 0;
  char m_addMediaFolder[1024] = {};
  char m_resourcePath[1024] = {};
  bool m_addMediaFolderSet = false;

  int32_t m_cccActive = 0;
  int32_t m_cccNum = 0;
  int32_t m_cccHeldNum = 0;
  CccEntry m_ccc[kMaxCcc];
  int32_t m_cccRes = 0;
  int32_t m_cccRes2 = 0;
  int32_t m_cccWidth = 0;
  int32_t m_cccImageResX = 0;
  std::vector<int32_t> m_cccMask;
  std::vector<uint8_t> m_cccByteMask;

  std::vector<uint8_t> m_spotTable;
  bool m_spotTableSet = false;
  std::unique_ptr<CTotalInkLimit> m_til;
  ColorControlCopy m_cct[5];
  int32_t m_wPrintOutput = -1;
  int32_t m_clip_left = 0;
  int32_t m_clip_width = 0;
  char m_message[1024] = {};

 private:
  int32_t SetupDataChannelInfo(const CHTParam& param);
  int32_t InitializeResource(const CHTParam& param);
  int32_t SetupInitializeParamater(const CHTParam& param);
  int32_t CreateInstance(const CHTParam& param);
  int32_t CreateEngines();
  int32_t StartJob();
  int32_t EndJob();
  void DeleteResource();
  int32_t GetInputType(const CHTParam& param, const ZRHR_IMAGE_INFO& image, int32_t* type);
  int32_t SetupOptionParamater(const CHTParam& param);
  int32_t IsCorrectCustomID(const CHTParam& param);
  int32_t SetupColorAdjustParamater(const CHTParam& param, _QVS_COLOR_ADJUST_INFO* adjust);
  int32_t SetupColorControl(const CHTParam& param, _QVS_OPTION_INFO* option);
  int32_t AdjustMdfOfOption(const CHTParam& param, _QVS_OPTION_INFO* option);
  int32_t SetupSpotColorTable(const CHTParam& param, _QVS_OPTION_INFO* option);
  int32_t SetupReductionInkMode(const CHTParam& param);
  static bool DirectPage(const HT_INIT_PARAM_ST& init, const ZRHR_IMAGE_INFO& selected);
  int32_t SetResourceEditParam(const CHTParam& param);
  int32_t CreateTotalInkLimit(const CHTParam& param, int32_t ink_num, const int32_t* dg0, const int32_t* dg255);
  int32_t InitializeCCC(const CHTParam& param);
  // The older generation keeps every CCC entry of the record, to compare
  // the next record's against (DifferenceCCCParam).
  int32_t HoldCccEntries(const ZRHR_COLOR_CONVERT_CH_INFO* ccc, int32_t count);
  bool DifferenceCCCParam(const CHTParam& param) const;
  int32_t EngineOutputOrder(IQVSAccess* access, const CHTParam& param);
  bool DifferenceHalftoneParam(const CHTParam& param);
  bool DifferenceImageParam(const CHTParam& param);
  bool DifferenceCustomCmmParam(const CHTParam& param);
  bool DifferenceColorControl(const CHTParam& param);
  bool DifferenceSpotColorTable(const CHTParam& param);
  static int32_t GetAdjustWPrintOutput(const CHTParam& param);
};

// Normal mode: the 16-colour engine only, with its own staging buffers.
class CNormalHTModuleController final : public CHTModuleController {
 public:
  CNormalHTModuleController();
  ~CNormalHTModuleController() override;
  int32_t StartPage(int32_t* switch_pos) override;
  int32_t DoConvertColor(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) override;
  int32_t DoHalftone(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output, int32_t flush) override;
  int32_t EndPage() override;
  int32_t GetInputBufferSize(uint32_t* size, int32_t lines) override;
  int32_t GetInputBufferExpansion(int32_t* expansion) override;
  int32_t GetIntentBufferSize(uint32_t* size, int32_t lines) override;
  int32_t GetCCCBufferSize(uint32_t* size, int32_t lines) override;

 private:
  void SetInputDataPointer();
  void FreePage();
  uint8_t* m_ownIn[40] = {};
  uint8_t* m_ownIntent[2] = {};
  int32_t* m_ownCcc[kMaxCcc][2] = {};
};

#if !ZR_HTQ3
// Stacked mode: staging buffers and line tables are the caller's. (The older
// generation has no stacked mode.)
class CStackedHTModuleController final : public CHTModuleController {
 public:
  CStackedHTModuleController(int8_t use8, int8_t use_cpr) : CHTModuleController(use8, use_cpr) {}
  ~CStackedHTModuleController() override;
  int32_t StartPage(int32_t* switch_pos) override;
  int32_t DoConvertColor(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output) override;
  int32_t DoHalftone(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* output, int32_t flush) override;
  int32_t EndPage() override;
  int32_t GetInputBufferSize(uint32_t* size, int32_t lines) override;
  int32_t GetInputBufferExpansion(int32_t* expansion) override;
  int32_t GetIntentBufferSize(uint32_t* size, int32_t lines) override;
  int32_t GetCCCBufferSize(uint32_t* size, int32_t lines) override;

 private:
  int32_t TakeCallerBuffers(HT_DO_PARAM_ST* param);
  void SetInputDataPointer();
  void Forget();
};
#endif
