#include "cmm/profile/IccTagReaders.h"

#include <cstring>

namespace {

struct Notes {
  uint32_t* count;
  uint32_t* slots;
  void Add(uint32_t code) const {
    if (count != nullptr && *count < kIccMaxNotes) slots[(*count)++] = code;
  }
};

// One reader call: the raw tag and, in the fill pass, the body to write.
struct Ctx {
  const PVKPS_Header* header;
  const uint8_t* raw;
  uint32_t size;
  uint8_t* out;  // null in the sizing pass
  Notes notes;

  bool Has(uint64_t offset, uint64_t bytes) const { return offset + bytes <= size; }
  uint16_t R16(uint64_t at) const { return static_cast<uint16_t>((raw[at] << 8) | raw[at + 1]); }
  uint32_t R32(uint64_t at) const {
    return (uint32_t{raw[at]} << 24) | (uint32_t{raw[at + 1]} << 16) | (uint32_t{raw[at + 2]} << 8) | raw[at + 3];
  }
  void W8(uint64_t at, uint8_t v) const { out[at] = v; }
  void W16(uint64_t at, uint16_t v) const { std::memcpy(out + at, &v, 2); }
  void W32(uint64_t at, uint32_t v) const { std::memcpy(out + at, &v, 4); }
  void W64(uint64_t at, uint64_t v) const { std::memcpy(out + at, &v, 8); }
  void Ptr(uint64_t at, uint64_t target) const {
    const uint64_t address = reinterpret_cast<uintptr_t>(out + target);
    std::memcpy(out + at, &address, 8);
  }
  void Copy(uint64_t at, uint64_t from, uint64_t n) const {
    if (n > 0) std::memcpy(out + at, raw + from, n);
  }
  // A fixed number as {integer, fraction} halves in host order.
  void Fixed(uint64_t at, uint64_t from) const {
    W16(at, R16(from));
    W16(at + 2, R16(from + 2));
  }
  // Signature and reserved bytes as stored.
  void Head() const { Copy(0, 0, 8); }
};

constexpr int64_t kRefused = -1;

uint64_t Up4(uint64_t v) { return (v + 3) / 4 * 4; }

// ---------------------------------------------------------------- curves

int64_t CurvSize(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t n = c.R32(8);
  if (!c.Has(12, 2 * n)) return kRefused;
  return 12 + 2 * (n > 1 ? n : 1) + 2;
}

int64_t ReadCurv(const Ctx& c) {
  const int64_t size = CurvSize(c);
  if (size < 0 || c.out == nullptr) return size;
  const uint32_t n = c.R32(8);
  c.Head();
  c.W32(8, n);
  for (uint32_t i = 0; i < n; ++i) c.W16(12 + 2 * uint64_t{i}, c.R16(12 + 2 * uint64_t{i}));
  if (n == 1 && c.R16(12) >= 0x0301) c.notes.Add(4);
  return size;
}

// Parameters of each function type; -1 above type 4.
int32_t ParaCount(uint32_t type) {
  static const int32_t kCount[5] = {1, 3, 4, 5, 7};
  return type <= 4 ? kCount[type] : -1;
}

int64_t ParaSize(const Ctx& c, bool nested) {
  if (!c.Has(0, 12)) return kRefused;
  const uint32_t type = c.R16(8);
  int64_t n = ParaCount(type);
  if (n < 0) {
    // Without a stored size of its own it cannot be placed in a nested set.
    if (nested) return kRefused;
    n = (int64_t{c.size} - 12) / 4;
  }
  if (!c.Has(12, 4 * static_cast<uint64_t>(n))) return kRefused;
  return 20 + 4 * n;
}

int64_t ReadParaImpl(const Ctx& c, bool nested) {
  const int64_t size = ParaSize(c, nested);
  if (size < 0 || c.out == nullptr) return size;
  const int64_t n = (size - 20) / 4;
  c.Head();
  c.W32(8, c.R16(8));
  c.W16(12, c.R16(10));
  for (int64_t i = 0; i < n; ++i) c.Fixed(16 + 4 * static_cast<uint64_t>(i), 12 + 4 * static_cast<uint64_t>(i));
  if (n == 1 && c.R16(12) >= 3) c.notes.Add(4);
  return size;
}

int64_t ReadPara(const Ctx& c) { return ReadParaImpl(c, false); }

// Stored size of a nested curve; -1 when it is neither type or does not fit.
int64_t StoredCurveSize(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  if (std::memcmp(c.raw, "curv", 4) == 0) {
    const uint64_t stored = 12 + 2 * uint64_t{c.R32(8)};
    return stored <= c.size ? static_cast<int64_t>(stored) : kRefused;
  }
  if (std::memcmp(c.raw, "para", 4) == 0) {
    const int32_t n = ParaCount(c.R16(8));
    if (n < 0 || !c.Has(12, 4 * static_cast<uint64_t>(n))) return kRefused;
    return 12 + 4 * n;
  }
  return kRefused;
}

int64_t ReadLutCurve(const Ctx& c) {
  if (c.Has(0, 4) && std::memcmp(c.raw, "curv", 4) == 0) return ReadCurv(c);
  if (c.Has(0, 4) && std::memcmp(c.raw, "para", 4) == 0) return ReadParaImpl(c, true);
  return kRefused;
}

// ---------------------------------------------------------------- numbers

int64_t ReadXYZ(const Ctx& c) {
  if (!c.Has(0, 8)) return kRefused;
  const uint64_t n = (c.size - 8) / 12;
  const int64_t size = static_cast<int64_t>(24 + 12 * n);
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  for (uint64_t i = 0; i < 3 * n; ++i) c.Fixed(12 + 4 * i, 8 + 4 * i);
  return size;
}

int64_t ReadFixedArray(const Ctx& c) {
  if (!c.Has(0, 8)) return kRefused;
  const uint64_t n = (c.size - 8) / 4;
  const int64_t size = static_cast<int64_t>(4 * n + 16);
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  for (uint64_t i = 0; i < n; ++i) c.Fixed(12 + 4 * i, 8 + 4 * i);
  return size;
}

int64_t ReadSig(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  if (c.out != nullptr) {
    c.Head();
    c.Copy(8, 8, 4);
  }
  return 12;
}

int64_t ReadText(const Ctx& c) {
  if (!c.Has(0, 8)) return kRefused;
  if (c.out != nullptr) {
    c.Head();
    c.W32(8, c.size - 8);
    c.Copy(12, 8, c.size - 8);
  }
  return int64_t{c.size} + 8;
}

int64_t ReadData(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  if (c.out != nullptr) {
    c.Head();
    c.W32(8, c.R32(8));
    c.W32(12, c.size - 12);
    c.Copy(16, 12, c.size - 12);
  }
  return int64_t{c.size} + 8;
}

int64_t ReadDtim(const Ctx& c) {
  if (!c.Has(0, 20)) return kRefused;
  if (c.out != nullptr) {
    c.Head();
    for (int i = 0; i < 6; ++i) c.W16(8 + 2 * static_cast<uint64_t>(i), c.R16(8 + 2 * static_cast<uint64_t>(i)));
  }
  return 20;
}

int64_t ReadView(const Ctx& c) {
  if (!c.Has(0, 36)) return kRefused;
  if (c.out != nullptr) {
    c.Head();
    for (uint64_t i = 0; i < 6; ++i) c.Fixed(8 + 4 * i, 8 + 4 * i);
    c.Copy(32, 32, 4);
  }
  return 36;
}

int64_t ReadMeas(const Ctx& c) {
  if (!c.Has(0, 36)) return kRefused;
  if (c.out != nullptr) {
    c.Head();
    c.W32(8, c.R32(8));
    for (uint64_t i = 0; i < 3; ++i) c.Fixed(12 + 4 * i, 12 + 4 * i);
    c.W32(24, c.R32(24));
    c.Fixed(28, 28);
    c.W32(32, c.R32(32));
  }
  return 36;
}

template <int Width>
int64_t ReadUInts(const Ctx& c) {
  if (!c.Has(0, 8)) return kRefused;
  const uint64_t n = (c.size - 8) / Width;
  const uint64_t at = Width == 8 ? 16 : 12;
  const int64_t size = Width == 1   ? int64_t{c.size} + 8
                       : Width == 2 ? (int64_t{c.size} + 8) / 2 * 2
                                    : static_cast<int64_t>(at + Width * n + (Width == 8 ? 8 : 4));
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t from = 8 + Width * i;
    if constexpr (Width == 1) {
      c.W8(at + i, c.raw[from]);
    } else if constexpr (Width == 2) {
      c.W16(at + 2 * i, c.R16(from));
    } else if constexpr (Width == 4) {
      c.W32(at + 4 * i, c.R32(from));
    } else {
      c.W64(at + 8 * i, (uint64_t{c.R32(from)} << 32) | c.R32(from + 4));
    }
  }
  return size;
}

