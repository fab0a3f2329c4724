// The print-mode index reader the plug-in uses: it reads whole directories
// once (print mode and its item sets, all parameter definitions, the custom
// definitions of one print mode, all convert tables) and answers from memory.
// The rules of the strict reader apply unchanged to the cached entries.
#pragma once
#include <vector>

#include "render/pmindex/PmIndexTdff.h"

class CPmiResourceReader : public CPmIndexTdff {
 public:
  struct ENTRY_INFO {
    int32_t id = 0;
    std::vector<CEntryData> entries;
  };
  struct CONV_ENTRY_INFO {
    int32_t tag = 0;
    std::vector<CEntryData> conditions;
    std::vector<CEntryData> targets;
  };

  CPmiResourceReader();
  ~CPmiResourceReader() override;

  int EnumPmIndex(int n, int* pm) override;
  int GetPmItemInfo(int pm, int tag, unsigned int* type, unsigned int* count, void* buffer,
                    unsigned int capacity) override;
  int EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size) override;
  int GetParamIDInfo(int id, PARAMID_INFO* info, unsigned int* size) override;
  int EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num, unsigned int* size) override;
  int GetCustomParamIDInfo(int pm, int id, CUSTOM_PARAMID_INFO* info, unsigned int* size) override;
  void Clear() override;
  // All convert tables, one inner vector per table, in file order.
  virtual int EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& tables);

  // Number of directory reads made for print-mode entries (for tests of the cache).
  unsigned int PmLoadCount() const { return m_pmLoads; }

 protected:
  int LoadPmiInfo(int pm);
  int LoadParamIDInfo();
  int LoadCustomParamIDInfo(int pm);
  int LoadConvTableInfo();
  // The parameter definitions, or the custom ones of print mode pm, into a cache.
  int LoadDefinitions(bool custom, int pm, std::vector<ENTRY_INFO>* out);
  int BuildPmList();
  // Cached entries to definition parts, under the strict reader's rules.
  static int ToParts(const ENTRY_INFO& e, bool custom, DefParts* d);
  static int CopyConvInfo(const std::vector<CEntryData>& entries, std::vector<CONVERT_ELEMENT>& elements);

  std::vector<ENTRY_INFO> m_params;
  std::vector<ENTRY_INFO> m_customs;
  int32_t m_customPm = -1;
  std::vector<std::vector<CONV_ENTRY_INFO>> m_conv;
  int32_t m_entriesPm = -1;
  std::vector<CEntryData> m_pmEntries;
  int32_t m_entriesHt = -1;
  std::vector<CEntryData> m_htEntries;
  int32_t m_entriesMc = -1;
  std::vector<CEntryData> m_mcEntries;
  std::vector<int32_t> m_pmList;
  bool m_pmListBuilt = false;
  unsigned int m_pmLoads = 0;
};
