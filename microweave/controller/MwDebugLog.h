// The API trace of one microweave instance: every exported call and every
// engine call with its records and result, in "<prefix>API_MW<n>.log" of the
// caller's log object ("<prefix>API_MW.log", shared by the instances of one
// log object, in the older generation), written only while its level has the
// internal-API bit.
#pragma once
#include <cstdint>
#include <string>

#include "microweave/api/MWIF_API.h"
#include "microweave/engine/Irac.h"

#include "tdff/support/TdffGeneration.h"

ZR_TDFF_BEGIN
class CLog;
ZR_TDFF_END

class CMwDebugLog {
 public:
  // Keeps the log object; the first non-null one fixes the file (the first
  // number from 1 whose file does not exist, 99998 when all do).
  void SetLogPtr(CLog* log);
  bool On() const;
  const std::string& Path() const { return m_path; }
  // The error log of the caller, serialised across instances.
  void DumpErrSTR(const char* text);

  void DumpAPI_Initialize(const MW_INIT_PARAM_ST* p);
  void DumpAPI_DoMicroWeave(const MW_DO_PARAM_ST* p);
  void DumpAPI_MoveDown();
  void DumpAPI_Terminate();
  // The older generation's job start also lists the value record (as it
  // goes in; the current one lists it after the call, DumpAPI_OFFSET_AREA).
  void DumpAPI_IRAC_StartJob(const IRAC_IDENTIFIER* id, const IRAC_PRINTDATA_INFO* info, const IRAC_OPTION* opt,
                             const IRAC_VALUE* value);
  void DumpAPI_OFFSET_AREA(const IRAC_VALUE* v);
  void DumpAPI_IRAC_EndJob();
  void DumpAPI_IRAC_StartPage(std::int32_t left, const std::int8_t* inks);
  void DumpAPI_IRAC_EndPage();
  void DumpAPI_IRAC_DrawData(const IRACS_RASTERDATA* d);
  void DumpAPI_IRAC_GetValue(std::int32_t kind, const void* value);
  void DumpAPI_IRAC_SetValue(std::int32_t kind, const void* value);
  void DumpAPI_IRAC_DecompressResource(const void* src, std::uint32_t srcSize, const void* dst, std::uint32_t dstSize,
                                       const void* idCode);
  void DumpAPI_IRAC_GetResourceDataSize(const void* src, std::uint32_t srcSize, std::uint32_t dstSize);
  void DumpAPI_ReturnCode(std::int32_t code);
  void DumpAPI_ReturnCode();

  int Level() const { return m_level; }

 private:
  // Writes title and lines at the current level, then goes one level deeper.
  void Entry(const std::string& text);
  void Write(const std::string& text, int level);

  CLog* m_log = nullptr;
  std::int32_t m_inkNum = 0;
  int m_level = 0;
  std::string m_stem;
  std::string m_path;
};