int64_t ReadGrdi(const Ctx& c) {
  if (!c.Has(0, 14)) return kRefused;
  const uint64_t n = c.R16(12);
  if (!c.Has(14, 2 * n)) return kRefused;
  const int64_t size = static_cast<int64_t>(2 * n + 32);
  if (c.out == nullptr) return size;
  c.Head();
  c.W16(8, c.R16(8));
  c.W16(10, c.R16(10));
  c.W16(12, static_cast<uint16_t>(n));
  c.Ptr(16, 24);
  for (uint64_t i = 0; i < n; ++i) c.W16(24 + 2 * i, c.R16(14 + 2 * i));
  return size;
}

int64_t ReadEbbp(const Ctx& c) {
  if (!c.Has(0, 104)) return kRefused;
  if (c.out != nullptr) {
    c.Head();
    for (uint64_t i = 0; i < 24; ++i) c.Fixed(8 + 4 * i, 8 + 4 * i);
  }
  return 104;
}

// ---------------------------------------------------------------- LUTs

// grid^inputs in 64 bits; 0 when it passes 32 bits.
uint64_t GridPower(uint64_t grid, uint32_t inputs) {
  uint64_t v = 1;
  for (uint32_t i = 0; i < inputs; ++i) {
    v *= grid;
    if (v > 0xFFFFFFFFull) return 0;
  }
  return v;
}

