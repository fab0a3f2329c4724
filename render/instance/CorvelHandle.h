// The rendering instance behind every handle of the exported interface: it is
// created from an INI file, owns the parameter store, the print-mode control,
// the page-record holder, the debug log, the call-order state and the job
// control, and runs the job, page, band, value and repeat operations.
//
// Every operation clears the error text of the debug log first, asks the
// call-order state, does its own checks and forwards to the job control or
// the parameter store; the state changes only when the operation succeeded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/debuglog/DebugLog.h"
#include "render/derived/PrtInfoSetDerived.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/PrtInfo.h"
#include "render/params/PrtInfoSet.h"
#include "render/pmindex/PrintModeControl.h"
#include "render/state/CorvelState.h"

class IJobControl;
class CGeometricJobControl;

class CCorvelHandle {
 public:
  static constexpr int kMessageSize = 2048;
  // Band bitmaps one band call may hand over: one an image of the page.
  static constexpr int kBandBmpMax = CCorvelStructCTRL::kImageMax;
  static constexpr int kBandChannelMax = 20;
#if defined(ZR_RDQ7) && ZR_RDQ7
  static constexpr const char* kVersionText = "2.0.1.16269";
#else
  static constexpr const char* kVersionText = "2.0.1.19359";
#endif

  CCorvelHandle();
  virtual ~CCorvelHandle();
  CCorvelHandle(const CCorvelHandle&) = delete;
  CCorvelHandle& operator=(const CCorvelHandle&) = delete;

  // ---- Creation and deletion.
  int CreateInstance(char* ini_path, void* spool_func, void* context);
  int CreateInstance2(char* ini_path, int spool_type, void* spool_func, void* context);
  int DeleteInstance();

  int GetIniParameter(const char* ini_path, std::vector<ST_MODULE_PATH>* paths, std::vector<ST_INI_VALUE>* values,
                      int spool_type);
  int GetEachModulePath(const char* ini_path, std::vector<ST_MODULE_PATH>* paths, int spool_type);
  int CheckSpoolType(int& spool_type, void* spool_func);
  int UpdateCmdResurce(const char* ini_path, int spool_type);

  // ---- Job, page, band, value and repeat calls.
  int StartJob();
  int EndJob();
  int StartPage(ZRHR_BASE_INFO* base, int image_num, ZRHR_IMAGE_INFO* images, int conv_num,
                ZRHR_CONVERT_INFO* convs);
  int EndPage(int terminate);
  int BandOut1(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO* bmps);
  int BandOut2(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag);
  int HtBandOutIA(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag);
  int GetValue(PARAM_ID id, void** value, int* num);
  int GetValueWriteBack(ZRHR_PARAM_ID id, void* value, int* num);
  int PrvGetValueWriteBack(PARAM_ID id, void* value, int* num);
  int SetValue(ZRHR_PARAM_ID id, void* value, int num);
  int PrvSetValue(PARAM_ID id, void* value, int num);
  int EnumPmIndex(int* pm_index, int* num);
  int EnumPmInfoID(ZRHR_PARAM_ID* ids, int* num);
  int GetPmInfoValue(int pm_index, ZRHR_PARAM_ID id, void* value, int* num);
  int StartRepeatMode();
  int DoRepeat();
  int EndRepeatMode();
  int PrepareReqResource();
  int ReqResourece(int index, unsigned char* buf, int* size);
  int GetErrDetails(int* module, int* detail, char** message);
  // The page's image copies (the host's records as the geometric job control
  // keeps them while a geometric page runs); returns their count.
  int GetImageInfo(ZRHR_IMAGE_INFO** images);

  virtual int GetColorConvertData(unsigned char* buffer, const void* key);
  virtual int GetDoubleGamma(int* a, int* b, int* c, int* d, int count);

  // Module and detail of the last call that went through a wrapper.
  void SetErrData(int code) {
    m_module = code & 0x00FF0000;
    m_detail = code & 0x0000FFFF;
  }
  CDebugLog* GetDebugLog() { return &m_log; }
  CPRTInfoSet* GetPrtInfoSet() { return &m_prtInfoSet; }
  int GetSpoolType() const { return m_spoolType; }
  int GetState() const { return m_state.GetState(); }
  bool HasJobControl() const { return m_jobControl != nullptr; }

 private:
  int SetupInternalParameters(ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images, int conv_num,
                              const ZRHR_CONVERT_INFO* convs);
  int SetIntentForConvertTable();
  int SetUseWhiteFlag(int image_num, const ZRHR_IMAGE_INFO* images, int conv_num, const ZRHR_CONVERT_INFO* convs);
  int ConvertThumbnailData();
  int JoinAppThumbnailData();
  int GetPmInfoInksetValue(int pm_index, PARAM_ID id, void* value, int* num);
  int BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag,
              int allowance);

  // Formats into the error-text buffer, sends it to the error log and
  // returns code.
  int Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int NoJobControl();
  // Reads of the parameter store (check 0): false when absent or empty.
  bool ReadInt(PARAM_ID id, int32_t* value);
  int ReadIntResult(PARAM_ID id, int32_t* value);
  bool ReadInts(PARAM_ID id, std::vector<int32_t>* values);
  bool ReadBytes(PARAM_ID id, const uint8_t** data, int* size);
  int SetInt(PARAM_ID id, int32_t value);
  // Puts the instance's own job control back in place of a geometric page's
  // wrapper (when the wrapper took it) and destroys the wrapper.
  void ReleaseGeometric();

  // Members in construction order. The derived-parameter operations are
  // installed into the parameter set and must outlive it.
  CPrtInfoSetDerived m_derived;
  CCorvelStructCTRL m_holder;
  CPRTInfoSet m_prtInfoSet;
  CDebugLog m_log;
  CPRTInfo m_prtInfo;
  CPrintModeControl m_pmControl;
  char m_message[kMessageSize];
  CCorvelState m_state;
  IJobControl* m_jobControl = nullptr;
  // The wrapper of a geometric page, from the StartPage that made it to the
  // page's EndPage; it is in m_jobControl's place once its page started.
  CGeometricJobControl* m_geoJob = nullptr;
  int32_t m_bandAreaMax = 0;
  int32_t m_bandBmpAllowance = 0;
  int32_t m_module = 0;
  int32_t m_detail = 0;
  int32_t m_spoolType = 0;
  // A deletion ran (the job control is gone even when it failed).
  bool m_deleteTried = false;

  // Band scratch: the bitmaps of one band call with their own channel pointers.
  ZRHR_BANDBMP_INFO_2 m_bandBmp[kBandBmpMax];
  uint8_t* m_bandBits[kBandBmpMax][kBandChannelMax];
};
