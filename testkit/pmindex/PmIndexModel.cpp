/*
 * Turns a print-mode index model held in memory into the bytes of a TDFF document, and optionally
 * into a file. BuildPmIndex walks the model and sends each part through one Writer, which owns the
 * document and adds the path terminator. Parameter definitions are filled into info records for
 * the index class, while most other entries are set directly by path. The finished document is
 * saved twice, first to learn its size and then into a buffer of that size. Failures on the way
 * are thrown as runtime errors, so a caller gets a complete image or none.
 */
#include "testkit/pmindex/PmIndexModel.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "render/pmindex/PmIndexTdff.h"

namespace zr::testkit {
namespace {
// Ends each path array given to the document. Writer appends it in Set and Delete, so the paths
// passed to Writer must not contain it.
constexpr int E = TDFF_PATH_END;

void Check(int rc, const std::string& what) {
  if (rc != 0) throw std::runtime_error("print-mode index: " + what + " failed, code " + std::to_string(rc));
}

// Storage type of a default value by parameter kind: -3 is a byte list and -4 a string, while
// scalars and int arrays are both stored as 32-bit ints.
unsigned int DefaultType(int32_t kind) {
  if (kind == -3) return TDFF_TYPE_UINT8;
  if (kind == -4) return TDFF_TYPE_STR;
  return TDFF_TYPE_SINT32;
}

class Writer {
 public:
  Writer() { Check(index_.Create(), "creating the document"); }

  // Takes the path by value because the terminator is added to it. With count 0 the data pointer
  // is replaced by a static zero, since an empty vector may return null from data().
  void Set(std::vector<int> path, unsigned int type, unsigned int count, const void* data, const std::string& what) {
    static const int32_t kNone = 0;
    path.push_back(E);
    Check(index_.GetDocument().SetValue(path.data(), type, count, count != 0 ? data : &kNone), what);
  }
  void Value(const std::vector<int>& path, const PmValue& v, const std::string& what) {
    Set(path, v.type, v.Count(), v.Data(), what);
  }
  void Ints(const std::vector<int>& path, unsigned int type, const std::vector<int32_t>& v, const std::string& what) {
    Set(path, type, static_cast<unsigned int>(v.size()), v.data(), what);
  }
  void Dir(std::vector<int> path) {
    // Writing and removing a marker makes the directory exist even when empty.
    std::vector<int> marker = path;
    // This tag is reserved for the marker: a real entry with the same tag in that directory would
    // be overwritten or removed here.
    marker.push_back(0x7FFFFFFF);
    const int32_t zero = 0;
    Set(marker, TDFF_TYPE_SINT32, 1, &zero, "making a directory");
    Delete(marker);
  }
  void Delete(std::vector<int> path) {
    path.push_back(E);
    CDataFileDirectoryEdit* edit = index_.GetDocument().GetEditor();
    if (edit == nullptr) throw std::runtime_error("print-mode index: no editor");
    Check(edit->DeleteDirectoryEntry(path.data()), "removing an entry");
  }
  CPmIndexTdff& Index() { return index_; }

