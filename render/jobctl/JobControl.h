// Job controls: between the rendering instance and the two working objects of
// a job, the halftone stage and the print-data writer. The instance calls the
// job control for job, page, band, repeat and parameter work; the job control
// checks the band records, prepares the band (ink-amount sampling, 16-to-8-bit
// reduction), drives the stage and hands the halftoned band to the writer.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/jobctl/BufferWriter.h"
#include "render/pagerecords/CorvelStructCTRL.h"

class CDebugLog;
class CHalftoneData;
class CStackedHalftoneData;
class CPrintData;
class CRastel3PrintData;
class IPrtInfoSet;

class IJobControl {
 public:
  virtual ~IJobControl() = default;
  virtual int CreateInstance(int spool_type, void* callback, void* context) = 0;
  virtual int StartJob() = 0;
  virtual int StartPage(CCorvelStructCTRL* holder) = 0;
  virtual int SetPreInitCommand() = 0;
  virtual int EndPage(int terminate) = 0;
  virtual int EndJob() = 0;
  virtual int DeleteInstance() = 0;
  virtual int GetColorConvertData(unsigned char* buffer, const void* key) = 0;
  virtual int GetDoubleGamma(int* a, int* b, int* c, int* d, int count) = 0;
  virtual int StartRepeatMode() = 0;
  virtual int DoRepeat() = 0;
  virtual int EndRepeatMode() = 0;
  virtual int UpdateParam(int flag) = 0;
  virtual int SetDebugLog(CDebugLog* log) = 0;
  virtual int SetCorvelStruct(CCorvelStructCTRL* holder) = 0;
  virtual int SetPRTInfoSet(IPrtInfoSet* set) = 0;
  virtual int SetHalftoneData() = 0;
  virtual int BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                      ZRHR_IMAGE_INFO* images, int conv_num, unsigned int flag) = 0;

  // Spool type 5 gives the Rastel3 job control; otherwise a stacked count of
  // 1 or more the stacked one and anything else (also no count, as the
  // geometric job control asks for its inner one) the normal one. Null when
  // the job control cannot be allocated.
  static IJobControl* CreateJobControl(int spool_type, int* stacked_count);
};

class CJobControl : public IJobControl {
 public:
  // Areas and band bitmaps a band's working copies hold: as many as the
  // page's images (an area needs its image).
  static constexpr int kImageMax = CCorvelStructCTRL::kImageMax;
  static constexpr int kAreaMax = kImageMax;
  static constexpr int kInkMax = 20;
  static constexpr int kMessageSize = 2048;

  CJobControl();
  ~CJobControl() override;
  CJobControl(const CJobControl&) = delete;
  CJobControl& operator=(const CJobControl&) = delete;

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
  // Bands the host hands over already halftoned: nothing to do here (0, or
  // an internal error without a writer in the Q3 family).
  virtual int HtBandOut();
  virtual int RemainData();
  virtual int ReleaseObjects();
  // Builds one pixel-interleaved buffer from a band bitmap's channel planes;
  // false when the image is used as given.
  virtual bool CopyInterleaveImageData(const ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int width, int height,
                                       std::vector<uint8_t>* out);

  // Text of the last failed band check.
  const char* GetMessage() const { return m_message; }
  CHalftoneData* GetHalftoneStage() const { return m_halftone; }
  CPrintData* GetPrintData() const { return m_writer; }

 protected:
  // Working copies of one band: areas and bitmaps with their own channel
  // pointer arrays, so that the host's records are never changed.
  struct BandWork {
    int area_num = 0;
    int bmp_num = 0;
    ZRHR_AREA_INFO areas[kAreaMax];
    ZRHR_BANDBMP_INFO_2 bmps[kImageMax];
    uint8_t* planes[kImageMax][kInkMax];
    // Bytes each line of bitmap k may be read from its (moved) channel
    // pointers: the host's pitch, or for a sampled band what is left of the
    // host's own line after the first sampled pixel.
    int64_t line_room[kImageMax];
    // The room of the bitmap being copied by CopyInterleaveImageData.
    int64_t copy_room = 0;
  };
  struct ImageWork {
    int32_t reduce = 0;         // 16-bit samples reduced to 8 bits
    int32_t host_pixel_step = 0;  // pixel distance as given to the band
    uint32_t dither = 0;        // generator state, carried from band to band
    std::vector<uint8_t> buffer;  // the reduced 8-bit band
  };

