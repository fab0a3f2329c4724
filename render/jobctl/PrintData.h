// The print-data writer as the job controls drive it. Virtual operations in
// the writer's slot order; `Create`, `UpdateParam` and the Rastel3 writer's
// creation belong to the writers' own implementation (the job-control tests
// provide recording stand-ins in their place).
#pragma once
#include <cstdint>

#include "render/api/ZRHR_Types.h"

class CCorvelStructCTRL;
class CDebugLog;
class CHTOutputSet;
class IPrtInfoSet;
struct HT_DO_OUTPUT_ST;

class CPrintData {
 public:
  // New writer for the spool type (5 Rastel3, 6 DTF file, 7 UV file, else
  // Rastel2); null when allocation fails.
  static CPrintData* Create(int spool_type, int listed_num, int* listed_types);

  virtual ~CPrintData() = default;
  virtual int CreateInstance(int spool_type, void* callback, void* context) = 0;
  virtual int StartJob() = 0;
  virtual int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void* reserved,
                        int page_value) = 0;
  virtual int SetPreInitCommand() = 0;
  virtual int EndPage(int terminate, int page_value) = 0;
  virtual int EndJob() = 0;
  virtual int DeleteInstance() = 0;
  virtual int SetValue(PARAM_ID id, void* value, int num, int check) = 0;
  virtual int GetValueWriteBack(PARAM_ID id, void* value, int* num, int check) = 0;
  virtual int GetValue(PARAM_ID id, void** value, int check) = 0;
  virtual int GetValueNum(PARAM_ID id, int* num, int check) = 0;
  virtual int StartRepeatMode() = 0;
  virtual int DoRepeat() = 0;
  virtual int EndRepeatMode() = 0;
  virtual int SetCorvelStruct(CCorvelStructCTRL* holder) = 0;
  virtual int SetDebugLog(CDebugLog* log) = 0;
  virtual int SetPRTInfoSet(IPrtInfoSet* set) = 0;
  virtual int IsEnableDotCount() = 0;
  virtual int IsEnableCommandCreate() = 0;
  virtual int IsEnableCommandOut() = 0;
  virtual int PreStartPage(CCorvelStructCTRL* holder) = 0;
  // Writes a halftoned band; flush 1 for the lines a page end drains.
  virtual int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) = 0;
  virtual int CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                              int image_num, ZRHR_IMAGE_INFO* images, int conv_num) = 0;
  virtual int ReleaseObjects() = 0;
  virtual int FlushMicroWeave() = 0;
  // Advances the vertical position over empty lines.
  virtual int SkipVPos(int from_line, int to_line) = 0;
  virtual int SetBandOutArea(ZRHR_AREA_INFO* areas) = 0;
  virtual int GetRemaindMlhtData() = 0;
  virtual int InitializeInkAmount(int page_value, int at_job_start) = 0;
  virtual int InitializeDotCount(int ink_num, int* codes, signed char* ht_codes) = 0;
  virtual int IsEnableCalcInkAmount() = 0;
  virtual int CalcInkAmount() = 0;
  virtual int DoDotCount(HT_DO_OUTPUT_ST* output, int group_num) = 0;
  // Whether a halftoned band may come in parts of its lines, in order,
  // within one call: the first part with lines by CreatePrintData (flush 0),
  // the later ones by ContinuePrintData, the bytes and their hand-over being
  // those of the band written whole. 0: only whole; n: in parts whose
  // output lines (all but the last's) are a multiple of n.
  virtual int TakesBandParts() { return 0; }
  virtual int ContinuePrintData(CHTOutputSet& set, int ink_num, int* ink_codes) {
    return CreatePrintData(set, ink_num, ink_codes, 0);
  }

  int UpdateParam(int flag);  // re-reads parameters
};

// Spool type 5: encodes the band's own image as Rastel3 page data.
class CRastel3PrintData : public virtual CPrintData {
 public:
  using CPrintData::CreatePrintData;
  using CPrintData::GetValue;
  using CPrintData::GetValueNum;
  using CPrintData::SetValue;
  virtual int SetValue(PARAM_ID id, void* value, int num) = 0;
  virtual int GetValue(PARAM_ID id, void** value) = 0;
  virtual int GetValueNum(PARAM_ID id, int* num) = 0;
  virtual int CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                              int image_num, ZRHR_IMAGE_INFO* images) = 0;
  virtual int UpdateParam(int flag) = 0;
};

CRastel3PrintData* NewRastel3PrintData();
