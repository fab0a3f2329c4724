// Reader (and definition writer) of one print-mode index file. It turns the
// tag paths of the file into typed operations: signature, model code,
// country filter, print-mode enumeration, item lookup through the print mode
// and its item sets, unit numbers, intents, convert tables and the parameter
// definitions as flat records (PmIndexTypes.h).
//
// Every operation returns a TDFF_ERR_CODE (0 success) and throws nothing.
// Sized reads follow the container's convention: type and count are always
// reported; a null buffer or a capacity (in elements of the entry's type)
// below the count gives TDFF_ERR_INSUFFICENT_BUFFER.
//
// Values are checked before they are copied into typed buffers: an entry
// whose type does not fit the buffer (a date where integers are expected, a
// range list of odd length, a default of the wrong element size) is refused
// with TDFF_ERR_FILE, and no count taken from the file is trusted beyond the
// size of the file itself.
//
// Item resolution: print mode, then its halftone set, then its media set. A
// print mode whose set number is 0 or less has no such set and that level is
// skipped; nothing is carried over from the print mode looked up before.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/pmindex/PmIndexTypes.h"
#include "tdff/container/TdffData.h"

class CPmIndexTdff {
 public:
  CPmIndexTdff();
  virtual ~CPmIndexTdff();
  CPmIndexTdff(const CPmIndexTdff&) = delete;
  CPmIndexTdff& operator=(const CPmIndexTdff&) = delete;

  // Document. Load clears, loads, and selects the file's country mask when
  // the file has one (else the mask stays as it was).
  virtual int Load(const char* path, int mode);
  virtual int Load(unsigned char* buffer, unsigned int size, int mode);
  virtual int Save(const char* path, unsigned short endian);
  virtual int Save(unsigned char* buffer, unsigned int size, unsigned int* written, unsigned short endian);
  // Starts an empty editable document (for writers of index files).
  int Create();

  virtual int GetSignature(char* buffer, unsigned int* size);
  virtual int SelectCountry(unsigned int mask);
  virtual int GetModelCode(unsigned int* code);
  virtual int GetFileDate(int tag, VALUEDATE* date, int pm);
  virtual int GetCountry(unsigned int* country);