 private:
  CPmIndexTdff index_;
};

// Fills a record whose pointers refer straight into p, with no copies, so p must stay alive and
// unchanged during the call. The const_casts are there because the record's pointer fields are not
// const.
void WriteParam(Writer& w, const ParamDef& p) {
  PARAMID_INFO info{};
  info.id = static_cast<uint32_t>(p.id);
  info.public_id = p.public_id;
  info.type = p.kind;
  info.access = p.access;
  info.check_kind = p.check_kind;
  info.ranges = const_cast<RANGE_INFO*>(p.ranges.data());
  info.range_count = static_cast<uint32_t>(p.ranges.size());
  info.allowed = const_cast<int32_t*>(p.allowed.data());
  info.allowed_count = static_cast<uint32_t>(p.allowed.size());
  info.count_check_kind = p.count_check_kind;
  info.count_ranges = const_cast<RANGE_INFO*>(p.count_ranges.data());
  info.count_range_count = static_cast<uint32_t>(p.count_ranges.size());
  info.empty_allowed = p.empty_allowed;
  info.name = const_cast<char*>(p.name.c_str());
  info.default_count = p.def.Count();
  info.default_value = static_cast<uint8_t*>(const_cast<void*>(p.def.Data()));
  // A text entry always holds at least its zero, so "no default" of a string
  // is written as an empty byte list.
  const unsigned int default_type = p.kind == -4 && p.def.Count() == 0 ? TDFF_TYPE_UINT8 : DefaultType(p.kind);
  Check(w.Index().SetParamIDInfo(p.id, &info, 1, default_type), "definition of " + p.name);
  const std::vector<int> head = {pmi::kParamInfo, pmi::kParams, p.id};
  auto at = [&](int tag) {
    std::vector<int> path = head;
    path.push_back(tag);
    return path;
  };
  // The record call above takes the count-check fields in any case, so a definition that should
  // lack them is made by deleting the three entries afterwards. Deleting must stay after
  // SetParamIDInfo.
  if (!p.write_count_check) {
    for (int tag : {pmi::kDefCountCheckKind, pmi::kDefCountRanges, pmi::kDefEmptyAllowed}) w.Delete(at(tag));
  }
  // This public id stands for a definition without a public-id entry, so the entry is taken out
  // again.
  if (p.public_id == pmi::kOldPublicId) w.Delete(at(pmi::kDefPublicId));
}

// Each optional part sets its has_ flag only when the model holds it; the other flags stay zero
// from the initialisation of info.
void WriteCustom(Writer& w, const CustomParamDef& c) {
  CUSTOM_PARAMID_INFO info{};
  info.id = static_cast<uint32_t>(c.id);
  if (c.check) {
    info.has_check = 1;
    info.check_kind = c.check->kind;
    info.ranges = const_cast<RANGE_INFO*>(c.check->ranges.data());
    info.range_count = static_cast<uint32_t>(c.check->ranges.size());
    info.allowed = const_cast<int32_t*>(c.check->allowed.data());
    info.allowed_count = static_cast<uint32_t>(c.check->allowed.size());
  }
  if (c.count_check) {
    info.has_count_check = 1;
    info.count_check_kind = c.count_check->kind;
    info.count_ranges = const_cast<RANGE_INFO*>(c.count_check->ranges.data());
    info.count_range_count = static_cast<uint32_t>(c.count_check->ranges.size());
    info.empty_allowed = c.count_check->empty_allowed;
  }
  unsigned int default_type = TDFF_TYPE_SINT32;
  if (c.def) {
    info.has_default = 1;
    info.default_count = c.def->Count();
    info.default_value = static_cast<uint8_t*>(const_cast<void*>(c.def->Data()));
    // A custom definition carries no kind, so the type comes from the default value itself.
    default_type = c.def->type;
  }
  Check(w.Index().SetCustomParamIDInfo(c.pm, c.id, &info, 1, default_type), "custom definition");
  // With no part given, the directory is made explicitly, so that the identifier still appears
  // under its print mode.
  if (!c.check && !c.count_check && !c.def) {
    w.Dir({pmi::kParamInfo, pmi::kCustomParams, c.pm, c.id});
  }
}

void WriteItems(Writer& w, const std::vector<int>& head, const PmItems& items) {
  for (const auto& [tag, value] : items) {
    std::vector<int> path = head;
    path.push_back(tag);
    w.Value(path, value, "item " + std::to_string(tag));
  }
}
}  // namespace

// Counts elements in the unit of the type: text includes its closing zero, so "abc" gives 4, but
// an empty text gives 0 and is thus treated as no value.
unsigned int PmValue::Count() const {
  if (type == TDFF_TYPE_STR) return text.empty() ? 0u : static_cast<unsigned int>(text.size() + 1);
  if (TdffTypeSize(type) == 1) return static_cast<unsigned int>(bytes.size());
  return static_cast<unsigned int>(ints.size());
}

// Must choose the member by the same tests as Count, or a count would be paired with the wrong
// buffer.
const void* PmValue::Data() const {
  if (type == TDFF_TYPE_STR) return text.c_str();
  if (TdffTypeSize(type) == 1) return bytes.data();
  return ints.data();
}

// Also the base of the other builders below, which call it for the identifier and name and then
// overwrite the kind and default.
ParamDef BoolParam(PARAM_ID id, std::string name, bool def) {
  ParamDef p;
  p.id = id;
  p.kind = 2;
  p.name = std::move(name);
  p.def = PmValue::Ints({def ? 1 : 0});
  return p;
}

ParamDef IntParam(PARAM_ID id, std::string name, int32_t def) {
  ParamDef p = BoolParam(id, std::move(name), false);
  p.kind = 1;
  p.def = PmValue::Ints({def});
  return p;
}

ParamDef IntArrayParam(PARAM_ID id, std::string name, std::vector<int32_t> def) {
  ParamDef p = BoolParam(id, std::move(name), false);
  p.kind = -1;
  p.def = PmValue::Ints(std::move(def));
  // Lets the list have no elements, which the default passed in may already make use of. The byte
  // and string builders do the same.
  p.empty_allowed = 1;
  return p;
}

ParamDef BytesParam(PARAM_ID id, std::string name, std::vector<uint8_t> def) {
  ParamDef p = BoolParam(id, std::move(name), false);
  p.kind = -3;
  p.def = PmValue::Bytes(std::move(def));
  p.empty_allowed = 1;
  return p;
}

ParamDef StringParam(PARAM_ID id, std::string name, std::string def) {
  ParamDef p = BoolParam(id, std::move(name), false);
  p.kind = -4;
  p.def = PmValue::Text(std::move(def));
  p.empty_allowed = 1;
  return p;
}

// Returns a reference into the params vector for editing in place. Adding or removing parameters
// can invalidate it, so fetch it again afterwards. The first match wins if an identifier occurs
// twice.
ParamDef& PmIndexModel::Param(PARAM_ID id) {
  for (ParamDef& p : params)
    if (p.id == id) return p;
  throw std::runtime_error("no parameter " + std::to_string(id) + " in the model");
}

PrintModeDef& PmIndexModel::PrintMode(int pm) {
  for (PrintModeDef& p : print_modes)
    if (p.pm == pm) return p;
  throw std::runtime_error("no print mode " + std::to_string(pm) + " in the model");
}

// Removes every definition with this identifier and does nothing if there is none, unlike Param,
// which throws.
void PmIndexModel::RemoveParam(PARAM_ID id) {
  std::erase_if(params, [id](const ParamDef& p) { return p.id == id; });
}

std::vector<unsigned char> BuildPmIndex(const PmIndexModel& m, unsigned short endian) {
  Writer w;
  w.Value({pmi::kSignature}, PmValue::Text(m.signature), "signature");
  w.Set({pmi::kVersion}, TDFF_TYPE_UINT16, static_cast<unsigned int>(m.version.size()), m.version.data(), "version");
  // Ints takes int32_t values, so unsigned ones are cast. The 32 bits stay the same, and the entry
  // type marks them as unsigned.
  w.Ints({pmi::kModelCode}, TDFF_TYPE_UINT32, {static_cast<int32_t>(m.model_code)}, "model code");
  if (m.country) w.Ints({pmi::kCountry}, TDFF_TYPE_UINT32, {static_cast<int32_t>(*m.country)}, "country");
  w.Set({pmi::kFileDate1}, TDFF_TYPE_DATE, 1, &m.date1, "date");
  w.Set({pmi::kFileDate2}, TDFF_TYPE_DATE, 1, &m.date2, "date");
  if (!m.comment.empty()) w.Value({pmi::kComment}, PmValue::Text(m.comment), "comment");

  // Made up front so that the directory exists even for a model without print modes.
  w.Dir({pmi::kPrintModeArea, pmi::kPrintModes});
  for (const PrintModeDef& p : m.print_modes) {
    const std::vector<int> head = {pmi::kPrintModeArea, pmi::kPrintModes, p.pm};
    w.Dir(head);
    auto at = [&](int tag) {
      std::vector<int> path = head;
      path.push_back(tag);
      return path;
    };
    if (p.base) w.Ints(at(pmi::kBasePrintMode), TDFF_TYPE_SINT32, {*p.base}, "base print mode");
    if (p.country) w.Ints(at(pmi::kCountryMask), TDFF_TYPE_UINT32, {static_cast<int32_t>(*p.country)}, "country mask");
    // When this is off, the three set references are left out altogether rather than written as
    // zeros.
    if (p.write_set_numbers) {
      w.Ints(at(pmi::kHtIndex), TDFF_TYPE_SINT32, {p.ht}, "halftone set");
      w.Ints(at(pmi::kIrIndex), TDFF_TYPE_SINT32, {p.ir}, "ink-reduction set");
      w.Ints(at(pmi::kMcIndex), TDFF_TYPE_SINT32, {p.mc}, "media set");
    }
    w.Set(at(pmi::kPmDate1), TDFF_TYPE_DATE, 1, &m.date1, "date");
    // Items go into the same directory as the tags above, so an item with one of those tags
    // addresses the same entry.
    WriteItems(w, head, p.items);
  }
  for (const ItemSetDef& s : m.ht_sets) {
    w.Dir({pmi::kPrintModeArea, pmi::kHtSets, s.number});
    WriteItems(w, {pmi::kPrintModeArea, pmi::kHtSets, s.number}, s.items);
  }
  for (const ItemSetDef& s : m.mc_sets) {
    w.Dir({pmi::kPrintModeArea, pmi::kMcSets, s.number});
    WriteItems(w, {pmi::kPrintModeArea, pmi::kMcSets, s.number}, s.items);
  }
  for (const IrSetDef& s : m.ir_sets) {
    w.Dir({pmi::kPrintModeArea, pmi::kIrSets, s.number});
    for (const UnitTableDef& u : s.units) {
      // Entries are numbered from 1, each holding one pair: the first entry {5, 7} of unit table a
      // goes to path a, 1 as the two values 5 and 7. A table without entries writes nothing, as no
      // directory is made for it.
      for (size_t i = 0; i < u.entries.size(); ++i) {
        const std::vector<int32_t> pair = {static_cast<int32_t>(u.entries[i].first), u.entries[i].second};
        w.Ints({pmi::kPrintModeArea, pmi::kIrSets, s.number, u.a, static_cast<int>(i + 1)}, TDFF_TYPE_UINT32, pair,
               "unit table");
      }
    }
  }
  w.Ints({pmi::kPrintModeArea, pmi::kPublicItems}, TDFF_TYPE_SINT32, m.public_items, "public items");
  w.Ints({pmi::kPrintModeArea, pmi::kAllItems}, TDFF_TYPE_SINT32, m.all_items, "print-mode items");
  w.Ints({pmi::kPrintModeArea, pmi::kAddMediaItems}, TDFF_TYPE_SINT32, m.add_media_items, "media items");

  w.Dir({pmi::kConvertTables});
  for (size_t t = 0; t < m.convert_tables.size(); ++t) {
    // A table's number is its position in the model, from 0, so inserting or removing one
    // renumbers those after it.
    const int table = static_cast<int>(t);
    w.Dir({pmi::kConvertTables, table});
    for (const ConvertInfoDef& info : m.convert_tables[t]) {
      for (auto [sub, list] : {std::pair{pmi::kConditions, &info.conditions}, std::pair{pmi::kTargets, &info.targets}}) {
        // Both subdirectories are made even when their lists are empty, so each convert rule has
        // the same shape.
        w.Dir({pmi::kConvertTables, table, info.tag, sub});
        for (const auto& [id, values] : *list)
          w.Ints({pmi::kConvertTables, table, info.tag, sub, id}, TDFF_TYPE_SINT32, values, "convert element");
      }
    }
  }

  w.Dir({pmi::kParamInfo, pmi::kParams});
  for (const ParamDef& p : m.params) WriteParam(w, p);
  for (const CustomParamDef& c : m.customs) WriteCustom(w, c);
  for (const auto& [path, bytes] : m.raw_blocks) {
    // The parent directories are made first, as a raw block may lie at a path nothing else has
    // written. A path of one element sits at the top level and has no parent to make.
    if (path.size() > 1) w.Dir(std::vector<int>(path.begin(), path.end() - 1));
    w.Set(path, TDFF_TYPE_UNDEFINE, static_cast<unsigned int>(bytes.size()), bytes.data(), "raw block");
  }

  unsigned int size = 0;
  CPmIndexTdff& index = w.Index();
  // The null buffer makes this a sizing call, for which the insufficient-buffer code is the
  // expected answer. Any other nonzero code is an error.
  const int rc = index.Save(nullptr, 0, &size, endian);
  if (rc != static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) Check(rc, "sizing the image");
  std::vector<unsigned char> image(size);
  unsigned int written = 0;
  Check(index.Save(image.data(), size, &written, endian), "writing the image");
  // Trims the image to the length reported by the second call, in case it is less than the size
  // asked for.
  image.resize(written);
  return image;
}

void WritePmIndexFile(const PmIndexModel& model, const std::string& path, unsigned short endian) {
  // Built before the file is opened, because opening with "wb" empties an existing file; a model
  // that fails to build leaves that file as it was.
  const std::vector<unsigned char> image = BuildPmIndex(model, endian);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  const size_t n = std::fwrite(image.data(), 1, image.size(), f);
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered data may reach the disk only then.
  const bool ok = std::fclose(f) == 0 && n == image.size();
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// Makes one rule per paper size, with the id as condition on 783 and width and height as targets
// 784 and 785. For the sizes {{5, 100, 200}}, rule 0 maps 783 = 5 to 784 = 100 and 785 = 200, and
// rule 1 holds the fallback.
ConvertTableDef PaperSizeTable(const std::vector<std::vector<int32_t>>& sizes, int32_t fallback_x,
                                int32_t fallback_y) {
  ConvertTableDef table;
  int tag = 0;
  for (const auto& s : sizes) {
    if (s.size() != 3) throw std::runtime_error("paper size needs {id, width, height}");
    table.push_back({tag++, {{783, {s[0]}}}, {{784, {s[1]}}, {785, {s[2]}}}});
  }
  // The fallback has the condition value -1 and comes last, its tag equal to the number of sizes.
  // With no sizes it is the only rule, with tag 0.
  table.push_back({tag, {{783, {-1}}}, {{784, {fallback_x}}, {785, {fallback_y}}}});
  return table;
}

}  // namespace zr::testkit
