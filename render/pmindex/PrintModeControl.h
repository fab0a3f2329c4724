// The print-mode table joins the main and the add-media print-mode index;
// the control on top loads them, tests their signatures and speaks the
// plug-in's result codes (module 0x60, the container's code kept in the
// detail bits).
//
// Print modes up to 99,999,999 belong to the main index, higher numbers to
// the add-media index; an add-media print mode takes what it lacks (items,
// intents, custom parameters) from its base print mode in the main index.
#pragma once
#include <cstdint>
#include <vector>

#include "render/pmindex/PmiResourceReader.h"

struct PRINTMODE_INFO {
  int32_t id;
  int32_t* values;
  int32_t count;
};

// Container result code to plug-in result code.
int ConvertHrErrorCode(unsigned int code);

class CPMIndexTable {
 public:
  int LoadPmIndex(const char* main_path, const char* add_media_path);
  int LoadPmIndex(unsigned char const* main_buffer, unsigned int main_size, unsigned char const* add_media_buffer,
                  unsigned int add_media_size);
  void ClearZrmcPmIndex();
  int GetSignature(char* buffer, unsigned int* size);
  int EnumPublicPmItem(int* buffer, unsigned int capacity, unsigned int* count);
  int EnumPmItem(int* buffer, unsigned int capacity, unsigned int* count);
  unsigned int GetPrintIndexNum();
  int EnumPmIndex(int n, int* pm);
  int GetPmItemInfo(int pm, int tag, unsigned int* type, unsigned int* count, void* buffer, unsigned int capacity);
  int GetSupportIntent(int pm, int* intents, unsigned int capacity, unsigned int* count);
  int EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num, unsigned int* size);
  static bool ExistPmItem(CPmIndexTdff* reader, int pm, int tag);
  int EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& tables);
  int EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size);

  CPmiResourceReader& Main() { return m_main; }
  CPmiResourceReader& AddMedia() { return m_addMedia; }

 private:
  int LoadAddMedia(int rc_of_load);
  // The base print mode of an add-media print mode.
  int BasePm(int pm, int* base);

  CPmiResourceReader m_main;
  CPmiResourceReader m_addMedia;
};

class CPrintModeControl {
 public:
  CPrintModeControl() = default;
  ~CPrintModeControl() = default;
  CPrintModeControl(const CPrintModeControl&) = delete;
  CPrintModeControl& operator=(const CPrintModeControl&) = delete;

  int LoadPmIndex(const char* main_path, const char* add_media_path);
  int LoadPmIndex(unsigned char const* main_buffer, unsigned int main_size, unsigned char const* add_media_buffer,
                  unsigned int add_media_size);
  // 0 when the source loads and carries the signature of kind (0..4); any
  // other kind only needs to load. Otherwise a bare class.
  int CheckFormat(const char* path, int kind);
  int CheckFormat(unsigned char const* buffer, unsigned int size, int kind);
  void ClearZrmcPmIndex() { m_table.ClearZrmcPmIndex(); }
  unsigned int GetPrintIndexNum() { return m_table.GetPrintIndexNum(); }
  int EnumPmIndex(int* pm, int capacity, int* num);
  int EnumPublicPmInfoID(int* ids, int capacity, int* num);
  int GetPublicPmInfoValue(int pm, int id, void* value, int capacity, int* num);
  int GetPmInfoValue(int pm, int id, void* value, int capacity, int* num);
  int GetSupportIntent(int pm, int* intents, unsigned int capacity, unsigned int* count);
  int EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& tables);
  int EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size);
  int EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num, unsigned int* size);
  // All values of a print mode: records first, then the values they point to.
  int EnumPmInfoValue(int pm, PRINTMODE_INFO* infos, int* num, int* size);

  CPMIndexTable& Table() { return m_table; }

 private:
  int EnumPmInfoValueSub(int pm, PRINTMODE_INFO* infos, int* num, int* size, const int* items, int count);
  template <class Source>
  int CheckFormatOf(Source&& load, int kind);

  CPMIndexTable m_table;
};