template <int Bytes>
int64_t ReadLutN(const Ctx& c) {
  constexpr uint64_t kTables = Bytes == 2 ? 52 : 48;
  constexpr uint64_t kData = Bytes == 2 ? 88 : 80;
  if (!c.Has(0, kTables)) return kRefused;
  const uint32_t in = c.raw[8], out = c.raw[9], grid = c.raw[10];
  if (in == 0 || out == 0 || grid < 2) return kRefused;
  const uint64_t entries_in = Bytes == 2 ? c.R16(48) : 256;
  const uint64_t entries_out = Bytes == 2 ? c.R16(50) : 256;
  const uint64_t points = GridPower(grid, in);
  if (points == 0 || entries_in < 2 || entries_out < 2) return kRefused;
  const uint64_t n_in = in * entries_in, n_clut = out * points, n_out = out * entries_out;
  const uint64_t values = n_in + n_clut + n_out;
  if (!c.Has(kTables, Bytes * values) || Bytes * values + kData > 0x7FFFFFFFull) return kRefused;
  const int64_t size = static_cast<int64_t>(kData + Bytes * values);
  if (c.out == nullptr) return size;
  c.Head();
  c.W8(8, static_cast<uint8_t>(in));
  c.W8(9, static_cast<uint8_t>(out));
  c.W8(10, static_cast<uint8_t>(grid));
  c.W8(11, c.raw[11]);
  for (uint64_t i = 0; i < 9; ++i) c.Fixed(12 + 4 * i, 12 + 4 * i);
  uint64_t pointers = 48;
  if constexpr (Bytes == 2) {
    c.W16(48, static_cast<uint16_t>(entries_in));
    c.W16(50, static_cast<uint16_t>(entries_out));
    pointers = 56;
  }
  const uint64_t in_at = kData, clut_at = in_at + Bytes * n_in, out_at = clut_at + Bytes * n_clut;
  c.Ptr(pointers, in_at);
  c.Ptr(pointers + 8, clut_at);
  c.Ptr(pointers + 16, out_at);
  auto value = [&](uint64_t index) -> uint16_t {
    const uint64_t from = kTables + Bytes * index;
    return Bytes == 2 ? c.R16(from) : c.raw[from];
  };
  auto put = [&](uint64_t at, uint16_t v) {
    if constexpr (Bytes == 2) {
      c.W16(at, v);
    } else {
      c.W8(at, static_cast<uint8_t>(v));
    }
  };
  // Curves are stored channel after channel and kept entry-major.
  for (uint64_t ch = 0; ch < in; ++ch) {
    for (uint64_t e = 0; e < entries_in; ++e) put(in_at + Bytes * (e * in + ch), value(ch * entries_in + e));
  }
  for (uint64_t i = 0; i < n_clut; ++i) put(clut_at + Bytes * i, value(n_in + i));
  for (uint64_t ch = 0; ch < out; ++ch) {
    for (uint64_t e = 0; e < entries_out; ++e) {
      put(out_at + Bytes * (e * out + ch), value(n_in + n_clut + ch * entries_out + e));
    }
  }
  return size;
}

