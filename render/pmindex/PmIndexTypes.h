// Records and tags of the print-mode index: the file that lists a printer
// model's print modes, the item sets they share, the convert tables and the
// definitions of every internal parameter.
//
// Layout of a file (all tags signed 32-bit, paths without the closing -1):
//   {0x40000001}                 signature "PMID" (main) or "ZRMI" (add-media)
//   {0x40000003}                 model code; both indexes of a model agree
//   {0x40000004}                 country mask of the file (optional)
//   {0x40000007, 0x40001001, pm} the items of print mode pm
//   {0x40000007, 0x40001002, ht} halftone item sets; 0x40001003 ink-reduction
//                                sets; 0x40001004 media sets
//   {0x40000008, i, info}        convert table i: conditions 0x400032BC,
//                                targets 0x400032BD
//   {0x4000000a, 0x400011f4, id} parameter definitions
//   {0x4000000a, 0x400011f5, pm, id} custom-parameter definitions of pm
#pragma once
#include <cstdint>
#include <vector>

#include "tdff/container/DataFileDirectory.h"
#include "tdff/container/TdffTypes.h"

namespace pmi {
// Root.
constexpr int kSignature = 0x40000001;
constexpr int kVersion = 0x40000002;
constexpr int kModelCode = 0x40000003;
constexpr int kCountry = 0x40000004;
constexpr int kFileDate1 = 0x40000005;
constexpr int kFileDate2 = 0x40000006;
constexpr int kPrintModeArea = 0x40000007;
constexpr int kConvertTables = 0x40000008;
constexpr int kComment = 0x40000009;
constexpr int kParamInfo = 0x4000000a;
// Print-mode area.
constexpr int kPrintModes = 0x40001001;
constexpr int kHtSets = 0x40001002;
constexpr int kIrSets = 0x40001003;
constexpr int kMcSets = 0x40001004;
constexpr int kPublicItems = 0x4000100a;
constexpr int kAllItems = 0x4000100b;
constexpr int kAddMediaItems = 0x4000100c;
// Items of a print mode with fixed meanings.
constexpr int kBasePrintMode = 0x40003001;
constexpr int kCountryMask = 0x40003002;
constexpr int kPmDate1 = 0x40003050;
constexpr int kPmDate2 = 0x40003051;
constexpr int kHtIndex = 0x40003064;
constexpr int kIrIndex = 0x40003065;
constexpr int kMcIndex = 0x40003066;
constexpr int kIntentItem = 0x622;
// Convert tables.
constexpr int kConditions = 0x400032BC;
constexpr int kTargets = 0x400032BD;
// Parameter information.
constexpr int kParams = 0x400011f4;
constexpr int kCustomParams = 0x400011f5;
constexpr int kDefKind = 0x40003258;
constexpr int kDefAccess = 0x40003259;
constexpr int kDefCheckKind = 0x4000325a;
constexpr int kDefRanges = 0x4000325b;
constexpr int kDefAllowed = 0x4000325c;
constexpr int kDefDefault = 0x4000325d;
constexpr int kDefName = 0x4000325e;
constexpr int kDefCountCheckKind = 0x4000325f;
constexpr int kDefCountRanges = 0x40003260;
constexpr int kDefEmptyAllowed = 0x40003261;
constexpr int kDefPublicId = 0x40003262;

// Public identifier of a definition that names none: the store falls back on
// its table of old identifiers.
constexpr int32_t kOldPublicId = -9999;
// Print modes above this number live in the add-media index.
constexpr int kMainPmLimit = 99999999;
// Longest parameter name the definitions carry (without its zero).
constexpr unsigned kMaxNameLength = 128;
}  // namespace pmi

// File kinds known by their signature.
enum PMI_FILE_KIND { PMI_KIND_MAIN = 0, PMI_KIND_ADD_MEDIA = 1, PMI_KIND_HALFTONE = 2, PMI_KIND_YRSP = 3,
                     PMI_KIND_MICROWEAVE = 4 };

struct RANGE_INFO {
  int32_t min;
  int32_t max;
};

// One parameter definition. The pointers lead into a data area that follows
// the record (single reads) or all records (enumerations): ranges, allowed
// values, count ranges, name, default bytes.
struct PARAMID_INFO {
  uint32_t id;
  int32_t public_id;
  int32_t type;
  int32_t access;
  int32_t check_kind;
  RANGE_INFO* ranges;
  uint32_t range_count;
  int32_t* allowed;
  uint32_t allowed_count;
  int32_t count_check_kind;
  RANGE_INFO* count_ranges;
  uint32_t count_range_count;
  int32_t empty_allowed;
  char* name;
  uint32_t default_count;
  uint8_t* default_value;
  // Bytes at default_value: lets a reader of the record check that the
  // default holds default_count elements of the parameter's kind.
  uint32_t default_bytes;
};

struct CUSTOM_PARAMID_INFO {
  uint32_t id;
  int32_t has_check;
  int32_t check_kind;
  RANGE_INFO* ranges;
  uint32_t range_count;
  int32_t* allowed;
  uint32_t allowed_count;
  int32_t has_count_check;
  int32_t count_check_kind;
  RANGE_INFO* count_ranges;
  uint32_t count_range_count;
  int32_t empty_allowed;
  int32_t has_default;
  uint32_t default_count;
  uint8_t* default_value;
  uint32_t default_bytes;  // as in PARAMID_INFO
};

struct CONVERT_ELEMENT {
  int32_t id;
  std::vector<int32_t> values;
};

struct CONVERTTABLE_INFO {
  std::vector<CONVERT_ELEMENT> conditions;
  std::vector<CONVERT_ELEMENT> targets;
};

struct ENTRY_POINT_ITEM {
  int32_t key;
  int32_t key2;
  ENTRY_POINT point;
};

// Catalogue of the tags that print-mode index and resource files use, with
// their type and count (count 0: any count). Ends with a row of tag -1.
struct PM_TAG_INFO {
  int32_t tag;
  uint32_t type;
  uint32_t count;
};
extern const PM_TAG_INFO g_stTagInfoTable[];
