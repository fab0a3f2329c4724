// The halftone stage as the job controls drive it: one object per rendering
// instance, created by a job control, which calls it for job, page and band
// work and hands its output set to the print-data writer.
//
// The virtual operations are declared in the stage's slot order. The
// non-virtual operations belong to the stage's own implementation; the job
// controls only call them. Creation goes through the functions at the end,
// which the stage's implementation provides (the job-control tests provide
// recording stand-ins in their place).
#pragma once
#include <cstdint>

#include "render/api/ZRHR_Types.h"

class CCorvelStructCTRL;
class CDebugLog;
class CHTOutputSet;
class IPrtInfoSet;

class CHalftoneData {
 public:
  static constexpr int kInkMax = 20;

  virtual ~CHalftoneData() = default;
  virtual int StartPage(CCorvelStructCTRL* holder, int page_value) = 0;
  virtual int EndPage(int terminate) = 0;
  virtual int EndJob() = 0;
  virtual int PrepareHalftonefw(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                int image_num, ZRHR_IMAGE_INFO* images, int conv_num, void* extra) = 0;
  virtual int RemainData() = 0;
  virtual int Halftone() = 0;
  virtual int AssignHalftoneDirectData() = 0;
  virtual int GetColorConvertData(unsigned char* /*buffer*/, const void* /*key*/) { return 0; }
  virtual int GetDoubleGamma(int* /*a*/, int* /*b*/, int* /*c*/, int* /*d*/, int /*count*/) { return 0; }
  // Library instance handle for the index pair; null when there is none.
  virtual void* GetHalftoneHandle(int conv, int worker) = 0;
  // Ink order for the writer's page start: count, up to 20 codes and flags.
  virtual int GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int reserved, int* extra) = 0;
  virtual CHTOutputSet* GetHalftoneData() = 0;
  virtual int ReleaseObjects() = 0;
  virtual int HalftoneThreadProcess(int worker, int line_offset, void* mutex) = 0;
  virtual int HalftoneDirectThreadProcess(int worker, int line_offset, void* mutex) = 0;
  // Applies the total-ink limit to a band's interleaved data in place.
  virtual int LimitTotalInk(ZRHR_BANDBMP_INFO_2& /*bmp*/, ZRHR_IMAGE_INFO /*image*/, int /*pitch*/, int /*lines*/) {
    return 0;
  }
  virtual int ClearOutputHalftoneBuffer() = 0;
  virtual int PrepareHalftoneBuffer(ZRHR_AREA_INFO& area, ZRHR_IMAGE_INFO& image, int image_num) = 0;
  virtual int SetDoHalftoneParameter(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                     int image_num, ZRHR_IMAGE_INFO* images, int conv_num) = 0;
  virtual int DbgLog_StartJob() = 0;
  // A band worked in slices, so that the job control writes the slices in
  // order while the workers halftone the ones after. After the band's
  // preparation: the slices it takes (1: the band runs whole through
  // Halftone), each but the last of a multiple of `multiple` output lines.
  virtual int PlanSlices(int /*multiple*/) { return 1; }
  // Hands the band's slices to the workers and returns.
  virtual void StartSlices() {}
  // Waits for the next slice in line order and gives it, with the slices
  // after it already done, as one set whose lines stay in place until the
  // next call; a null set once every slice was given. A failed slice's code
  // is returned instead, and nothing after it is given.
  virtual int NextSlices(CHTOutputSet** set) {
    *set = nullptr;
    return ZRHR_ERR_INTERNAL;
  }
  // Hands out no further slice and waits for those begun: the first failure
  // NextSlices did not return, else 0. Every StartSlices is ended so.
  virtual int EndSlices() { return ZRHR_OK; }
  // The page line at which the current worker's library instance stands;
  // a negative one means that instance has no valid output to hand over.
  virtual int32_t CurrentVPosition() { return 0; }
  // Drops what the stage holds for the writer (its output-pending mark):
  // the Q3 family's hand-over takes a band's output once, and a band whose
  // preparation failed leaves none.
  virtual void ClearOutputPending() {}

  // ---- Non-virtual operations of the stage.
  int CreateInstance();  // opens the halftone library (errors carry module 0x10)
  int DeleteInstance();
  int StartJob();
  // The band's bit reduction, which the Q3 family's preparation runs once
  // the buffers are prepared: the code of `run` (0 on success).
  struct BandReduction {
    int (*run)(void* context);
    void* context;
  };
  int PrepareHalftone(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                      ZRHR_IMAGE_INFO* images, int conv_num, const BandReduction* reduction = nullptr);
  int PostHalftone(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                   ZRHR_IMAGE_INFO* images, int conv_num);
  int UpdateParam(int flag);
  int StartRepeatMode();
  int DoRepeat();
  int EndRepeatMode();
  void SetDebugLog(CDebugLog* log);
  void SetCorvelStruct(CCorvelStructCTRL* holder);
  void SetPRTInfoSet(IPrtInfoSet* set);

  // The page's output ink list, handed to the writer with each output set.
  int GetOutputInkNum() const { return m_outputInkNum; }
  int* GetOutputInkCode() { return m_outputInkCode; }

 protected:
  int32_t m_outputInkNum = 0;
  int32_t m_outputInkCode[kInkMax] = {};
};

// Stacked layers: a second form of the total-ink limit and the input mode.
class CStackedHalftoneData : public CHalftoneData {
 public:
  using CHalftoneData::LimitTotalInk;
  virtual int LimitTotalInk(ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int pitch, int lines) = 0;
  // Classifies the page's images: sets the colour-image flag for RGB data
  // and the other-image flag for any other data (the caller clears both);
  // returns 2 for colour with other images, 3 for one four-channel image
  // with one or two one-channel images, else 0.
  virtual signed char GetInputImageMode(signed char& colour, signed char& other, int image_num,
                                        ZRHR_IMAGE_INFO* images) = 0;
};

// Creation of the two stages (null when allocation fails).
CHalftoneData* NewNormalHalftoneData();
CStackedHalftoneData* NewStackedHalftoneData(signed char mode, signed char layered);
