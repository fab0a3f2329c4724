// What every print-data writer shares: the output spooler that carries bytes
// to the host, the command resource whose phases give the job, page and
// repeat commands, the dot counter and the ink estimate. It decides from the
// spool type and three parameters whether commands are built and sent,
// whether dots are counted and ink amounts calculated, and sends the
// command-resource phases at fixed moments of the job.
//
// CPlanePrintData hands band data to the host for the two spool types that
// take it: 2 (ink amounts) and 3 (halftone planes). The level-2 writer
// builds on it and serves those spool types with it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "render/jobctl/HTOutputSet.h"
#include "render/jobctl/PrintData.h"
#include "render/writer/CommandResource.h"
#include "render/writer/DotCounter.h"
#include "render/writer/InkEstimate.h"
#include "render/writer/OutputSpooler.h"

class CPrintDataBase : public virtual CPrintData {
 public:
  static constexpr int kInkMax = 20;
  static constexpr int kMessageSize = 2048;

  CPrintDataBase() = default;
  ~CPrintDataBase() override;
  CPrintDataBase(const CPrintDataBase&) = delete;
  CPrintDataBase& operator=(const CPrintDataBase&) = delete;

  using CPrintData::CreatePrintData;
  int CreateInstance(int spool_type, void* callback, void* context) override;
  int StartJob() override;
  int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void* reserved,
                int page_value) override;
  int SetPreInitCommand() override;
  int EndPage(int terminate, int page_value) override;
  int EndJob() override;
  int DeleteInstance() override;
  int SetValue(PARAM_ID id, void* value, int num, int check) override;
  int GetValueWriteBack(PARAM_ID id, void* value, int* num, int check) override;
  int GetValue(PARAM_ID id, void** value, int check) override;
  int GetValueNum(PARAM_ID id, int* num, int check) override;
  int StartRepeatMode() override;
  int DoRepeat() override;
  int EndRepeatMode() override;
  int SetCorvelStruct(CCorvelStructCTRL* holder) override;
  int SetDebugLog(CDebugLog* log) override;
  int SetPRTInfoSet(IPrtInfoSet* set) override;
  int IsEnableDotCount() override;
  int IsEnableCommandCreate() override;
  int IsEnableCommandOut() override;
  int PreStartPage(CCorvelStructCTRL*) override { return 0; }
  int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) override;
  // Band records (one area, a band bitmap and an image record per output
  // group, at most three): turned into output records and written through
  // the form above with the first image's inks.
  int CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                      ZRHR_IMAGE_INFO* images, int flush) override;
  int ReleaseObjects() override;
  int FlushMicroWeave() override { return 0; }
  int SkipVPos(int, int) override { return 0; }
  int SetBandOutArea(ZRHR_AREA_INFO* areas) override;
  int GetRemaindMlhtData() override { return 0; }
  int InitializeInkAmount(int page_kind, int at_job_start) override;
  int InitializeDotCount(int ink_num, int* codes, signed char* ht_codes) override;
  int IsEnableCalcInkAmount() override;
  int CalcInkAmount() override;
  int DoDotCount(HT_DO_OUTPUT_ST* output, int group_num) override;

  // Parameter changes make the next page send its page-setup phases again.
  void ParamUpdated() { m_paramUpdated = 1; }
  COutputSpooler* Spooler() { return m_spooler.get(); }
  // Text of the writer's last failure.
  const char* GetMessage() const { return m_message; }

 protected:
  // Sets the output phase and sends one command-resource phase.
  int SendPhase(int output_phase, int phase);
  int Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool ReadInt(PARAM_ID id, int32_t* value);
  std::vector<int32_t> ReadInts(PARAM_ID id);
  int InitializeInkEstimate();
  // Page start's ink codes, ink amounts, dot counter and ink-estimate page.
  int StartPageCounts(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, int page_value);
  // Page end's phases: 6 for a cancelled page, then 7 and 8 (cut paper) or
  // 8 (colour base); nothing more for a banner page, 0x03000000 for others.
  int SendPageEndPhases(int terminate, int kind);
  // Job start's command part: the ring, API-entry marker, phase 2, flush.
  int StartJobCommands();
  // A repeat phase (11, 12, 13) with its marker and flush, when commands go out.
  int SendRepeatPhase(int phase);
  // Repeat start and end without the ink estimate.
  int StartRepeatCommands();
  int EndRepeatCommands();
  int AdjustmentDotcountParam(int ink_count, DOTCOUNT_ADJUSTPARAM_ST* adjust);

  IPrtInfoSet* m_prt = nullptr;
  int32_t m_inkCodes[kInkMax] = {};
  int8_t m_htCodes[kInkMax] = {};
  int32_t m_inkNum = 0;
  std::unique_ptr<COutputSpooler> m_spooler;
  std::unique_ptr<CCmd> m_cmd;
  CCorvelStructCTRL* m_holder = nullptr;
  int32_t m_paramUpdated = 0;
  int32_t m_firstPage = 0;
  int32_t m_repeatMode = 0;
  int32_t m_lastPageRepeat = 0;
  int32_t m_pageDelivered = 0;
  int32_t m_firstLayerPending = 0;
  CDebugLog* m_log = nullptr;
  char m_message[kMessageSize] = {};
  CDotCounter m_dotCounter;
  std::unique_ptr<CInkEstimate> m_estimate;
};

class CPlanePrintData : public CPrintDataBase {
 public:
  using CPrintDataBase::CreatePrintData;
  int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) override;

 private:
  int SpoolOutputData(const std::vector<HT_DO_OUTPUT_ST>& records, int first_line, int line_offset, int lines,
                      int ink_num, const int* ink_codes);
};