// A sub-view of the tag from `offset` to its end.
Ctx Sub(const Ctx& c, uint64_t offset, uint8_t* out) {
  Ctx s = c;
  s.raw = c.raw + offset;
  s.size = static_cast<uint32_t>(c.size - offset);
  s.out = out;
  return s;
}

// One curve set of an mAB/mBA tag: count curves from `offset`; the decoded
// pointer array and curves are written at `at` (fill pass). The decoded size
// of the set (pointers and curves), or -1.
int64_t CurveSet(const Ctx& c, uint64_t offset, uint32_t count, uint64_t at) {
  uint64_t stored = offset;
  uint64_t decoded = 8 * uint64_t{count};
  for (uint32_t i = 0; i < count; ++i) {
    if (stored >= c.size) return kRefused;
    const Ctx view = Sub(c, stored, nullptr);
    const int64_t stored_size = StoredCurveSize(view);
    const int64_t size = stored_size < 0 ? kRefused : ReadLutCurve(view);
    if (size < 0) return kRefused;
    decoded = Up4(decoded);
    if (c.out != nullptr) {
      c.Ptr(at + 8 * uint64_t{i}, at + decoded);
      ReadLutCurve(Sub(c, stored, c.out + at + decoded));
    }
    decoded += static_cast<uint64_t>(size);
    stored += Up4(static_cast<uint64_t>(stored_size));
  }
  return static_cast<int64_t>(decoded);
}

int64_t ClutSize(const Ctx& c, uint64_t offset, uint32_t inputs, uint32_t outputs) {
  if (!c.Has(offset, 20) || inputs > 16) return kRefused;
  uint64_t points = 1;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t g = c.raw[offset + i];
    if (i >= inputs && g != 0) return kRefused;
    points *= g == 0 ? 1 : g;
    if (points > 0xFFFFFFFFull) return kRefused;
  }
  const uint8_t precision = c.raw[offset + 16];
  if (precision != 1 && precision != 2) return kRefused;
  const uint64_t bytes = points * outputs * precision;
  if (bytes > 0x7FFFFFFFull || !c.Has(offset + 20, bytes)) return kRefused;
  return static_cast<int64_t>(21 + bytes);
}

void ReadClut(const Ctx& c, uint64_t offset, uint64_t at, int64_t size) {
  c.Copy(at, offset, 16);
  const uint8_t precision = c.raw[offset + 16];
  c.W8(at + 16, precision);
  c.W8(at + 17, c.raw[offset + 17]);
  c.W8(at + 18, c.raw[offset + 19]);
  const uint64_t bytes = static_cast<uint64_t>(size) - 21;
  if (precision == 2) {
    for (uint64_t i = 0; i < bytes / 2; ++i) c.W16(at + 19 + 2 * i, c.R16(offset + 20 + 2 * i));
  } else {
    c.Copy(at + 19, offset + 20, bytes);
  }
}