  // Print modes. GetPmIndexNum: 0xFFFFFFFF when the print-mode directory
  // cannot be counted.
  virtual unsigned int GetPmIndexNum();
  virtual int EnumPublicPmItem(int* buffer, unsigned int capacity, unsigned int* count);
  virtual int EnumPmItem(int* buffer, unsigned int capacity, unsigned int* count);
  virtual int EnumMcItemforAddMedia(int* buffer, unsigned int capacity, unsigned int* count);
  virtual int EnumPmIndex(int n, int* pm);
  virtual int GetPmItemInfo(int pm, int tag, unsigned int* type, unsigned int* count, void* buffer,
                            unsigned int capacity);
  virtual int GetHtItemInfo(int ht, int tag, unsigned int* type, unsigned int* count, void* buffer,
                            unsigned int capacity);
  virtual int GetMcItemInfo(int mc, int tag, unsigned int* type, unsigned int* count, void* buffer,
                            unsigned int capacity);
  virtual int GetSupportIntent(int pm, int* intents, unsigned int capacity, unsigned int* count);
  virtual int GetUnitNo(int pm, unsigned int a, unsigned int b, unsigned int* unit);
  virtual int GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
                       unsigned int capacity);
  virtual int GetDirectoryEntry(const int* path, CDirectoryEntry** entry);

  // Convert tables.
  virtual int GetConvertTableNum(unsigned int* n);
  virtual int GetConvertInfoNum(int table_tag, unsigned int* n);
  virtual int GetConvertInfo(int table_index, int info_index, CONVERTTABLE_INFO* info);
  virtual int GetConvertTableTag(int index, int* tag);
  virtual int GetConvertInfoTag(int table_tag, int index, int* tag);

  virtual int GetHtIndex(int pm, int* number);
  virtual int GetIrIndex(int pm, int* number);
  virtual int GetMcIndex(int pm, int* number);

  // Parameter definitions. Single reads put the data area right after the
  // record; enumerations write all records, then all areas. A null record
  // pointer (or *size below the need) reports the size with
  // TDFF_ERR_INSUFFICENT_BUFFER.
  virtual int EnumParamID(int* ids, unsigned int capacity, unsigned int* count);
  virtual int EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size);
  virtual int GetParamIDInfo(int id, PARAMID_INFO* info, unsigned int* size);
  virtual int SetParamIDInfo(int id, const PARAMID_INFO* infos, unsigned int num, unsigned int default_type);
  virtual int EnumCustomParamID(int pm, int* ids, unsigned int capacity, unsigned int* count);
  virtual int EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num, unsigned int* size);
  virtual int GetCustomParamIDInfo(int pm, int id, CUSTOM_PARAMID_INFO* info, unsigned int* size);
  virtual int SetCustomParamIDInfo(int pm, int id, const CUSTOM_PARAMID_INFO* infos, unsigned int num,
                                   unsigned int default_type);
  virtual int GetMWPrintColorType(int pm, int tag, int* value);
  virtual void Clear();
  // Type and count of a catalogued tag; unknown tags leave both unchanged.
  virtual int GetPmTagInfo(int tag, unsigned int* type, unsigned int* count);

  // Reads with an explicit data-area cursor (null: right after the record).
  int GetParamIDInfo(int id, PARAMID_INFO* info, unsigned int* size, unsigned char** area);
  int GetCustomParamIDInfo(int pm, int id, CUSTOM_PARAMID_INFO* info, unsigned int* size, unsigned char** area);

  unsigned int GetCountryMask() const { return m_country; }
  CTdffData& GetDocument() { return m_doc; }

  // A definition's parts before they are laid out as a record; shared by the
  // strict reader and the cached reader so both check the same rules.
  struct DefParts {
    int32_t id = 0;
    int32_t public_id = pmi::kOldPublicId;
    int32_t type = 0;
    int32_t access = 0;
    bool has_check = false;
    int32_t check_kind = 0;
    std::vector<int32_t> ranges;   // flattened {min, max} pairs
    std::vector<int32_t> allowed;
    bool has_count_check = false;
    int32_t count_check_kind = 0;
    std::vector<int32_t> count_ranges;
    int32_t empty_allowed = 0;
    std::string name;              // without its zero
    bool has_name = false;
    bool has_default = false;
    unsigned int default_type = 0;
    uint32_t default_count = 0;
    std::vector<uint8_t> default_bytes;
  };
  // Bytes a record's area takes (each piece padded to 4 bytes).
  static unsigned int AreaSize(const DefParts& d, bool with_name);
  static void FillParam(const DefParts& d, PARAMID_INFO* info, unsigned char** cursor);
  static void FillCustom(const DefParts& d, CUSTOM_PARAMID_INFO* info, unsigned char** cursor);
  // The rules a definition must meet: even range lists, a default whose
  // element size fits the kind, a bounded name.
  static int CheckParts(DefParts& d, bool with_kind);
  // One record with the size-query convention: *size := record + area; a
  // null record or smaller *size gives TDFF_ERR_INSUFFICENT_BUFFER. The area
  // goes to *area (advanced) or, without one, right after the record.
  template <class Info>
  static int LayOut(const DefParts& d, bool with_name, Info* info, unsigned int* size, unsigned char** area,
                    void (*fill)(const DefParts&, Info*, unsigned char**)) {
    const unsigned int need = static_cast<unsigned int>(sizeof(Info)) + AreaSize(d, with_name);
    const unsigned int given = *size;
    *size = need;
    if (info == nullptr || given < need) return TDFF_ERR_INSUFFICENT_BUFFER;
    unsigned char* own = reinterpret_cast<unsigned char*>(info + 1);
    fill(d, info, area != nullptr ? area : &own);
    return 0;
  }

 protected:
  // Entry points of print mode pm and its sets (cached for one print mode).
  int GetPmItemEntryPoint(int pm);
  int GetIndexSub(int pm, int tag, int* number);
  int GetPidEntryPoint(int id, ENTRY_POINT* point);
  int GetCustomEntryPoint(int pm, int id, ENTRY_POINT* point);
  int ReadParamParts(int id, DefParts* d);
  int ReadCustomParts(int pm, int id, DefParts* d);

  // Reads of one 32-bit integer, of an integer list and of a sized value
  // into a caller's int buffer, each refusing entries of other types.
  int ReadInt(const int* path, ENTRY_POINT* point, int32_t* value);
  int ReadInts(const int* path, ENTRY_POINT* point, std::vector<int32_t>* values);
  int ReadIntList(const int* path, ENTRY_POINT* point, int* buffer, unsigned int capacity,
                  unsigned int* count);
  int ReadBytes(const int* path, ENTRY_POINT* point, unsigned int* type, std::vector<uint8_t>* bytes,
                unsigned int* count);
  // A value of count elements of type cannot be larger than the file.
  int CheckSize(unsigned int type, unsigned int count) const;
  int ItemRead(const int* set_path_head, int set, int tag, unsigned int* type, unsigned int* count,
               void* buffer, unsigned int capacity);

  CTdffData m_doc;
  unsigned int m_country = 0xFFFFFFFFu;
  int32_t m_cachePm = -1;
  int32_t m_cacheHt = 0;
  int32_t m_cacheMc = 0;
  int32_t m_cacheIr = 0;
  ENTRY_POINT m_pmPoint{};
  ENTRY_POINT m_htPoint{};
  ENTRY_POINT m_mcPoint{};
  ENTRY_POINT m_irPoint{};
  std::vector<ENTRY_POINT_ITEM> m_pidPoints;
  std::vector<ENTRY_POINT_ITEM> m_customPoints;
  uint64_t m_imageSize = 0;
};

// True for the 4-byte integer types that integer lists may use.
inline bool PmiIsIntType(unsigned int type) { return type == TDFF_TYPE_SINT32 || type == TDFF_TYPE_UINT32; }
