// The trace of one halftone-library instance: a readable block for every
// exported call and every engine call, the instance's error texts and a few
// raw dumps. It writes through the plug-in's CLog and writes nothing without
// one. Trace blocks need level bit 4, the CMC dump level bit 1; error texts
// go to the plug-in's error log whatever the level.
//
// Block shape: "[name]\n" and the argument lines at the current depth, the
// depth rises by one for the call (nested engine calls indent under it), the
// result lines at the call's depth, then "\t return_code = %Xh(%d)\n\n".
#pragma once
#include <cstdint>

#include "halftone/api/HTIF_Records.h"
#include "halftone/htlib/QvsRecords.h"
#include "tdff/support/TdffGeneration.h"

// The log object of the container build this library carries.
ZR_TDFF_BEGIN
class CLog;
ZR_TDFF_END
class COSFile;
namespace zr::hte {
struct _QVS_CPR_SLUT_GENERALVALUE;
}

class CHTDebugLog {
 public:
  static constexpr int kPathSize = 1024;
  static constexpr int kLineSize = 2048;
  static constexpr unsigned kLevelCmc = 0x1;
  static constexpr unsigned kLevelTrace = 0x4;
  static constexpr unsigned kLevelCmcFromTrace = 0x20;
  // The older generation's maximum-duty lines.
  static constexpr unsigned kLevelMaxDuty = 0x10;
  // Values shown in full by the array writers.
  static constexpr int kShowAll = 0x7FFFFFFF;
  static constexpr int kShowSwitchPos = 12;

  CHTDebugLog();
  CHTDebugLog(const CHTDebugLog&) = delete;
  CHTDebugLog& operator=(const CHTDebugLog&) = delete;

  // Stores the log; the first non-null log fixes this instance's file names.
  void SetLogPtr(CLog* log);
  CLog* GetLogPtr() const { return m_log; }
  void GetLogPath();
  bool IsTraceOn() const;

  // The error log, shared by every instance of the rendering instance.
  // Writes of all halftone-library instances are serialised here.
  void DumpErrSTR(const char* text);
  void DumpLogSTR(const char* text);

  // Exported-call blocks.
  void DumpAPI_Initialize(const HT_INIT_PARAM_ST* init);
  void DumpAPI_StartPage(const int32_t* switch_pos, int32_t count);
  void DumpAPI_GetBufferSize(const char* name, int32_t lines, int32_t ink_num);
  void DumpAPI_EndBufferSize(const uint32_t* size);
  void DumpAPI_Header(const char* name);
  void DumpAPI_SetVPosition(int32_t v_pos);
  // "\t <name> = %d\n" or "\t <name> = NULL\n" at the call's depth.
  void DumpAPI_EndValue(const char* name, const int32_t* value);
  void DumpAPI_EndInkOrder(const int32_t* ink_num, int8_t* const* order);
  void DumpAPI_DoParam(const char* name, const HT_DO_PARAM_ST* param);
  void DumpAPI_EndOutput(const HT_DO_OUTPUT_ST* output);
  void DumpAPI_EndSlut(const int32_t* size, uint8_t* const* slut);

  void DumpAPI_ReturnCode(int32_t code);
  void DumpAPI_ReturnCode(int32_t code, int32_t detail);
  void DumpAPI_Return();

  // Engine-call argument lines (the adapters write the header first).
  void DumpQVS_IMAGE_INFO(const _QVS_IMAGE_INFO* image);
  void DumpQVS_HALFTONE_INFO(const _QVS_HALFTONE_INFO* halftone);
  void DumpQVS_OPTION_INFO(const _QVS_OPTION_INFO* option);
  // Bytes of the option record's printer-id and calibration blocks that the
  // older generation's option dump may read (the sizes of their parameters).
  void SetPrinterIdSize(int32_t size) { m_printerIdSize = size < 0 ? 0 : size; }
  void SetCalibTableSize(int32_t size) { m_calibTableSize = size < 0 ? 0 : size; }
  void DumpQVS_CreateMode(int32_t mode, int32_t area_num);
  void DumpQVS_CPR_JOB_SETTING(const _QVS_CPR_JOB_SETTING* job);
  // Line tables of a band call: `set_num` x lines entries each.
  void DumpQVS_Band(const char* in_name, const void* const* input, const uint8_t* const* intent, const char* out_name,
                    uint8_t* const* output, int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position);
  // The kind and the value: the record of the kinds the trace knows, the
  // first four value bytes of any other kind.
  void DumpQVS_SetValue(int32_t kind, const void* value);
  // The 32-colour engine's kinds: its W-print records in their 32-colour
  // forms, the first four value bytes of any other kind.
  void DumpQVS_CPR_SetValue(int32_t kind, const void* value);
  void DumpQVS_Unit(int32_t unit);
  // The engine's switch list: its count, then that many positions.
  void DumpQVS_SwitchPos(const int32_t* list);

