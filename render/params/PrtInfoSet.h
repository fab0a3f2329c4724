// The parameter store of one rendering instance. It works on the instance's
// parameter table (CPRTInfo) and print-mode control (CPrintModeControl),
// neither of which it owns:
// - initialisation from the print-mode index's definitions, the module paths
//   and the INI values;
// - loading a print mode's custom parameters and values (parameter 258);
// - the set-level rules of SetValue (parameters whose setting triggers work);
// - public (host) and internal identifiers;
// - the hand-over to the derived-parameter operations (DerivedParameters.h).
//
// A failed print-mode load leaves the whole table as it was before.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/params/DerivedParameters.h"
#include "render/params/IPrtInfoSet.h"
#include "render/params/PrtInfo.h"
#include "render/pmindex/PrintModeControl.h"

struct ST_MODULE_PATH {
  int32_t id;
  std::string path;
};

struct ST_INI_VALUE {
  int32_t id;
  int32_t value;
};

class CPRTInfoSet : public IPrtInfoSet {
 public:
  static constexpr int kMessageSize = 2048;

  CPRTInfoSet();
  ~CPRTInfoSet() override;
  CPRTInfoSet(const CPRTInfoSet&) = delete;
  CPRTInfoSet& operator=(const CPRTInfoSet&) = delete;

  void SetPRTInfo(CPRTInfo* table) { m_table = table; }
  void SetPrintModeControl(CPrintModeControl* control) { m_control = control; }
  CPRTInfo* GetPRTInfo() { return m_table; }
  CPrintModeControl* GetPrintModeControl() { return m_control; }
  // Null installs the built-in default that does nothing.
  void SetDerivedParameters(IDerivedParameters* derived);

  int InitializeInternalParameter(const std::vector<ST_MODULE_PATH>* paths, const std::vector<ST_INI_VALUE>* ini);
  int InitializeParamIdInfo(PARAM_ID id, const PARAMID_INFO& info);
  int SetPrintModeInfo(int pm);
  int GetAvalablePrintMode(int* list, int* count);

  // IPrtInfoSet
  int SetValue(PARAM_ID id, void* value, int count, int check) override;
  int GetValue(PARAM_ID id, void** value, int check) override;
  int GetValueNum(PARAM_ID id, int* count, int check) override;
  int GetValueWriteBack(PARAM_ID id, void* buffer, int* count, int check) override;
  int CheckValue(PARAM_ID id, void* value, int count) override;
  int CheckRenge(PARAM_ID id, int value) override;
  int ResetValue(PARAM_ID id, int check) override;
  int GetType(PARAM_ID id, int* kind) override;
  int ConvertToInternalID(ZRHR_PARAM_ID public_id, PARAM_ID* id) override;
  int ConvertToPublicID(PARAM_ID id, ZRHR_PARAM_ID* public_id) override;
  int CheckIntentValue(int intent) override;
  // Through the print-mode control's GetPmInfoValue; 0x7F000000 without one.
  int GetPrintModeValue(int print_mode, PARAM_ID id, void* buffer, int capacity, int* num) override;

  // The same two conversions under their historical name.
  int ConvertParamIDFromPublic(ZRHR_PARAM_ID public_id, PARAM_ID* id) { return ConvertToInternalID(public_id, id); }
  int ConvertParamIDToPublic(PARAM_ID id, ZRHR_PARAM_ID* public_id) { return ConvertToPublicID(id, public_id); }

  int SetZmrcPath(const char* folder);

  // Derived parameters (forwarded to the installed operations).
  // Derives the internal parameters at page start; the Q3 family then marks
  // the repeated codes of the ink lists 518, 519, 520, 786, 787 and 789.
  int SetInternalParameters();
  // Marks repeated ink codes in place (see RepeatInkCode.h); null is ignored.
  static void SetRepeatInkCode(int* values, int count);
  // The same on the stored list of a parameter, when it has values.
  void SetRepeatInkCode(PARAM_ID id);
  int SetMWParameters(int layers) { return m_derived->SetMWParameters(*this, layers); }

  // Host get and set logs: only with a table and level flag 1 on. Log is any
  // debug log offering IsLogLevel and DumpAPI_SetValue / DumpAPI_GetValue
  // (handle, public id, value, count, kind, name).
  template <class Log>
  void DumpAPI_SetValue(Log* log, void* handle, ZRHR_PARAM_ID public_id, void* value, int count) {
    int kind = 0;
    const char* name = nullptr;
    if (log == nullptr || m_table == nullptr || !log->IsLogLevel(1)) return;
    LookupForLog(public_id, &kind, &name);
    log->DumpAPI_SetValue(handle, public_id, value, count, kind, name);
  }
  template <class Log>
  void DumpAPI_GetValue(Log* log, void* handle, ZRHR_PARAM_ID public_id, void* value, int* count) {
    int kind = 0;
    const char* name = nullptr;
    if (log == nullptr || m_table == nullptr || !log->IsLogLevel(1)) return;
    LookupForLog(public_id, &kind, &name);
    log->DumpAPI_GetValue(handle, public_id, value, count, kind, name);
  }
  // Kind and name of a public identifier for the logs (0 and null when unknown).
  void LookupForLog(ZRHR_PARAM_ID public_id, int* kind, const char** name);

  // Value callback for the libraries (context: the set).
  static int ElementReferenceValue(void* context, PARAM_ID id, void** value, int* element_size, int* kind);

  // The last error text of the set.
  const char* GetMessage() const { return m_message; }
  char* MessageBuffer() { return m_message; }
  void ClearMessage() { m_message[0] = '\0'; }
  // Formats a text into the message (for the derived operations too).
  void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Public identifier the built-in old-identifier table gives an internal
  // identifier, -1 when it lists none.
  static ZRHR_PARAM_ID OldPublicId(PARAM_ID id);
  const std::vector<std::pair<int32_t, int32_t>>& PublicMap() const { return m_publicMap; }

 private:
  int LoadPrintModeInfo(int pm);
  int ApplyCustomParameters(int pm);
  int ApplyPrintModeValues(int pm);
  int Store(PARAM_ID id, void* value, int count, int check);
  int StoreJobInfo(PARAM_ID id, void* value, int count);
  // Access and value checks of a store, run before a rule starts work.
  int PreCheck(PARAM_ID id, void* value, int count, int check);
  bool IsFilteredList(PARAM_ID id) const;
  int FilteredRead(PARAM_ID id, void* buffer, int* count, int check);
  int FilteredCount(PARAM_ID id, int* count, int check);
  const char* NameOf(PARAM_ID id);
  int SetInt(PARAM_ID id, int32_t value);

  char m_message[kMessageSize];
  CPRTInfo* m_table = nullptr;
  CPrintModeControl* m_control = nullptr;
  std::vector<ST_MODULE_PATH> m_modulePaths;
  std::vector<std::pair<int32_t, int32_t>> m_publicMap;  // {public, internal}
  IDerivedParameters* m_derived;
};
