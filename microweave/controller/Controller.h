// The object behind an MWIF handle: reads the print-mode values through the
// caller's value reader, derives the engine job, writes the derived values
// back, and drives the engine entry.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "microweave/api/MWIF_API.h"
#include "microweave/controller/MwDebugLog.h"
#include "microweave/engine/Irac.h"
#include "microweave/platform/ResourceData.h"
#include "microweave/platform/ZrfCommon.h"

class CIRACModuleController {
 public:
  CIRACModuleController();
  ~CIRACModuleController();
  CIRACModuleController(const CIRACModuleController&) = delete;
  CIRACModuleController& operator=(const CIRACModuleController&) = delete;

  std::int32_t Initialize(MW_INIT_PARAM_ST* init);
#if ZR_MWQ3
  // Older generation: derives the job quantities from the record and sets
  // *restart when one differs from the stored one. 0x0A000000 for a null
  // argument, 0x7F000000 for an absent value, 0x03000000 for a horizontal
  // scale below 1.0 other than one half.
  std::int32_t ReInitCheck(MW_INIT_PARAM_ST* init, bool* restart);
#endif
  std::int32_t DoMicroWeave(const MW_DO_PARAM_ST* p);
  std::int32_t MoveDown(std::int32_t lines, std::int32_t position);
#if !ZR_MWQ3
  std::int32_t Flush();
#endif
  // Ends a running engine job (once).
  void EndJob();
  CMwDebugLog& Trace() { return m_trace; }
  // 0 stays 0; anything else is logged as "MW : <text>(<code>)" and returned
  // ORed with 0x7F200000.
  std::int32_t ConvertErrorCode(std::int32_t code);
  bool JobStarted() const { return m_jobStarted; }

 private:
  struct Values;
  std::int32_t ReInitCheckCurrent(const Values& v, bool& changed);
  std::int32_t StartPage(const Values& v);
  // Core mode: unit, raster header, page format and paper size from the
  // engine's basic-job record of the job.
  void CoreJobValues(const Values& v);
  std::int32_t UncompressModelResource(std::int32_t id);
  // Opens the model file of value 266 (else 264) unless the store is on it
  // already; a changed path re-creates the store.
  std::int32_t OpenStore(const Values& v, std::int32_t modelId);
  std::int32_t InitializeQ3(const Values& v);
  std::int32_t StartPageQ3(const Values& v);
  void InitMWUnit(const Values& v, std::int64_t a, std::int64_t b, std::int64_t c);
  void InitMWRasterHeader(const Values& v, std::int64_t x, std::int64_t y);

  // Engine calls, traced and converted.
  std::int32_t StartJob(IRAC_IDENTIFIER* id, IRAC_PRINTDATA_INFO* info, IRAC_OPTION* opt, IRAC_VALUE* val);
  std::int32_t StartEnginePage(std::int32_t left, const std::int8_t* inks);
  std::int32_t EndEnginePage();
  std::int32_t DrawData(const IRACS_RASTERDATA* d);
  std::int32_t GetValue(std::int32_t kind, void* value);
  std::int32_t SetValue(std::int32_t kind, void* value);

  void* m_engine = nullptr;
  std::int32_t m_rasterLength = 0;
  std::int32_t m_inkCount = 0;
  std::unique_ptr<CIRACResourceData> m_store;
  std::string m_modelPath;
  bool m_jobStarted = false;
  std::int32_t m_hRes = 0, m_vRes = 0;
  std::int32_t m_leftOffset = 0;
  std::int64_t m_lineSize = 0;
  std::int32_t m_repeatMode = 0;
  std::int32_t m_unitExpanded = 0;
  std::int32_t m_paperSource = 0;
  std::int32_t m_instruction = 0;
  ZRF_COMMON m_zrf;
  ZRF_OUTPUT_CONTEXT m_out;
  std::int8_t m_pageInks[60] = {};
  std::int32_t m_mode = 0;  // print-mode value 314
  CMwDebugLog m_trace;
  MW_INIT_PARAM_ST* m_init = nullptr;  // only during Initialize
#if !ZR_MWQ3
  IRACS_BASIC_JOB m_basicJob{};    // taken at job start (core mode)
  std::int32_t m_escLineNum = 0;  // lines per head pass of the page (simple transform)
#endif
};
