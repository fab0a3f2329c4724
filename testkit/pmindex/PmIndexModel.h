// Describes a printer model's print-mode index and writes it as the plug-in
// reads it: parameter definitions (kind, host access, checks, default, name,
// public identifier), print modes with their halftone, ink-reduction and
// media item sets and country masks, convert tables, custom parameters and
// the model code. Definitions go through the index's own definition writers,
// everything else through the container's editor.
//
//   auto model = zr::testkit::SampleModel();          // a ready printer model
//   model.Param(1299).Allowed({0, 1});                  // adjust for a test
//   std::vector<unsigned char> image = zr::testkit::BuildPmIndex(model);
//
// SampleModel() and SampleAddMedia() are the project's reference model: the
// suites of later components and the sample resources use them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/pmindex/PmIndexTypes.h"

namespace zr::testkit {

// A typed value of the index: integers (SINT32 or UINT32), text or bytes.
struct PmValue {
  unsigned int type = TDFF_TYPE_SINT32;
  std::vector<int32_t> ints;
  std::string text;
  std::vector<uint8_t> bytes;

  static PmValue Ints(std::vector<int32_t> v) { return {TDFF_TYPE_SINT32, std::move(v), {}, {}}; }
  static PmValue U32s(std::vector<int32_t> v) { return {TDFF_TYPE_UINT32, std::move(v), {}, {}}; }
  static PmValue Text(std::string s) { return {TDFF_TYPE_STR, {}, std::move(s), {}}; }
  static PmValue Bytes(std::vector<uint8_t> b) { return {TDFF_TYPE_UINT8, {}, {}, std::move(b)}; }
  static PmValue None() { return {TDFF_TYPE_SINT32, {}, {}, {}}; }
  // Element count as the index stores it (text: with its zero; text "" of a
  // default means no default).
  unsigned int Count() const;
  const void* Data() const;
};
using PmItems = std::vector<std::pair<int, PmValue>>;

// One parameter definition.
struct ParamDef {
  PARAM_ID id = 0;
  int32_t kind = 1;  // 2 bool, 1 int, -1 int array, -3 bytes, -4 string
  int32_t access = 0;
  std::string name;
  int32_t public_id = -1;    // pmi::kOldPublicId leaves the entry out
  int32_t check_kind = 0;    // 1 ranges, 2 allowed values, 3 existing file
  std::vector<RANGE_INFO> ranges;
  std::vector<int32_t> allowed;
  bool write_count_check = true;  // false leaves the three count-check entries out
  int32_t count_check_kind = 0;
  std::vector<RANGE_INFO> count_ranges;
  int32_t empty_allowed = 0;
  PmValue def;

