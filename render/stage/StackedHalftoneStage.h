// The halftone stage for stacked output: each band is printed as S layers
// (parameter 1610). Per conversion and worker the stage keeps S + 1 library
// instances: S layer instances that halftone one layer each and the
// conversion instance that turns the band's image into ink amounts, two
// lines at a time, which every layer instance then halftones into its own
// layer. The stage also controls two ink quantities itself: the reactive
// liquid, computed from the other inks' amounts, and the total-ink limit of
// band input.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "halftone/inkctl/DoubleGammaTable.h"
#include "halftone/inkctl/TotalInkLimit.h"

#include "render/jobctl/BufferWriter.h"
#include "render/jobctl/HTOutputSet.h"
#include "render/jobctl/HalftoneData.h"
#include "render/stage/HalftoneDirect.h"
#include "render/stage/StageCore.h"

class CStackedHalftoneStage final : public CStackedHalftoneData, public zr::stage::CHalftoneStageCore {
 public:
  static constexpr int kInstanceMax = 18;

  CStackedHalftoneStage(signed char halftone_on, signed char slut_mode);
  ~CStackedHalftoneStage() override;
  CStackedHalftoneStage(const CStackedHalftoneStage&) = delete;
  CStackedHalftoneStage& operator=(const CStackedHalftoneStage&) = delete;