  // Record writers.
  void DumpInitParamSt(const HT_INIT_PARAM_ST* init);
  void DumpDoParamSt(const HT_DO_PARAM_ST* param);
  void DumpDoOutputSt(const HT_DO_OUTPUT_ST* output);
  void DumpQVS_W_PRINT_OUTPUT_INFO(const _QVS_W_PRINT_OUTPUT_INFO* info);
  void DumpQVS_W_PRINT_W_INFO(const _QVS_W_PRINT_W_INFO* info);
  void DumpQVS_W_PRINT_REDUCTION_INFO(const _QVS_W_PRINT_REDUCTION_INFO* info);
  void DumpQVS_CPR_W_PRINT_W_INFO(const _QVS_CPR_W_PRINT_W_INFO* info);
  void DumpQVS_CPR_SLUT_GENERALVALUE(const zr::hte::_QVS_CPR_SLUT_GENERALVALUE* value);

  // " name = { a, b, ... }\n" at the current depth; "..." after `show`
  // values; " name = NULL\n" for a null array.
  void DumpParam_ArrayU8(const char* name, const uint8_t* values, int32_t count, int32_t show, bool hex);
  void DumpParam_ArrayU32(const char* name, const int32_t* values, int32_t count, int32_t show);
  void DumpParam_ArrayU64(const char* name, const int64_t* values, int32_t count, int32_t show);
  void DumpParam_ArrayPTR(const char* name, void* const* values, int32_t count, int32_t show);

  // Appends the printer-id block raw to this instance's CMC file. The block
  // is `size` bytes; its own length field must lie inside it.
  void DumpData_CMC_C(const uint8_t* printer_id, int32_t size);
  // The same when level bit 32 asks for it with the engine set-up.
  void DumpData_CMC_C_OnCreate(const uint8_t* printer_id, int32_t size);
  // <base name><name>.bin
  void DumpBinaryFile(const char* name, const void* data, int32_t size);

  // Text written at the current depth, formatted into the line buffer.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Rise();
  void Fall();

  int32_t GetPrinterSetNum() const { return m_printerSetNum; }
  int32_t GetSourceSetNum() const { return m_sourceSetNum; }
  void SetSetNums(int32_t printer, int32_t source) {
    m_printerSetNum = printer;
    m_sourceSetNum = source;
  }
  int32_t GetDepth() const { return m_depth; }
  const char* GetTracePath() const { return m_tracePath; }
  const char* GetCmcPath() const { return m_cmcPath; }
  const char* GetTestPath() const { return m_testPath; }
  // The older generation's test file: the page's largest ink sums before and
  // after the total-ink limit, in percent, with the internal-data level bit.
  void DumpMaxDuty(double before, double after);
  const char* GetBaseName() const { return m_baseName; }

 private:
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void DumpRawValue(const void* value);
  void DumpOptionBlocks(const _QVS_OPTION_INFO* option);
  void DumpWPrintW(const uint32_t* rate, const uint32_t* w_min_of, int32_t count, uint32_t w_max, uint32_t w_min,
                   uint32_t factor);
  void WriteAt(int depth, const char* text);
  template <class T, class Fmt>
  void DumpArray(const char* name, const T* values, int32_t count, int32_t show, Fmt format);

  CLog* m_log = nullptr;
  int32_t m_printerSetNum = 0;
  int32_t m_sourceSetNum = 0;
  int32_t m_depth = 0;
  int32_t m_printerIdSize = 0;
  int32_t m_calibTableSize = 0;
  char m_baseName[kPathSize];
  char m_tracePath[kPathSize];
  char m_cmcPath[kPathSize];
  char m_testPath[kPathSize];
  char m_line[kLineSize];
};
