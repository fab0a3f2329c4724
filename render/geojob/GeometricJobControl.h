// Geometric job control: one DTF page whose ink amounts get an edge
// treatment before they are printed.
//
// The object wraps the instance's own job control for one page. An inner
// normal job control renders the host's bands as ink amounts (spool type 2);
// its writer delivers them through SpoolFuncInkAmount_Geometric into the page
// image. At page end the page image is eroded and blurred (and, in resolution
// mode, merged at the final resolution) and fed in bands of 64 lines to the
// wrapped job control, which prints it with page records built here.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/edge/EdgeTreatment.h"
#include "render/edge/ImgData.h"
#include "render/jobctl/JobControl.h"
#include "render/pagerecords/CorvelStructCTRL.h"

class CDebugLog;
class IPrtInfoSet;

// Spool callback of spool type 2 for the inner job control: context is the
// page image. Plane i carries the ink amounts of ink code codes[i] over the
// rectangle, lines bytes_per_line apart, as the print-data writer calls every
// ink-amount callback; the layer number is not needed for one page image.
// Planes of inks the page image does not hold are skipped. 1 to go on; 0 for
// a null context, a malformed call or a plane that does not fit the page image.
int SpoolFuncInkAmount_Geometric(void* context, signed char** planes, int plane_num, int* codes,
                                 tagZRHR_RECT* rect, int bits_per_pixel, int bytes_per_line, int layer);

class CGeometricJobControl : public IJobControl {
 public:
  // Creation of the inner job control: spool type and stacked count as the
  // job-control factory takes them.
  using InnerFactory = IJobControl* (*)(int spool_type, int* stacked_count);

  // Lines per band the processed page is fed in.
  static constexpr int kBandLines = 64;
  static constexpr int kMessageSize = 2048;
  // Spool type of the inner job control: per-ink amounts.
  static constexpr int kInkAmountSpoolType = 2;

  // wrapped: the instance's job control, not owned; factory: how the inner
  // job control is made.
  explicit CGeometricJobControl(IJobControl* wrapped, InnerFactory factory = &IJobControl::CreateJobControl);
  ~CGeometricJobControl() override;
  CGeometricJobControl(const CGeometricJobControl&) = delete;
  CGeometricJobControl& operator=(const CGeometricJobControl&) = delete;

  // Decides at page start whether the page takes the geometric path. 1 with
  // *out holding the new job control (the caller owns it), else 0 and *out
  // null. Keeps parameter 1079 in step with the decision.
  static int IsGeometricMode(int output_mode, int image_num, const ZRHR_IMAGE_INFO* images, int conv_num,
                             const ZRHR_CONVERT_INFO* convs, IPrtInfoSet* set, IJobControl* current,
                             CCorvelStructCTRL* instance_holder, IJobControl** out, CDebugLog* log,
                             InnerFactory factory = &IJobControl::CreateJobControl);

  // ---- IJobControl.
  int CreateInstance(int spool_type, void* callback, void* context) override;
  int StartJob() override;
  int StartPage(CCorvelStructCTRL* holder) override;
  int SetPreInitCommand() override;
  int EndPage(int terminate) override;
  int EndJob() override;
  int DeleteInstance() override;
  int GetColorConvertData(unsigned char* buffer, const void* key) override;
  int GetDoubleGamma(int* a, int* b, int* c, int* d, int count) override;
  int StartRepeatMode() override;
  int DoRepeat() override;
  int EndRepeatMode() override;
  int UpdateParam(int flag) override;
  int SetDebugLog(CDebugLog* log) override;
  int SetCorvelStruct(CCorvelStructCTRL* holder) override;
  int SetPRTInfoSet(IPrtInfoSet* set) override;
  int SetHalftoneData() override;
  int BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
              ZRHR_IMAGE_INFO* images, int conv_num, unsigned int flag) override;

  // Checks and copies the host's page records into the own holder and builds
  // the geometric records in the instance holder; called by the instance at
  // page start, before StartPage.
  int CopyAPIStParams(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images, int conv_num,
                      const ZRHR_CONVERT_INFO* convs);
  // Creates and starts the inner job control (once). Its result is kept: the
  // page cannot start without an inner job control.
  int FirstPage(int spool_type);
  // Value pointer of a parameter; its element count (0 without a value).
  int GetValue(PARAM_ID id, void** value) const;
  // Writes a debug image under the log's file prefix when debug images are on.
  void DbgLog_Image(const ImgData& image, const char* name) const;

  void SetOutputMode(int mode) { m_outputMode = mode; }
  int GetGeometricMode() const { return m_edge.Mode(); }
  CEdgeTreatment& EdgeTreatment() { return m_edge; }
  // The instance's own job control, which it takes back after the page.
  IJobControl* GetWrappedJobControl() const { return m_wrapped; }
  IJobControl* GetInnerJobControl() const { return m_inner.get(); }
  // The page's image records as the host gave them (the own holder's copies);
  // their count.
  int GetImageInfo(ZRHR_IMAGE_INFO** images);
  const ImgData& PageImage() const { return m_pageImage; }
  const char* GetMessage() const { return m_message; }

 private:
  bool Geometric() const;
  int Fail(int code, const char* text);
  void Log(const char* text) const;
  // Missing inner job control on a geometric page: the code FirstPage gave.
  int InnerMissing() const;
  bool ReadBlurValues(int* size, float* sigma) const;
  int BuildImageTemplate(ZRHR_IMAGE_INFO* image);
  int ProcessGeometricImageEdges();
  // Feeds the page in bands: first[] lines of the first image, second (may be
  // null) the same lines of a second image of the same size.
  int FeedBands(const ImgData& first, const ImgData* second);

  CEdgeTreatment m_edge;
  std::unique_ptr<IJobControl> m_inner;
  IJobControl* m_wrapped = nullptr;
  ImgData m_pageImage;
  IPrtInfoSet* m_prt = nullptr;
  int m_outputMode = 0;
  CCorvelStructCTRL m_holder;
  CCorvelStructCTRL* m_instanceHolder = nullptr;
  CDebugLog* m_log = nullptr;
  char m_message[kMessageSize] = {};

  InnerFactory m_factory;
  // Result of the last FirstPage; -1 before the first one.
  int m_firstPageResult = -1;
  // The inner job control's instance was created and not yet deleted.
  bool m_innerOpen = false;
  // Working copies of the image template's channel codes.
  std::vector<int32_t> m_templateCodes;
};