// mAB (a_to_b true) and mBA: five elements placed in the record's order.
int64_t ReadLutAB(const Ctx& c, bool a_to_b) {
  if (!c.Has(0, 32)) return kRefused;
  const uint32_t in = c.raw[8], out = c.raw[9];
  if (in == 0 || out == 0 || in > 15 || out > 15) return kRefused;
  const uint64_t off_b = c.R32(12), off_matrix = c.R32(16), off_m = c.R32(20), off_clut = c.R32(24),
                 off_a = c.R32(28);
  // Curve counts: A on the input side of mAB, on the output side of mBA.
  const uint32_t n_a = a_to_b ? in : out, n_m = a_to_b ? out : in, n_b = a_to_b ? out : in;
  const uint32_t clut_in = in, clut_out = out;
  struct Element {
    uint64_t offset;
    int kind;  // 0 curves, 1 matrix, 2 clut
    uint32_t count;
  };
  // Data order of the record.
  const Element order_ab[5] = {{off_a, 0, n_a}, {off_matrix, 1, 0}, {off_m, 0, n_m}, {off_clut, 2, 0}, {off_b, 0, n_b}};
  const Element order_ba[5] = {{off_b, 0, n_b}, {off_matrix, 1, 0}, {off_m, 0, n_m}, {off_clut, 2, 0}, {off_a, 0, n_a}};
  const Element* order = a_to_b ? order_ab : order_ba;
  uint64_t at = 80;
  int64_t sizes[5] = {};
  uint64_t places[5] = {};
  int elements = 0;
  uint64_t curves_total = 0, matrix = 0, clut_total = 0;
  for (int e = 0; e < 5; ++e) {
    const Element& el = order[e];
    if (el.offset == 0) continue;
    if (el.offset >= c.size) return kRefused;
    at = Up4(at);
    places[e] = at;
    int64_t size = kRefused;
    if (el.kind == 0) {
      Ctx sizing = c;
      sizing.out = nullptr;
      size = CurveSet(sizing, el.offset, el.count, at);
      if (size >= 0) {
        curves_total += static_cast<uint64_t>(size) - 8 * uint64_t{el.count};
        elements += static_cast<int>(el.count);
      }
    } else if (el.kind == 1) {
      size = c.Has(el.offset, 48) ? 48 : kRefused;
      matrix = 48;
      ++elements;
    } else {
      size = ClutSize(c, el.offset, clut_in, clut_out);
      if (size >= 0) clut_total = static_cast<uint64_t>(size);
      ++elements;
    }
    if (size < 0) return kRefused;
    sizes[e] = size;
    at += static_cast<uint64_t>(size);
  }
  const uint64_t total = 80 + curves_total + matrix + clut_total + 8 * (a_to_b ? in + 2 * uint64_t{out} : out + 2 * uint64_t{in}) +
                         4 * static_cast<uint64_t>(elements);
  if (total < at || total > 0x7FFFFFFFull) return kRefused;
  if (c.out == nullptr) return static_cast<int64_t>(total);
  c.Head();
  c.W8(8, static_cast<uint8_t>(in));
  c.W8(9, static_cast<uint8_t>(out));
  c.W16(10, c.R16(10));
  c.W32(12, static_cast<uint32_t>(off_b));
  c.W32(16, static_cast<uint32_t>(off_matrix));
  c.W32(20, static_cast<uint32_t>(off_m));
  c.W32(24, static_cast<uint32_t>(off_clut));
  c.W32(28, static_cast<uint32_t>(off_a));
  // Pointer slots: mAB A, CLUT, M, matrix, B; mBA A, matrix, M, CLUT, B.
  const int slot_of_ab[5] = {0, 3, 2, 1, 4};  // element e (data order) -> pointer slot
  const int slot_of_ba[5] = {4, 1, 2, 3, 0};
  const int* slot_of = a_to_b ? slot_of_ab : slot_of_ba;
  for (int e = 0; e < 5; ++e) {
    const Element& el = order[e];
    if (el.offset == 0) continue;
    c.Ptr(32 + 8 * static_cast<uint64_t>(slot_of[e]), places[e]);
    if (el.kind == 0) {
      CurveSet(c, el.offset, el.count, places[e]);
    } else if (el.kind == 1) {
      for (uint64_t i = 0; i < 12; ++i) c.Fixed(places[e] + 4 * i, el.offset + 4 * i);
    } else {
      ReadClut(c, el.offset, places[e], sizes[e]);
    }
  }
  return static_cast<int64_t>(total);
}

int64_t ReadMAB(const Ctx& c) { return ReadLutAB(c, true); }
int64_t ReadMBA(const Ctx& c) { return ReadLutAB(c, false); }

struct Reader {
  char signature[5];
  int64_t (*read)(const Ctx&);  // null: no reader for this type here
};