  ParamDef& Access(int32_t a) { access = a; return *this; }
  ParamDef& Public(int32_t p) { public_id = p; return *this; }
  ParamDef& Ranges(std::vector<RANGE_INFO> r) { check_kind = 1; ranges = std::move(r); return *this; }
  ParamDef& Allowed(std::vector<int32_t> a) { check_kind = 2; allowed = std::move(a); return *this; }
  ParamDef& FileCheck() { check_kind = 3; return *this; }
  ParamDef& Counts(std::vector<RANGE_INFO> r, bool empty_ok) {
    count_check_kind = 1;
    count_ranges = std::move(r);
    empty_allowed = empty_ok ? 1 : 0;
    return *this;
  }
  ParamDef& NoCountCheck() { write_count_check = false; return *this; }
  ParamDef& Default(PmValue v) { def = std::move(v); return *this; }
};

ParamDef BoolParam(PARAM_ID id, std::string name, bool def);
ParamDef IntParam(PARAM_ID id, std::string name, int32_t def);
ParamDef IntArrayParam(PARAM_ID id, std::string name, std::vector<int32_t> def = {});
ParamDef BytesParam(PARAM_ID id, std::string name, std::vector<uint8_t> def = {});
ParamDef StringParam(PARAM_ID id, std::string name, std::string def = "");

struct PrintModeDef {
  int pm = 0;
  int ht = 0, ir = 0, mc = 0;      // item-set numbers, 0 for none
  bool write_set_numbers = true;   // false leaves the three entries out
  std::optional<uint32_t> country;  // country mask of the print mode
  std::optional<int> base;          // add-media index: base print mode
  PmItems items;
};

struct ItemSetDef {
  int number = 0;
  PmItems items;
};

// Unit-number table of an ink-reduction set for a value a: {threshold, unit}
// pairs, tagged 1, 2, ... in order.
struct UnitTableDef {
  int a = 0;
  std::vector<std::pair<uint32_t, int32_t>> entries;
};
struct IrSetDef {
  int number = 0;
  std::vector<UnitTableDef> units;
};

struct ConvertInfoDef {
  int tag = 0;
  std::vector<std::pair<int, std::vector<int32_t>>> conditions;
  std::vector<std::pair<int, std::vector<int32_t>>> targets;
};
using ConvertTableDef = std::vector<ConvertInfoDef>;

struct CheckDef {
  int32_t kind = 0;
  std::vector<RANGE_INFO> ranges;
  std::vector<int32_t> allowed;
};
struct CountCheckDef {
  int32_t kind = 1;
  std::vector<RANGE_INFO> ranges;
  int32_t empty_allowed = 0;
};
struct CustomParamDef {
  int pm = 0;
  PARAM_ID id = 0;
  std::optional<CheckDef> check;
  std::optional<CountCheckDef> count_check;
  std::optional<PmValue> def;
};

struct PmIndexModel {
  std::string signature = "PMID";
  uint32_t model_code = 0;
  std::optional<uint32_t> country;
  std::vector<uint16_t> version = {1, 0};
  VALUEDATE date1{{2026, 1, 1, 0, 0, 0}};
  VALUEDATE date2{{2026, 1, 1, 0, 0, 0}};
  std::string comment;
  std::vector<int32_t> public_items;
  std::vector<int32_t> all_items;
  std::vector<int32_t> add_media_items;
  std::vector<ParamDef> params;
  std::vector<PrintModeDef> print_modes;
  std::vector<ItemSetDef> ht_sets;
  std::vector<IrSetDef> ir_sets;
  std::vector<ItemSetDef> mc_sets;
  std::vector<ConvertTableDef> convert_tables;
  std::vector<CustomParamDef> customs;
  // Further blocks of raw bytes by path (e.g. engine resources a halftone
  // resource file carries beside its index).
  std::vector<std::pair<std::vector<int>, std::vector<uint8_t>>> raw_blocks;

  // The definition or print mode with that number; throws when absent.
  ParamDef& Param(PARAM_ID id);
  PrintModeDef& PrintMode(int pm);
  void RemoveParam(PARAM_ID id);
};

// The file image (little-endian unless asked otherwise). Throws
// std::runtime_error naming the step that failed.
std::vector<unsigned char> BuildPmIndex(const PmIndexModel& model, unsigned short endian = TDFF_ENDIAN_LITTLE);
void WritePmIndexFile(const PmIndexModel& model, const std::string& path,
                      unsigned short endian = TDFF_ENDIAN_LITTLE);

// A paper-size convert table: for each {paper id, width, height} (sizes in
// 1/360 inch) the targets 784 and 785 under a condition on 783; a last info
// with condition -1 catches every other paper id.
ConvertTableDef PaperSizeTable(const std::vector<std::vector<int32_t>>& sizes, int32_t fallback_x,
                                int32_t fallback_y);

// The reference printer model (main index, signature "PMID") and its
// add-media index (signature "ZRMI", print modes 100000001 and 100000002).
PmIndexModel SampleModel();
PmIndexModel SampleAddMedia();

// Facts of the reference model that tests rely on.
namespace sample {
constexpr uint32_t kModelCode = 0x00510009;
constexpr int kPmFast = 1;       // 720x720, four inks, halftone set 1, media set 1, country 0x1
constexpr int kPmQuality = 2;    // 1440x720, six inks, halftone set 2, media set 2, country 0x2
constexpr int kPmPlain = 3;      // 720x720, no ink-reduction or media set, every country
constexpr int kAddMediaPm1 = 100000001;  // base kPmFast, own media type
constexpr int kAddMediaPm2 = 100000002;  // base kPmQuality, own intents
}  // namespace sample

}  // namespace zr::testkit
