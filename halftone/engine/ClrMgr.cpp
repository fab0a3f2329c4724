/*
 * Turns an output type, a dot kind and a black code into a filled CgrClrMgr and answers queries on
 * it. Code lists written as strings are parsed at compile time into fixed-size rows keyed by type.
 * Creation picks one source of rows, the special (Sp) table first, then the built-in or the extra
 * tables, and one of two fill routines copies the rows into the manager. A fill that fails part
 * way leaves no manager behind, because the creator frees the block. The queries only read the
 * manager, so they need no order among themselves.
 */
#include "halftone/engine/ClrMgr.h"

#include <array>
#include <cstddef>

#include "halftone/engine/ExtraTables.h"

namespace zr::hte {

namespace {

// One value with three uses: it ends a table, it is the answer for a bad index or a code that is
// not found, and as a black code it tells CopyList to leave code 0 alone.
constexpr uint32_t kEndRow = 0xFFFFFFFFu;
// 34 is 0x22, so it has bits in the 0xF0 range and passes IsSpecialDotKind.
constexpr uint32_t kSpecialDotKind = 34;

// The tables are written as code lists ("1 2 3 0") and laid out as rows at
// compile time, so that the source reads like the tables it stands for.
struct TypeRow {
  int32_t type;
  const char* output;
  // Can be shorter than the output list: type 25 has seven output colours but five LUT colours, so
  // the two counts must not be swapped.
  const char* lut;
};

// Types need not be consecutive: 21 to 23 and 32 have no row, so their lookups give null. A type
// should appear once, because Find stops at the first match.
constexpr TypeRow kTypeRows[] = {
    {0, "0", "0"},
    {1, "1 2 3 0", "1 2 3 0"},
    {2, "1 2 3", "1 2 3"},
    {3, "1 2 3 0 4 5", "1 4 2 5 3 0"},
    {4, "1 2 3 0 4 5 6", "1 4 2 5 3 0 6"},
    {5, "1 2 3 0", "1 2 3 0"},
    {6, "1 2 3 0 4 5 7", "1 4 2 5 3 0 7"},
    {7, "1 2 3 0 8 9 10", "1 8 2 9 3 0 10"},
    {8, "1 2 3 0 8 9", "1 8 2 9 3 0"},
    {9, "1 2 3 0 4 5 7 11", "1 4 2 5 3 0 7 11"},
    {10, "1 2 3 12 8 9 10 13", "1 8 2 9 3 12 10 13"},
    {11, "1 2 3 0", "1 2 3 0"},
    {12, "1 2 3 0 8 14 10", "1 8 2 14 3 0 10"},
    {13, "1 2 3 0 8 14", "1 8 2 14 3 0"},
    {14, "1 2 3 12 8 14 10 13", "1 8 2 14 3 12 10 13"},
    {15, "1 2 3 0 4 5 14 15", "1 4 2 5 3 0 14 15"},
    {16, "1 2 3 0 4 5 7 11 14 15", "1 4 2 5 3 0 7 11 14 15"},
    {17, "1 2 3 0 15 14 10", "1 15 2 14 3 0 10"},
    {18, "1 2 3 12 13", "1 2 3 12 13"},
    {19, "1 2 3 12 15 14 10 13", "1 15 2 14 3 12 10 13"},
    {20, "1 2 3 0 4 5 14 15 16", "1 4 2 5 3 0 14 15 16"},
    {24, "1 2 3 0 17", "1 2 3 0 17"},
    {25, "1 2 3 0 4 5 17", "1 2 3 0 17"},
    {26, "1 2 3 0 18", "1 2 3 0"},
    {27, "1 2 3 0 8 14 9 10", "1 8 2 14 3 0 9 10"},
    {28, "1 2 3 12 4 5 13", "1 2 3 12 13"},
    {29, "1 2 3 0 4 5 14 7", "1 4 2 5 3 0 14 7"},
    {30, "1 2 3 0 4 5 14 7 19", "1 4 2 5 3 0 14 7 19"},
    {31, "1 2 3 0 4 5 14 7 16 19", "1 4 2 5 3 0 14 7 16 19"},
    {33, "1 2 3 0 15 14 10 16", "1 15 2 14 3 0 10 16"},
    {34, "1 2 3 0 16", "1 2 3 0 16"},
    {35, "1 2 3 0 16 10", "1 2 3 0 16 10"},
    {36, "1 2 3 0 16 20 10", "1 2 3 0 16 20 10"},
    {37, "1 2 3 12 4 5 7 13", "1 4 2 5 3 12 7 13"},
    {38, "1 2 3 12 4 5 7 11 14 15 9 13", "1 4 2 5 3 12 7 11 14 15 9 13"},
    {39, "1 2 3 0 4 5 7 16", "1 4 2 5 3 0 7 16"},
    {40, "1 2 3 12 4 5 7 11 13", "1 4 2 5 3 12 7 11 13"},
    {41, "1 2 3 12 4 5 14 15 9 13", "1 4 2 5 3 12 14 15 9 13"},
    {42, "1 2 3 12 4 5 7 21 11 13", "1 4 2 5 3 12 7 21 11 13"},
    {43, "1 2 3 0 8 7", "1 8 2 7 3 0"},
    {44, "1 2 3 0 8 7", "1 8 2 7 3 0"},
    {45, "1 2 3 0 8 14 9 7", "1 8 2 14 3 0 9 7"},
    {46, "1 2 3 0 14 15", "1 14 2 15 3 0"},
    {47, "1 2 3 0 8 15 16", "1 8 2 15 3 0 16"},
    {48, "1 2 3 0 4 5 7 14 8 16", "1 4 2 5 3 0 7 14 8 16"},
    {49, "1 2 3 0 4 5 22", "1 4 2 5 3 0 22"},
    {50, "1 2 3 0 4 5 7 11 14 15 9 23", "1 4 2 5 3 0 7 11 14 15 9 23"},
    {51, "1 2 3 12 4 5 7 11 9 13 23", "1 4 2 5 3 12 7 11 9 13 23"},
    {52, "1 2 3 12 21 13", "1 2 3 12 21 13"},
    {53, "1 2 3 0 24 25", "1 2 3 0 24 25"},
    {54, "1 2 3 12 7 13", "1 2 3 12 7 13"},
    {55, "1 2 3 12 7 13", "1 2 3 12 7 13"},
    {56, "1 2 3 0 4 5 7 8 16 10", "1 4 2 5 3 0 7 8 16 10"},
    {57, "1 2 3 0 14 16", "1 2 3 0 14 16"},
    {58, "1 2 3 0 4 5 7 21 11 8", "1 4 2 5 3 0 7 21 11 8"},
    {59, "1 2 3 0 4 5 7 8 16 10 26", "1 4 2 5 3 0 7 8 16 10 26"},
    {60, "1 2 3 0 16 10 26", "1 2 3 0 16 10 26"},
    {61, "1 2 3 0 14 15 16 10 22 27", "1 2 3 0 14 15 16 10 22 27"},
    {62, "1 2 3 0 4 5 7 10 22 27", "1 4 2 5 3 0 7 10 22 27"},
};

// Rows of the special output, halftone and dot tables (the dot rows are
// keyed by the special dot kind).
struct SpecialRow {
  int32_t type;
  const char* output;
  // 257 and 258 are 0x101 and 0x102: the codes of inks 1 and 2 with kCgrV6UpperBit set.
  const char* halftone;
  // One mask per base output colour, not per halftone plane: type 11 has four base colours and so
  // four masks, though it has six planes.
  const char* dots;
};

constexpr SpecialRow kSpecialRows[] = {
    {11, "1 2 3 0 4 5", "1 2 3 0 257 258", "5 5 3 3"},
    {44, "1 2 3 0 4 5 8 7", "1 2 3 0 257 258 8 7", "5 5 3 3 3 3"},
    {55, "1 2 3 12 4 5 7 13", "1 2 3 12 257 258 7 13", "5 5 3 3 3 3"},
};

using Row = std::array<uint32_t, kCgrRowWords>;
using DotRow = std::array<uint32_t, kCgrDotRowWords>;

// Writes the codes of a list into `out` from index `first` on; returns the
// count. Lists longer than the slots are a table mistake and stop the build.
constexpr uint32_t ParseCodes(const char* s, uint32_t* out, size_t first) {
  uint32_t n = 0;
  while (*s != '\0') {
    while (*s == ' ') ++s;
    // Without this test, trailing spaces would add a code 0, which is a valid colour code.
    if (*s == '\0') break;
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<uint32_t>(*s++ - '0');
    if (n >= kCgrSlots) throw "too many codes in a colour-table row";
    out[first + n++] = v;
  }
  return n;
}

constexpr Row MakeRow(int32_t type, const char* codes) {
  Row r{};
  r[0] = static_cast<uint32_t>(type);
  r[1] = ParseCodes(codes, r.data(), 2);
  return r;
}

// The extra row N holds only the end key, on which Find stops. `pick` chooses which string of the
// source row supplies the codes.
template <size_t N, class Src, class Pick>
constexpr std::array<Row, N + 1> MakeTable(const Src (&src)[N], Pick pick) {
  std::array<Row, N + 1> t{};
  for (size_t i = 0; i < N; ++i) t[i] = MakeRow(src[i].type, pick(src[i]));
  t[N][0] = kEndRow;
  return t;
}

constexpr auto kBaseOutput = MakeTable(kTypeRows, [](const TypeRow& r) { return r.output; });
constexpr auto kLut = MakeTable(kTypeRows, [](const TypeRow& r) { return r.lut; });
constexpr auto kSpecialOutput = MakeTable(kSpecialRows, [](const SpecialRow& r) { return r.output; });
constexpr auto kSpecialHalftone = MakeTable(kSpecialRows, [](const SpecialRow& r) { return r.halftone; });

// The dot kind is a second key here, so the count moves to index 2 and the masks start at index 3.
// A mask such as 5 (binary 101) cannot come from PlainMask, which gives runs of low bits.
constexpr auto kSpecialDot = [] {
  std::array<DotRow, std::size(kSpecialRows) + 1> t{};
  for (size_t i = 0; i < std::size(kSpecialRows); ++i) {
    t[i][0] = static_cast<uint32_t>(kSpecialRows[i].type);
    t[i][1] = kSpecialDotKind;
    t[i][2] = ParseCodes(kSpecialRows[i].dots, t[i].data(), 3);
  }
  t.back()[0] = kEndRow;
  return t;
}();

// Special (Sp) rows: output type 1000 + n has the n colours 1 to n.
constexpr auto kLutSp = [] {
  // Nine rows for n = 8 to 16 and the end row. Type 1010 sits at index 2 with the count 10 and the
  // codes 1 to 10.
  std::array<Row, 10> t{};
  for (uint32_t n = 8; n <= 16; ++n) {
    Row& r = t[n - 8];
    r[0] = 1000 + n;
    r[1] = n;
    for (uint32_t k = 0; k < n; ++k) r[2 + k] = k + 1;
  }
  t.back()[0] = kEndRow;
  return t;
}();

template <class Table>
const uint32_t* Find(const Table& table, int32_t type) {
  for (const auto& r : table) {
    // Tested before the key, so a type of -1, which casts to the end key, gives null and not the
    // end row.
    if (r[0] == kEndRow) break;
    if (r[0] == static_cast<uint32_t>(type)) return r.data() + 1;
  }
  return nullptr;
}

// One set of rows: the built-in tables or the build's extra tables.
struct TableSet {
  const uint32_t* (*base)(int32_t);
  const uint32_t* (*lut)(int32_t);
  const uint32_t* (*specialOutput)(int32_t);
  const uint32_t* (*specialHalftone)(int32_t);
  const uint32_t* (*specialDot)(int32_t, uint32_t);
};

constexpr TableSet kBuiltIn{Cgr_GetBaseOutputTable, Cgr_GetLutTable, Cgr_GetSpecialOutputTable,
                            Cgr_GetSpecialHalftoneTable, Cgr_GetSpecialDotTable};

template <class B>
const TableSet& ExtraSet() {
  using X = ExtraOutputTables<B>;
  // The lambdas capture nothing, so each converts to the plain function pointer that TableSet
  // holds. They adapt the signed type to the unsigned parameter of the extra tables.
  static const TableSet set{
      [](int32_t t) { return X::BaseOutput(static_cast<uint32_t>(t)); },
      [](int32_t t) { return X::Lut(static_cast<uint32_t>(t)); },
      [](int32_t t) { return X::SpecialOutput(static_cast<uint32_t>(t)); },
      [](int32_t t) { return X::SpecialHalftone(static_cast<uint32_t>(t)); },
      [](int32_t t, uint32_t kind) { return X::SpecialDot(static_cast<uint32_t>(t), kind); },
  };
  return set;
}

// A row fits when its count is within the build's limit.
template <class B>
bool Fits(const uint32_t* row) {
  // A failed lookup and an overlong row thus take the same exit in the fill routines. The copies
  // have no bound of their own, so kMaxColors must not exceed kCgrSlots.
  return row != nullptr && row[0] <= static_cast<uint32_t>(B::kMaxColors);
}

// The low four bits give the number of mask bits: kind 2 gives 3, kind 4 gives 15, and kind 0
// gives an empty mask.
uint32_t PlainMask(uint32_t dotKind) { return (1u << (dotKind & 15)) - 1; }
bool IsSpecialDotKind(uint32_t dotKind) { return (dotKind & 0xF0) != 0; }

void CopyCodes(const uint32_t* row, int32_t* count, uint32_t* out) {
  *count = static_cast<int32_t>(row[0]);
  for (uint32_t i = 0; i < row[0]; ++i) out[i] = row[1 + i];
}

void CopyList(const uint32_t* row, int32_t* count, int32_t* out, uint32_t blackCode) {
  *count = static_cast<int32_t>(row[0]);
  for (uint32_t i = 0; i < row[0]; ++i) {
    const uint32_t code = row[1 + i];
    // With black code 12, the base row 1 2 3 0 of type 1 becomes 1 2 3 12. Black code 0 changes
    // nothing.
    out[i] = static_cast<int32_t>(code == 0 && blackCode != kEndRow ? blackCode : code);
  }
}

template <class B>
bool FillFromSp(CgrClrMgr* m, const uint32_t* row, uint32_t dotKind, uint32_t blackCode) {
  // These rows hold codes from 1 up and no dot masks, so a black code or kind 34 has nothing to
  // apply to. Another kind with high bits is not refused; PlainMask reduces it to its low four
  // bits.
  if (blackCode != 0 || dotKind == kSpecialDotKind || !Fits<B>(row)) return false;
  CopyCodes(row, &m->output_num, m->output);
  CopyCodes(row, &m->lut_num, m->lut);
  CopyList(row, &m->real_output_num, m->real_output, kEndRow);
  CopyList(row, &m->halftone_num, m->halftone, kEndRow);
  for (int32_t i = 0; i < m->output_num; ++i) {
    m->dot_mask[i] = PlainMask(dotKind);
    m->dth_off_order[i] = i;
  }
  m->io_format = 2;
  return true;
}

template <class B>
bool FillFromTables(CgrClrMgr* m, const TableSet& set, int32_t type, uint32_t dotKind, uint32_t blackCode) {
  const uint32_t* base = set.base(type);
  if (!Fits<B>(base)) return false;
  CopyCodes(base, &m->output_num, m->output);
  // The base count sizes dot_mask and dth_off_order; the real output and halftone lists may be
  // longer.
  const uint32_t n = base[0];

  if (IsSpecialDotKind(dotKind)) {
    const uint32_t* dots = set.specialDot(type, dotKind);
    // Masks belong to base colours by position, so the counts must agree. A special kind on a type
    // without a dot row ends here as well.
    if (dots == nullptr || dots[0] != n) return false;
    for (uint32_t i = 0; i < n; ++i) m->dot_mask[i] = dots[1 + i];
  } else {
    for (uint32_t i = 0; i < n; ++i) m->dot_mask[i] = PlainMask(dotKind);
  }

  // With four or more inks the first three take offsets 1 to 3 and the
  // fourth (black) offset 0.
  for (uint32_t i = 0; i < n; ++i) {
    // Six inks get 1 2 3 0 4 5 and three inks get 0 1 2. No offset occurs twice, which lets
    // Cgr_GetOutputColorOrderByDthOff invert the list.
    m->dth_off_order[i] = static_cast<int32_t>(n >= 4 && i < 4 ? (i + 1) % 4 : i);
  }

  const uint32_t* real = set.specialOutput(type);
  // A type with a special output row (11, 44 and 55 in the built-in set) is refused for a plain
  // dot kind; it does not fall back to its base row.
  if (real != nullptr && !IsSpecialDotKind(dotKind)) return false;
  if (real == nullptr) real = base;
  if (!Fits<B>(real)) return false;
  CopyList(real, &m->real_output_num, m->real_output, blackCode);

  const uint32_t* lut = set.lut(type);
  if (!Fits<B>(lut)) return false;
  CopyCodes(lut, &m->lut_num, m->lut);

  const uint32_t* halftone = set.specialHalftone(type);
  if (halftone == nullptr) halftone = base;
  if (!Fits<B>(halftone)) return false;
  // The black code is not applied here. Halftone codes keep their 0, so
  // Cgr_GetOutputColorOrderByHalftoneIndex can still find that ink in the base output list.
  CopyList(halftone, &m->halftone_num, m->halftone, kEndRow);
  m->io_format = 1;
  return true;
}

bool ValidIndex(const CgrClrMgr* m, int32_t i, int32_t count) { return m != nullptr && i >= 0 && i < count; }

template <class T, class Match>
uint32_t IndexOf(const T* list, int32_t count, Match match) {
  for (int32_t i = 0; i < count; ++i) {
    if (match(list[i])) return static_cast<uint32_t>(i);
  }
  return kEndRow;
}

}  // namespace

const uint32_t* Cgr_GetBaseOutputTable(int32_t t) { return Find(kBaseOutput, t); }
const uint32_t* Cgr_GetLutTable(int32_t t) { return Find(kLut, t); }
const uint32_t* Cgr_GetSpecialOutputTable(int32_t t) { return Find(kSpecialOutput, t); }
const uint32_t* Cgr_GetSpecialHalftoneTable(int32_t t) { return Find(kSpecialHalftone, t); }
const uint32_t* Cgr_GetLutTableSp(int32_t t) { return Find(kLutSp, t); }

const uint32_t* Cgr_GetSpecialDotTable(int32_t t, uint32_t dotKind) {
  for (const auto& r : kSpecialDot) {
    if (r[0] == kEndRow) break;
    if (r[0] == static_cast<uint32_t>(t) && r[1] == dotKind) return r.data() + 2;
  }
  return nullptr;
}

template <class B>
uint32_t Cgr_CheckExtraOutputTypeTable() {
  return ExtraOutputTables<B>::Check();
}

template <class B>
CgrClrMgr* Cgr_CreateClrMgr(int32_t outputType, uint32_t dotKind, uint32_t blackCode, MgrMemMgr* mem) {
  if (mem == nullptr) return nullptr;
  // Looked up first, so types 1008 to 1016 do not depend on the extra-table flag. `set` stays null
  // for them and is dereferenced only when `sp` is null.
  const uint32_t* sp = Cgr_GetLutTableSp(outputType);
  const TableSet* set = nullptr;
  if (sp == nullptr) {
    const uint32_t extra = Cgr_CheckExtraOutputTypeTable<B>();
    if (extra == 0) {
      set = &kBuiltIn;
    } else if (extra == 1) {
      set = &ExtraSet<B>();
    } else {
      return nullptr;
    }
  }
  auto* m = static_cast<CgrClrMgr*>(Mgr_AllocMem(mem, sizeof(CgrClrMgr)));
  if (m == nullptr) return nullptr;
  // The fill routines write just the slots below each count, so the -1 has to be laid down before
  // they run.
  for (int i = 0; i < kCgrSlots; ++i) m->dth_off_order[i] = m->real_output[i] = m->halftone[i] = -1;
  const bool ok = sp != nullptr ? FillFromSp<B>(m, sp, dotKind, blackCode)
                                : FillFromTables<B>(m, *set, outputType, dotKind, blackCode);
  if (!ok) {
    Mgr_FreeMem(mem, m);
    return nullptr;
  }
  return m;
}

template <class B>
uint32_t Cgr_DeleteClrMgr(CgrClrMgr* mgr, MgrMemMgr* mem) {
  if (mgr == nullptr) return B::Detail(32, 1);
  return Mgr_FreeMem(mem, mgr);
}

uint32_t Cgr_GetOutputColorNum(const CgrClrMgr* m) { return m == nullptr ? 0 : static_cast<uint32_t>(m->output_num); }
uint32_t Cgr_GetOutputColorCode(const CgrClrMgr* m, int32_t i) {
  // The count has its own null test because arguments are evaluated before ValidIndex can look at
  // m. The array is read only after the index has passed; the other index queries follow the same
  // pattern.
  return ValidIndex(m, i, m ? m->output_num : 0) ? m->output[i] : kEndRow;
}
uint32_t Cgr_GetOutputColorOrder(const CgrClrMgr* m, uint32_t code) {
  if (m == nullptr) return kEndRow;
  // Dropping the higher bits lets a second-plane code find its ink: 0x101 matches output code 1.
  return IndexOf(m->output, m->output_num, [code](uint32_t c) { return (c & 0xFF) == (code & 0xFF); });
}
uint32_t Cgr_GetOutputDotNum(const CgrClrMgr* m, int32_t i) {
  return ValidIndex(m, i, m ? m->output_num : 0) ? m->dot_mask[i] : kEndRow;
}
uint32_t Cgr_GetOutputDthOffOrder(const CgrClrMgr* m, int32_t i) {
  return ValidIndex(m, i, m ? m->output_num : 0) ? static_cast<uint32_t>(m->dth_off_order[i]) : kEndRow;
}
uint32_t Cgr_GetOutputColorOrderByDthOff(const CgrClrMgr* m, int32_t order) {
  if (m == nullptr || order < 0) return kEndRow;
  // The search stops at output_num, before the -1 fill. With four or more inks from the ordinary
  // tables, order 0 gives index 3.
  return IndexOf(m->dth_off_order, m->output_num, [order](int32_t o) { return o == order; });
}
uint32_t Cgr_GetLutColorNum(const CgrClrMgr* m) { return m == nullptr ? 0 : static_cast<uint32_t>(m->lut_num); }
uint32_t Cgr_GetLutColorCode(const CgrClrMgr* m, int32_t i) {
  return ValidIndex(m, i, m ? m->lut_num : 0) ? m->lut[i] : kEndRow;
}
uint32_t Cgr_GetLutColorOrder(const CgrClrMgr* m, uint32_t code) {
  if (m == nullptr) return kEndRow;
  return IndexOf(m->lut, m->lut_num, [code](uint32_t c) { return (c & 0xFF) == (code & 0xFF); });
}
uint32_t Cgr_GetRealOutputColorNum(const CgrClrMgr* m) {
  return m == nullptr ? 0 : static_cast<uint32_t>(m->real_output_num);
}
uint32_t Cgr_GetRealOutputColorCode(const CgrClrMgr* m, int32_t i) {
  return ValidIndex(m, i, m ? m->real_output_num : 0) ? static_cast<uint32_t>(m->real_output[i]) : kEndRow;
}
uint32_t Cgr_GetHalftoneColorNum(const CgrClrMgr* m) {
  return m == nullptr ? 0 : static_cast<uint32_t>(m->halftone_num);
}
uint32_t Cgr_GetHalftoneColorCode(const CgrClrMgr* m, int32_t i) {
  return ValidIndex(m, i, m ? m->halftone_num : 0) ? static_cast<uint32_t>(m->halftone[i]) : kEndRow;
}
uint32_t Cgr_GetHalftoneColorOrder(const CgrClrMgr* m, uint32_t code) {
  if (m == nullptr) return kEndRow;
  // 1 and 257 are different planes of one list, so all bits count: for type 11 they are at indexes
  // 0 and 4.
  return IndexOf(m->halftone, m->halftone_num, [code](int32_t c) { return static_cast<uint32_t>(c) == code; });
}
uint32_t Cgr_IsV6UpperColor(const CgrClrMgr* m, uint32_t code) {
  // Membership comes first, so a code that has the bit but is not in the list gives 0xFFFFFFFF.
  // The result has three values and must not be used as a plain boolean.
  if (Cgr_GetHalftoneColorOrder(m, code) == kEndRow) return kEndRow;
  return (code & kCgrV6UpperBit) != 0 ? 1 : 0;
}
uint32_t Cgr_GetOutputColorOrderByHalftoneIndex(const CgrClrMgr* m, int32_t i) {
  const uint32_t code = Cgr_GetHalftoneColorCode(m, i);
  // For type 11, plane 4 has code 257, whose low byte 1 leads to output index 0, the same as plane
  // 0. The kEndRow test must precede the mask, which would turn that value into 255.
  return code == kEndRow ? kEndRow : Cgr_GetOutputColorOrder(m, code & 0xFF);
}
uint32_t Cgr_GetColorIOFormat(const CgrClrMgr* m) { return m == nullptr ? 0 : static_cast<uint32_t>(m->io_format); }

// The template bodies live in this source file, so a build type without an instantiation here
// fails at link time.
template uint32_t Cgr_CheckExtraOutputTypeTable<CprBuild>();
template uint32_t Cgr_CheckExtraOutputTypeTable<Q8Build>();
template CgrClrMgr* Cgr_CreateClrMgr<CprBuild>(int32_t, uint32_t, uint32_t, MgrMemMgr*);
template CgrClrMgr* Cgr_CreateClrMgr<Q8Build>(int32_t, uint32_t, uint32_t, MgrMemMgr*);
template uint32_t Cgr_DeleteClrMgr<CprBuild>(CgrClrMgr*, MgrMemMgr*);
template uint32_t Cgr_DeleteClrMgr<Q8Build>(CgrClrMgr*, MgrMemMgr*);

}  // namespace zr::hte