// Searched in this order; the row is the type index.
const Reader kReaders[kIccTypeCount] = {
    {"chrm", nullptr}, {"clro", nullptr},       {"clrt", nullptr},        {"crdi", nullptr},
    {"curv", &ReadCurv}, {"data", &ReadData},   {"dtim", &ReadDtim},      {"devs", nullptr},
    {"mft2", &ReadLutN<2>}, {"mft1", &ReadLutN<1>}, {"mAB ", &ReadMAB},   {"mBA ", &ReadMBA},
    {"meas", &ReadMeas}, {"mluc", nullptr},     {"ncol", nullptr},        {"ncl2", nullptr},
    {"para", &ReadPara}, {"pseq", nullptr},     {"rcs2", nullptr},        {"sf32", &ReadFixedArray},
    {"scrn", nullptr},   {"sig ", &ReadSig},    {"text", &ReadText},      {"uf32", &ReadFixedArray},
    {"bfd ", nullptr},   {"ui08", &ReadUInts<1>}, {"ui16", &ReadUInts<2>}, {"ui32", &ReadUInts<4>},
    {"ui64", &ReadUInts<8>}, {"view", &ReadView}, {"XYZ ", &ReadXYZ},     {"desc", nullptr},
    {"grdi", &ReadGrdi}, {"ebbp", &ReadEbbp},
};

// The row that decodes the tag and its body size; -1 when none does.
int Find(const Ctx& c, int64_t* size) {
  if (c.size < 8) return -1;
  for (int i = 0; i < static_cast<int>(kIccTypeCount); ++i) {
    if (kReaders[i].read == nullptr || std::memcmp(kReaders[i].signature, c.raw, 4) != 0) continue;
    const int64_t s = kReaders[i].read(c);
    if (s > 0) {
      *size = s;
      return i;
    }
  }
  return -1;
}

}  // namespace

int32_t read_tag_size(const PVKPS_Header* header, const uint8_t* raw, uint32_t size) {
  if (raw == nullptr) return 0;
  const Ctx c{header, raw, size, nullptr, Notes{nullptr, nullptr}};
  int64_t body = 0;
  if (Find(c, &body) < 0 || body + kIccTagBodyOffset > 0x7FFFFFFF) return 0;
  return static_cast<int32_t>(body + kIccTagBodyOffset);
}

void* read_tag(const PVKPS_Header* header, const uint8_t* raw, uint32_t size, void* record) {
  if (header == nullptr || raw == nullptr || record == nullptr) return nullptr;
  auto* head = static_cast<PVKPS_TagRecordHead*>(record);
  head->note_count = 0;
  std::memset(head->notes, 0, sizeof head->notes);
  Ctx c{header, raw, size, nullptr, Notes{&head->note_count, head->notes}};
  int64_t body = 0;
  const int row = Find(c, &body);
  if (row < 0) return nullptr;
  head->type_index = static_cast<uint32_t>(row);
  c.out = static_cast<uint8_t*>(record) + kIccTagBodyOffset;
  kReaders[row].read(c);
  return record;
}

int32_t PVKPS_GetProfileDetailTagData(PVKPS_Profile* profile, int32_t size, const uint8_t* raw, uint32_t* needed,
                                      void* record) {
  if (profile == nullptr || size < 1 || raw == nullptr || needed == nullptr) return PVKPS_ERR_ARGUMENT;
  PVKPS_Header header;
  if (PVKPS_GetProfileHeader(profile, &header) != PVKPS_OK) return PVKPS_ERR_REFUSED;
  if (record == nullptr) {
    *needed = static_cast<uint32_t>(read_tag_size(&header, raw, static_cast<uint32_t>(size)));
    return PVKPS_OK;
  }
  if (*needed < 1) return PVKPS_ERR_ARGUMENT;
  // The record must hold what the tag decodes to.
  const int32_t want = read_tag_size(&header, raw, static_cast<uint32_t>(size));
  if (want <= 0 || static_cast<uint32_t>(want) > *needed) return PVKPS_ERR_ARGUMENT;
  return read_tag(&header, raw, static_cast<uint32_t>(size), record) != nullptr ? PVKPS_OK : PVKPS_ERR_ARGUMENT;
}