  using CHalftoneData::LimitTotalInk;
  int StartPage(CCorvelStructCTRL* holder, int page_value) override;
  int EndPage(int) override { return 0; }
  int EndJob() override;
  int PrepareHalftonefw(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int, void*) override {
    return 0;
  }
  int RemainData() override;
  int Halftone() override;
  int AssignHalftoneDirectData() override { return 0; }
  int GetColorConvertData(unsigned char* buffer, const void* key) override;
  int GetDoubleGamma(int* lut0, int* lut255, int* sml0, int* sml255, int count) override;
  void* GetHalftoneHandle(int conv, int worker) override;
  int GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int req_num, int* req_codes) override;
  CHTOutputSet* GetHalftoneData() override;
  int ReleaseObjects() override;
  int HalftoneThreadProcess(int worker, int line_offset, void* mutex) override;
  int HalftoneDirectThreadProcess(int, int, void*) override { return 0; }
  int LimitTotalInk(ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int pitch, int lines) override;
  signed char GetInputImageMode(signed char& colour, signed char& other, int image_num,
                                ZRHR_IMAGE_INFO* images) override;
  int ClearOutputHalftoneBuffer() override;
  int PrepareHalftoneBuffer(ZRHR_AREA_INFO& area, ZRHR_IMAGE_INFO& image, int conv_num) override;
  int SetDoHalftoneParameter(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                             int image_num, ZRHR_IMAGE_INFO* images, int conv_num) override;
  // Image dumps are on for the job when the debug log has an image path.
  int DbgLog_StartJob() override;
  // Opens the page's image dumps (input, converted, layer input and layer
  // halftone data per conversion, output layers per group); the stage
  // writes no band data into them. 0x0D000000 when a dump cannot be made.
  int DbgLog_StartPage(const ZRHR_IMAGE_INFO* images, int image_num, const ZRHR_CONVERT_INFO* convs, int conv_num);
  int OpenDumpCount() const { return static_cast<int>(m_dumps.size()); }

  // Ink control, built at page start from the library's double-gamma
  // values at gradations 0 and 255 (one entry per ink).
  int InitializeReactiveLiquidFactorTable(const std::vector<int>& at0, const std::vector<int>& at255);
  int InitializeTotalInkLimitTable(const std::vector<int>& at0, const std::vector<int>& at255);
  // Writes the reactive-liquid ink of two converted lines from the other
  // inks' amounts.
  int FillReactiveLiquidChannel(HT_DO_OUTPUT_ST& out);
  // One line of the Op log (the inks at pixel x, the weighted sum and the
  // reactive-liquid amount), appended to `lines`.
  void DbgLog_OpAmount(uint8_t* const* row, int n, int x, uint64_t s, uint32_t v, std::string* lines);
  static constexpr int kOpLogLevel = 16;
  int ReactiveLiquidPosition() const { return m_reactivePos; }
  const std::vector<uint32_t>& FactorTable(int ink) const { return m_factor[static_cast<size_t>(ink)]; }

  // Observers for the stage's owner and tests.
  int StackedCount() const { return m_stacked; }
  int BandWorkers() const { return m_workers; }
  int BandLines() const { return m_bandLines; }
  void* Instance(int c, int t, int k) const { return m_handles[Index(c, t, k)]; }
  const HT_DO_PARAM_ST& Record(int c, int t, int k) const { return m_records[Index(c, t, k)]; }
  // The images as the layer instances were given them.
  const ZRHR_IMAGE_INFO& LayerImage(int i) const { return m_copyB[i]; }
  uint8_t* Slice(int g, int k) const;
  uint8_t* GroupBlock() { return m_group.empty() ? nullptr : m_group.data(); }
  int32_t SliceSize() const { return m_sliceSize; }
  int64_t InkAmountBytes(int c) const { return static_cast<int64_t>(m_work[c].size()); }
  int32_t InkAmountLineBytes(int c) const { return m_inkLineBytes[c]; }

 private:
  static int Index(int c, int t, int k) { return (c * zr::stage::kWorkerMax + t) * kInstanceMax + k; }
  void*& Handle(int c, int t, int k) { return m_handles[Index(c, t, k)]; }
  HT_DO_PARAM_ST& Rec(int c, int t, int k) { return m_records[Index(c, t, k)]; }
  int InitializeHalftone(const ZRHR_BASE_INFO* base, int conv_num, const ZRHR_CONVERT_INFO* convs);
  int AllocDoParamMem(int c, int t);
  int StartInstances(int c, int t);
  int InitializeHalftoneSlut(const ZRHR_BASE_INFO* base, int conv_num, const ZRHR_CONVERT_INFO* convs);
  int CreateSlut(const ZRHR_BASE_INFO* base, int conv_num, const ZRHR_CONVERT_INFO* convs);
  int TerminateHalftoneSlut();
  int ResetVPosition(int conv_num);
  int AllocateWorkBuffer(int c, int lines);
  int TerminateAll(bool report);
  struct Private;  // one worker's copies of the records of a band
  int PointOutputs(Private& p, int w, int offset);
  int DoHalftone(int w, int offset, Private& p);
  int HalftoneLayers(int c, int w, int offset, Private& p, int32_t clip_extra);
  int DirectCopy(int c, int w, const HT_DO_PARAM_ST& in, HT_DO_OUTPUT_ST& out, int done);
  int Merge2NozzleDivBuf(Private& p);
  int GetInitialOutputLineSize(int32_t* conv_line, int conv_num, int32_t* group_line, int group_num);
  void ClearPart(int part, int parts) override;
  void CopyIn(Private& p) const;
  // The worker's own parameter records, and the band's layer records.
  void SaveRecords(const Private& p, int w);
  void CopyBack(const Private& p);

  int32_t m_stacked = 1;  // S; -1 after a page without parameter 1610
  int32_t m_extra = 1;    // instances beyond S in S-LUT mode
  int8_t m_halftoneOn;
  int8_t m_slutMode;
  int8_t m_secondLut = 0;
  std::vector<void*> m_handles;
  std::vector<void*> m_convertOnly;  // never filled here; ended with the others
  bool m_dumpOn = false;
  std::vector<std::unique_ptr<CBufferWriter>> m_dumps;
  std::vector<HT_DO_PARAM_ST> m_records;
  std::vector<HT_INIT_PARAM_ST> m_init;
  // Buffers of the conversion records [c][t] and the layer-0 input [c][t].
  std::vector<std::vector<uint8_t>> m_input, m_intent, m_cccBuffer, m_layerInput;
  ZRHR_IMAGE_INFO m_copyA[zr::stage::kImageMax] = {}, m_copyB[zr::stage::kImageMax] = {};
  int32_t m_codesA[zr::stage::kImageMax][zr::stage::kInkMax] = {};
  int32_t m_codesB[zr::stage::kImageMax][zr::stage::kInkMax] = {};
  std::vector<uint8_t> m_out[zr::stage::kConvMax];  // S layer regions each
  int64_t m_outCapacity[zr::stage::kConvMax] = {};  // per layer
  int32_t m_outLineBytes[zr::stage::kConvMax] = {};
  std::vector<uint8_t> m_work[zr::stage::kConvMax];  // ink amounts, two lines per worker
  int32_t m_inkLineBytes[zr::stage::kConvMax] = {};
  std::vector<uint8_t> m_group;
  int32_t m_sliceSize = 0;
  int32_t m_convNum = 0;
  int32_t m_processLine = 1;
  int32_t m_threadNum = 1;
  int32_t m_workers = 1;
  int32_t m_current = 0;
  int32_t m_unprocessed = 0;
  int32_t m_bandTop = 0;
  int32_t m_clipOffset = 0;
  int32_t m_bandLines = 0;
  int32_t m_bandWidth = 0;
  char m_workerMessage[zr::stage::kWorkerMax][zr::stage::kMessageSize] = {};
  CHalftoneDirectLFP m_direct[zr::stage::kWorkerMax];
  bool m_directPage = false;
  int32_t m_firstPos[zr::stage::kWorkerMax];
  int32_t m_linesDone[zr::stage::kWorkerMax] = {};
  // Each worker's copies as its share ended (set while a band runs), taken
  // into the layer records by the calling thread after the join.
  std::vector<std::unique_ptr<Private>> m_done;
  CHTOutputSet m_set;
  // Ink control.
  std::vector<CDoubleGammaTable> m_gamma;
  std::vector<std::vector<uint32_t>> m_factor;
  int32_t m_reactivePos = -1;
  std::unique_ptr<CTotalInkLimit> m_inkLimit = std::make_unique<CTotalInkLimit>();
};