  int Fail(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void Log(const char* text);
  // Stage and writer results with their module; a failure never reads as
  // success even when its code carries no class of its own.
  static int StageError(int code);
  static int WriterError(int code);

  int ReadInt(PARAM_ID id, int fallback) const;
  bool HasValue(PARAM_ID id) const;

  int StartPageErrCheck(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images, int conv_num,
                        const ZRHR_CONVERT_INFO* convs, bool check_resolution);
  // Steps 1 to 8 of a page start; dumps only for the normal path.
  int StartPageCommon(CCorvelStructCTRL* holder, bool with_dumps);
  int BandPrologue(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                   ZRHR_IMAGE_INFO* images, bool* nothing_left);
  int ModifySettingInfoForInkAmount(int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                                    const ZRHR_BANDBMP_INFO_2* bmps, int image_num, const ZRHR_IMAGE_INFO* images,
                                    bool* nothing_left);
  int BandOutErrCheck(int area_num, const ZRHR_AREA_INFO* areas, int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps,
                      int image_num, const ZRHR_IMAGE_INFO* images);
  int CheckAreaInfo(int area_num, const ZRHR_AREA_INFO* areas, int image_num, const ZRHR_IMAGE_INFO* images);
  int CheckClipRect(int area_num, const ZRHR_AREA_INFO* areas);
  void CopyAreaInfo(int area_num, const ZRHR_AREA_INFO* areas);
  int SetupImageInfo(int image_num, const ZRHR_IMAGE_INFO* images);
  int ReduceImageBits(int image, const ZRHR_AREA_INFO& area, ZRHR_BANDBMP_INFO_2& bmp);
  int ReduceAll();
  int HalftoneBand(int prep_img_num, ZRHR_IMAGE_INFO* prep_images, int n_img, ZRHR_IMAGE_INFO* images, int n_conv);
  int AreaClipTop() const { return m_areas[0].clip_rect.top; }
  int AreaClipBottom() const { return m_areas[0].clip_rect.bottom; }
  int PrintHalftoned(int flush);
  // A band in slices: the workers halftone slices while this thread writes
  // the ones done before, in order, in this call, as the band written whole.
  int HalftoneSlices();
  // Q3 family: the stage's pending output goes to the writer as band
  // records; *handed is false when nothing was pending.
  int HandOverHalftoned(bool* handed);
  // Q3: the planes just handed over, dumped raw when the log asks for it.
  void DumpHandedPlanes(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps, const ZRHR_IMAGE_INFO* images, int lines);
  int EndJobCommon();
  int DeleteStageFirst();

  IPrtInfoSet* m_prt = nullptr;
  CPrintData* m_writer = nullptr;
  CHalftoneData* m_halftone = nullptr;
  int m_areaNum = 0;
  ZRHR_AREA_INFO m_areas[kAreaMax] = {};
  CCorvelStructCTRL* m_holder = nullptr;
  int m_pageValue = 0;
  int m_lastBandEnd = 0;
  ImageWork m_imageWork[kImageMax];
  int m_imageNum = 0;
  ZRHR_IMAGE_INFO m_images[kImageMax] = {};
  int32_t m_imageCodes[kImageMax][kInkMax] = {};
  CDebugLog* m_log = nullptr;
  char m_message[kMessageSize] = {};
  CBufferWriter m_dump[3];
  BandWork m_work;
  // Ink order of the page as the stage reported it for the writer.
  int m_inkNum = 0;
  int m_inkCodes[kInkMax] = {};
  signed char m_inkFlags[kInkMax] = {};
};

class CNormalJobControl : public CJobControl {
 public:
  ~CNormalJobControl() override;
  int CreateInstance(int spool_type, void* callback, void* context) override;
  int ReleaseObjects() override;
};

class CStackedJobControl : public CJobControl {
 public:
  ~CStackedJobControl() override;
  int CreateInstance(int spool_type, void* callback, void* context) override;
  int SetHalftoneData() override { return 0; }
  int DeleteInstance() override;
  int StartPage(CCorvelStructCTRL* holder) override;
  int BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
              ZRHR_IMAGE_INFO* images, int conv_num, unsigned int flag) override;
  int EndPage(int terminate) override;
  int EndJob() override;
  int ReleaseObjects() override;
};

class CRastel3JobControl : public CJobControl {
 public:
  ~CRastel3JobControl() override;
  int CreateInstance(int spool_type, void* callback, void* context) override;
  int SetHalftoneData() override { return 0; }
  int DeleteInstance() override;
  int StartPage(CCorvelStructCTRL* holder) override;
  int BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
              ZRHR_IMAGE_INFO* images, int conv_num, unsigned int flag) override;
  int EndPage(int terminate) override;
  int EndJob() override;
  int RemainData() override;
  int ReleaseObjects() override;
  bool CopyInterleaveImageData(const ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int width, int height,
                               std::vector<uint8_t>* out) override;

  int IsSpotColorMode() const { return m_spotColor; }
  const CCorvelStructCTRL& GetPrivateHolder() const { return m_holderCopy; }

 private:
  int Rastel3PageErrCheck();
  int LimitTotalInk(ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int pitch, int lines);

  int m_spotColor = 0;
  CCorvelStructCTRL m_holderCopy;
  CStackedHalftoneData* m_stacked = nullptr;  // the stage when it is the stacked one
  CRastel3PrintData* m_rastel3 = nullptr;     // the writer in its Rastel3 form
};
