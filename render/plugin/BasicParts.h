// The plug-in's small stacked halftone stage and print-data writer until the
// full ones exist. They do only this:
// - the stage (behind the stacked and Rastel3 job controls; the normal job
//   control has the full stage) uses the binding the stage core opened,
//   creates one library instance at the first page start, hands each band's first bitmap
//   to HTIF_DoHalftone and keeps the library's output (checked against the
//   buffer it gave) as the band's output set; page end drains the library
//   with HTIF_RemaindNormal and ends its page; job end terminates it;
// - the writer reaches the host through the spool callback of its spool type:
//   for spool types 0 and 1 it binds the microweave library (parameter 265)
//   and passes every halftoned band to MWIF_DoMicroWeave, whose raster output
//   goes to the host; for the other command types it passes the planes'
//   bytes as command bytes. Spool types 0 to 3 and 5 to 7 have the full
//   writers, so it serves only the remaining spool types.
//   When parameter 312 names an ink-consumption library it binds it and runs
//   its job, page and repeat calls (no dot counts: the stage does not count).
// There is no command-resource interpreter here: no page or job commands are
// written.
#pragma once
#include <cstdint>
#include <vector>

#include "halftone/api/HTIF_Records.h"
#include "render/bindings/ANModule.h"
#include "render/bindings/HTModule.h"
#include "render/bindings/IRACModule.h"
#include "render/jobctl/HTOutputSet.h"
#include "render/jobctl/HalftoneData.h"
#include "render/jobctl/PrintData.h"
#include "render/stage/StageCore.h"

class CBasicWriter final : public CPrintData {
 public:
  CBasicWriter() = default;
  ~CBasicWriter() override;
  CBasicWriter(const CBasicWriter&) = delete;
  CBasicWriter& operator=(const CBasicWriter&) = delete;

  int CreateInstance(int spool_type, void* callback, void* context) override;
  int StartJob() override;
  int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void* reserved,
                int page_value) override;
  int SetPreInitCommand() override { return 0; }
  int EndPage(int terminate, int page_value) override;
  int EndJob() override;
  int DeleteInstance() override;
  int SetValue(PARAM_ID, void*, int, int) override { return 0; }
  int GetValueWriteBack(PARAM_ID, void*, int*, int) override { return 0; }
  int GetValue(PARAM_ID, void**, int) override { return 0; }
  int GetValueNum(PARAM_ID, int*, int) override { return 0; }
  int StartRepeatMode() override;
  int DoRepeat() override { return 0; }
  int EndRepeatMode() override;
  int SetCorvelStruct(CCorvelStructCTRL* holder) override {
    m_holder = holder;
    return 0;
  }
  int SetDebugLog(CDebugLog* log) override {
    m_log = log;
    return 0;
  }
  int SetPRTInfoSet(IPrtInfoSet* set) override {
    m_prt = set;
    return 0;
  }
  int IsEnableDotCount() override { return 0; }
  int IsEnableCommandCreate() override { return 1; }
  int IsEnableCommandOut() override { return 1; }
  int PreStartPage(CCorvelStructCTRL*) override { return 0; }
  int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) override;
  int CreatePrintData(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int) override {
    return 0;
  }
  int ReleaseObjects() override { return 0; }
  int FlushMicroWeave() override;
  int SkipVPos(int, int) override { return 0; }
  int SetBandOutArea(ZRHR_AREA_INFO*) override { return 0; }
  int GetRemaindMlhtData() override { return 0; }
  int InitializeInkAmount(int, int) override { return 0; }
  int InitializeDotCount(int, int*, signed char*) override { return 0; }
  int IsEnableCalcInkAmount() override { return 0; }
  int CalcInkAmount() override { return 0; }
  int DoDotCount(HT_DO_OUTPUT_ST*, int) override { return 0; }

 private:
  static int8_t RasterOut(void* context, uint8_t* data, int32_t size, int8_t flag);
  // Command bytes to the host; 0x0D000000 when the host refuses them.
  int Send(const void* data, int64_t size);
  int SendPlanes(const HT_DO_OUTPUT_ST& out);
  int Microweave(const HT_DO_OUTPUT_ST& out);
  int TerminateMicroweave();

  IPrtInfoSet* m_prt = nullptr;
  CDebugLog* m_log = nullptr;
  CCorvelStructCTRL* m_holder = nullptr;
  int m_spoolType = 0;
  void* m_callback = nullptr;
  void* m_context = nullptr;
  bool m_refused = false;
  CIRACModule* m_mw = nullptr;
  void* m_mwHandle = nullptr;
  CANModule* m_an = nullptr;
  int m_inkNum = 0;
  int32_t m_inkCodes[HT_MAX_INK] = {};
  int8_t m_htCodes[HT_MAX_INK] = {};
};
