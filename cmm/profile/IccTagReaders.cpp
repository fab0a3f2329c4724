/*
 * Decodes the raw bytes of one ICC tag into a record in host byte order, whose variable parts are
 * reached through absolute pointers. Each reader works in two passes over the same Ctx: with no
 * output it checks the tag and returns the body size, and with an output it writes that body. Find
 * picks the reader by the tag's four-byte signature and runs the sizing pass; read_tag then points
 * the output past the record's head and runs the reader again. The caller therefore asks for the
 * size first, allocates, and fills with the same header and bytes. A tag that does not fit its own
 * counts is refused while sizing, before any body byte is written.
 */
#include "cmm/profile/IccTagReaders.h"

#include <cstring>

namespace {

// Collects codes into the record's head. Sizing calls from read_tag_size carry a null count, so
// Add does nothing there; the readers that add codes do so only after their sizing return, so a
// code is not entered twice.
struct Notes {
  uint32_t* count;
  uint32_t* slots;
  void Add(uint32_t code) const {
    // Codes past kIccMaxNotes are dropped, which keeps the count within the slots array.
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

  // The sum is taken in 64 bits, so a 32-bit count multiplied by an element size cannot wrap round
  // and appear to fit. Every read below relies on an earlier Has that covers its bytes, since R16,
  // R32 and Copy check nothing themselves.
  bool Has(uint64_t offset, uint64_t bytes) const { return offset + bytes <= size; }
  uint16_t R16(uint64_t at) const { return static_cast<uint16_t>((raw[at] << 8) | raw[at + 1]); }
  uint32_t R32(uint64_t at) const {
    return (uint32_t{raw[at]} << 24) | (uint32_t{raw[at + 1]} << 16) | (uint32_t{raw[at + 2]} << 8) | raw[at + 3];
  }
  void W8(uint64_t at, uint8_t v) const { out[at] = v; }
  // memcpy lets a value land at an odd address; several layouts below place 16-bit values
  // unaligned.
  void W16(uint64_t at, uint16_t v) const { std::memcpy(out + at, &v, 2); }
  void W32(uint64_t at, uint32_t v) const { std::memcpy(out + at, &v, 4); }
  void W64(uint64_t at, uint64_t v) const { std::memcpy(out + at, &v, 8); }
  // Stores an absolute address in 8 bytes whatever the host's pointer size. A filled record thus
  // points into itself and cannot be moved or copied elsewhere without rebasing its pointers.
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

// Readers return a positive body size or this value, so a caller need only test the sign.
constexpr int64_t kRefused = -1;

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
uint64_t Up4(uint64_t v) { return (v + 3) / 4 * 4; }

// ---------------------------------------------------------------- curves

int64_t CurvSize(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t n = c.R32(8);
  if (!c.Has(12, 2 * n)) return kRefused;
  // At least one entry is reserved even for an empty curve, plus two bytes at the end: 0 entries
  // give 16 bytes, 3 entries give 20.
  return 12 + 2 * (n > 1 ? n : 1) + 2;
}

// Entries keep their stored offsets, so only the byte order changes. An empty curve writes just
// the head and a zero count.
int64_t ReadCurv(const Ctx& c) {
  const int64_t size = CurvSize(c);
  if (size < 0 || c.out == nullptr) return size;
  const uint32_t n = c.R32(8);
  c.Head();
  c.W32(8, n);
  for (uint32_t i = 0; i < n; ++i) c.W16(12 + 2 * uint64_t{i}, c.R16(12 + 2 * uint64_t{i}));
  // A single entry is an exponent with 8 fraction bits, so 0x0301 is the first value above 3.0;
  // exactly 3.0 (0x0300) gets no note.
  if (n == 1 && c.R16(12) >= 0x0301) c.notes.Add(4);
  return size;
}

// Parameters of each function type; -1 above type 4.
int32_t ParaCount(uint32_t type) {
  static const int32_t kCount[5] = {1, 3, 4, 5, 7};
  return type <= 4 ? kCount[type] : -1;
}

// The decoded form is 8 bytes longer than the stored one: type 3 has 5 parameters, stored in 32
// bytes and decoded in 40.
int64_t ParaSize(const Ctx& c, bool nested) {
  if (!c.Has(0, 12)) return kRefused;
  const uint32_t type = c.R16(8);
  int64_t n = ParaCount(type);
  if (n < 0) {
    // Without a stored size of its own it cannot be placed in a nested set.
    if (nested) return kRefused;
    // An unknown type standing alone takes every whole 4-byte value up to the tag's end as a
    // parameter.
    n = (int64_t{c.size} - 12) / 4;
  }
  if (!c.Has(12, 4 * static_cast<uint64_t>(n))) return kRefused;
  return 20 + 4 * n;
}

int64_t ReadParaImpl(const Ctx& c, bool nested) {
  const int64_t size = ParaSize(c, nested);
  if (size < 0 || c.out == nullptr) return size;
  // Recovers the parameter count by undoing the formula in ParaSize; the two must change together.
  const int64_t n = (size - 20) / 4;
  c.Head();
  // The 16-bit type widens to 32 bits, which moves the reserved half to 12 and the parameters from
  // 12 to 16.
  c.W32(8, c.R16(8));
  c.W16(12, c.R16(10));
  for (int64_t i = 0; i < n; ++i) c.Fixed(16 + 4 * static_cast<uint64_t>(i), 12 + 4 * static_cast<uint64_t>(i));
  // Tests the integer half of the lone parameter, so here an exponent of exactly 3.0 does get the
  // note.
  if (n == 1 && c.R16(12) >= 3) c.notes.Add(4);
  return size;
}

int64_t ReadPara(const Ctx& c) { return ReadParaImpl(c, false); }

// Stored size of a nested curve; -1 when it is neither type or does not fit.
int64_t StoredCurveSize(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  if (std::memcmp(c.raw, "curv", 4) == 0) {
    // The length in the tag differs from the decoded size: 3 entries take 18 bytes here but 20
    // once decoded. CurveSet needs both, one to step through the tag and one to step through the
    // record.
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

// Passes nested = true for "para", because a curve of unknown type would swallow the curves that
// follow it.
int64_t ReadLutCurve(const Ctx& c) {
  if (c.Has(0, 4) && std::memcmp(c.raw, "curv", 4) == 0) return ReadCurv(c);
  if (c.Has(0, 4) && std::memcmp(c.raw, "para", 4) == 0) return ReadParaImpl(c, true);
  return kRefused;
}

// ---------------------------------------------------------------- numbers

int64_t ReadXYZ(const Ctx& c) {
  if (!c.Has(0, 8)) return kRefused;
  // The tag stores no count, so it comes from the size; a trailing part of a triple is ignored. A
  // 20-byte tag holds one triple and decodes to 36 bytes.
  const uint64_t n = (c.size - 8) / 12;
  const int64_t size = static_cast<int64_t>(24 + 12 * n);
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  // Values move up by 4 bytes to make room for the count written at 8.
  for (uint64_t i = 0; i < 3 * n; ++i) c.Fixed(12 + 4 * i, 8 + 4 * i);
  return size;
}

int64_t ReadFixedArray(const Ctx& c) {
  if (!c.Has(0, 8)) return kRefused;
  // As with XYZ, the count comes from the size: a 3x3 matrix of 9 values is a 44-byte tag and
  // decodes to 52 bytes.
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
    // Nothing appends a NUL, so this count is what bounds the text.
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
    // The stored flag stays at 8 and the derived byte count goes in after it, which shifts the
    // data from 12 to 16.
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

// One reader for the four unsigned array types, with Width the bytes per element. The element
// count is derived from the tag's size, and bytes that do not make up a whole element are dropped.
template <int Width>
int64_t ReadUInts(const Ctx& c) {
  if (!c.Has(0, 8)) return kRefused;
  const uint64_t n = (c.size - 8) / Width;
  // 64-bit elements start at 16 instead of 12, so that they sit on a multiple of 8 within the
  // body.
  const uint64_t at = Width == 8 ? 16 : 12;
  // Every branch covers the elements plus some spare bytes. With Width 2 and a 13-byte tag there
  // are 2 elements ending at 16, and the size is 20.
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
      // The first stored word is the high half, as the tag is big-endian.
      c.W64(at + 8 * i, (uint64_t{c.R32(from)} << 32) | c.R32(from + 4));
    }
  }
  return size;
}

int64_t ReadGrdi(const Ctx& c) {
  if (!c.Has(0, 14)) return kRefused;
  const uint64_t n = c.R16(12);
  if (!c.Has(14, 2 * n)) return kRefused;
  // The entries start at 24, after the pointer at 16, and 8 bytes are left over at the end.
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
    // Checking after each step keeps the product from wrapping: v is below 2^32 before it is
    // multiplied, and the grid comes from one byte. 33 points with 4 inputs give 1185921.
    v *= grid;
    if (v > 0xFFFFFFFFull) return 0;
  }
  return v;
}

// Reads "mft1" (Bytes 1) and "mft2" (Bytes 2). Both hold a matrix, input curves, a grid table and
// output curves; the 16-bit form also stores its curve lengths, whereas the 8-bit form has 256
// entries per curve.
template <int Bytes>
int64_t ReadLutN(const Ctx& c) {
  constexpr uint64_t kTables = Bytes == 2 ? 52 : 48;
  constexpr uint64_t kData = Bytes == 2 ? 88 : 80;
  if (!c.Has(0, kTables)) return kRefused;
  const uint32_t in = c.raw[8], out = c.raw[9], grid = c.raw[10];
  // No channels, or a grid with fewer than two points per axis, leaves nothing to interpolate
  // between.
  if (in == 0 || out == 0 || grid < 2) return kRefused;
  const uint64_t entries_in = Bytes == 2 ? c.R16(48) : 256;
  const uint64_t entries_out = Bytes == 2 ? c.R16(50) : 256;
  const uint64_t points = GridPower(grid, in);
  if (points == 0 || entries_in < 2 || entries_out < 2) return kRefused;
  const uint64_t n_in = in * entries_in, n_clut = out * points, n_out = out * entries_out;
  const uint64_t values = n_in + n_clut + n_out;
  // The tables must lie inside the tag and the decoded body must fit a signed 32-bit size. For 8
  // bits, 3 inputs, 4 outputs and a 33-point grid that is 768 + 143748 + 1024 values, so 145620
  // bytes.
  if (!c.Has(kTables, Bytes * values) || Bytes * values + kData > 0x7FFFFFFFull) return kRefused;
  const int64_t size = static_cast<int64_t>(kData + Bytes * values);
  if (c.out == nullptr) return size;
  c.Head();
  c.W8(8, static_cast<uint8_t>(in));
  c.W8(9, static_cast<uint8_t>(out));
  c.W8(10, static_cast<uint8_t>(grid));
  c.W8(11, c.raw[11]);
  for (uint64_t i = 0; i < 9; ++i) c.Fixed(12 + 4 * i, 12 + 4 * i);
  // The three table pointers follow the matrix directly in the 8-bit form; the 16-bit form has its
  // two curve lengths first, and the pointers start at the next multiple of 8.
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
  // Indexes the stored tables as one run of values: input curves, then the grid table, then output
  // curves.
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
    // With 3 inputs and 256 entries, entry 2 of channel 1 is stored as value 258 and written as
    // value 7.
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
  // The notes and header are carried over, so a nested reader reports into the same record. The
  // offset must not exceed the size, or the remaining size would wrap; callers check this first.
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
  // The pointer array comes first, so the first curve starts right after count pointers.
  uint64_t decoded = 8 * uint64_t{count};
  for (uint32_t i = 0; i < count; ++i) {
    // Needed before Sub, because the padding added after the previous curve can step past the
    // tag's end.
    if (stored >= c.size) return kRefused;
    const Ctx view = Sub(c, stored, nullptr);
    const int64_t stored_size = StoredCurveSize(view);
    const int64_t size = stored_size < 0 ? kRefused : ReadLutCurve(view);
    if (size < 0) return kRefused;
    // Each curve starts on a multiple of 4. Three curves of 2 entries decode to 18 bytes each and
    // start at 24, 44 and 64, so the set takes 82 bytes, with the inner padding counted in.
    decoded = Up4(decoded);
    if (c.out != nullptr) {
      c.Ptr(at + 8 * uint64_t{i}, at + decoded);
      ReadLutCurve(Sub(c, stored, c.out + at + decoded));
    }
    decoded += static_cast<uint64_t>(size);
    // Curves in the tag are padded to 4 bytes as well: one of 14 bytes puts the next at 16.
    stored += Up4(static_cast<uint64_t>(stored_size));
  }
  return static_cast<int64_t>(decoded);
}

// Checks the 20-byte table head (16 grid sizes, then the precision) and the values behind it, and
// returns the decoded size.
int64_t ClutSize(const Ctx& c, uint64_t offset, uint32_t inputs, uint32_t outputs) {
  if (!c.Has(offset, 20) || inputs > 16) return kRefused;
  uint64_t points = 1;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t g = c.raw[offset + i];
    // Grid sizes beyond the input channels must be zero, while a zero on a used axis counts as one
    // point.
    if (i >= inputs && g != 0) return kRefused;
    points *= g == 0 ? 1 : g;
    if (points > 0xFFFFFFFFull) return kRefused;
  }
  const uint8_t precision = c.raw[offset + 16];
  if (precision != 1 && precision != 2) return kRefused;
  // Cannot wrap: points is below 2^32, outputs is at most 15 and precision at most 2.
  const uint64_t bytes = points * outputs * precision;
  if (bytes > 0x7FFFFFFFull || !c.Has(offset + 20, bytes)) return kRefused;
  return static_cast<int64_t>(21 + bytes);
}

// Runs only after ClutSize accepted the table, and gets the value bytes back by subtracting the 21
// that ClutSize added.
void ReadClut(const Ctx& c, uint64_t offset, uint64_t at, int64_t size) {
  c.Copy(at, offset, 16);
  const uint8_t precision = c.raw[offset + 16];
  c.W8(at + 16, precision);
  c.W8(at + 17, c.raw[offset + 17]);
  c.W8(at + 18, c.raw[offset + 19]);
  const uint64_t bytes = static_cast<uint64_t>(size) - 21;
  if (precision == 2) {
    // Values follow the 19-byte head directly, so 16-bit ones sit at odd offsets and must be read
    // accordingly.
    for (uint64_t i = 0; i < bytes / 2; ++i) c.W16(at + 19 + 2 * i, c.R16(offset + 20 + 2 * i));
  } else {
    c.Copy(at + 19, offset + 20, bytes);
  }
}

// mAB (a_to_b true) and mBA: five elements placed in the record's order.
int64_t ReadLutAB(const Ctx& c, bool a_to_b) {
  if (!c.Has(0, 32)) return kRefused;
  const uint32_t in = c.raw[8], out = c.raw[9];
  // The limit of 15 channels also keeps the input count within the 16 grid sizes that ClutSize
  // reads.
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
    // A zero offset marks an absent element. It gets no place and no pointer; the offsets written
    // at 12 to 31 tell which elements exist.
    if (el.offset == 0) continue;
    if (el.offset >= c.size) return kRefused;
    // The place is fixed here in both passes, and the fill loop below reuses it, so sizing and
    // filling cannot disagree.
    at = Up4(at);
    places[e] = at;
    int64_t size = kRefused;
    if (el.kind == 0) {
      // The set is only measured here, even in the fill pass, because its data is written once all
      // places are known.
      Ctx sizing = c;
      sizing.out = nullptr;
      size = CurveSet(sizing, el.offset, el.count, at);
      if (size >= 0) {
        // The pointer bytes are taken off because the total below adds the arrays of all three
        // curve sets, present or not.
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
  // 80 bytes of head, the data, the pointer arrays, and 4 bytes of padding for each curve, matrix
  // or table. With 3 inputs, 3 outputs and only empty "curv" B curves, this is 80 + 48 + 72 + 12 =
  // 212, while the data ends at 152.
  const uint64_t total = 80 + curves_total + matrix + clut_total + 8 * (a_to_b ? in + 2 * uint64_t{out} : out + 2 * uint64_t{in}) +
                         4 * static_cast<uint64_t>(elements);
  // The total is an estimate from above, so it is checked against the end that the placement
  // really reached.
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
      // Twelve numbers make up the 48 bytes checked above.
      for (uint64_t i = 0; i < 12; ++i) c.Fixed(places[e] + 4 * i, el.offset + 4 * i);
    } else {
      ReadClut(c, el.offset, places[e], sizes[e]);
    }
  }
  return static_cast<int64_t>(total);
}

int64_t ReadMAB(const Ctx& c) { return ReadLutAB(c, true); }
int64_t ReadMBA(const Ctx& c) { return ReadLutAB(c, false); }

// ---------------------------------------------------------------- colorants

int64_t ReadChrm(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t n = c.R16(8);
  if (!c.Has(12, 8 * n)) return kRefused;
  // Room for at least 3 coordinate pairs is reserved; with fewer channels, only the stored pairs
  // are written.
  const int64_t size = static_cast<int64_t>(16 + 8 * (n > 3 ? n : 3));
  if (c.out == nullptr) return size;
  c.Head();
  c.W16(8, static_cast<uint16_t>(n));
  // The 16-bit field widens to 32 bits at 12, which moves the coordinate pairs from 12 to 16.
  c.W32(12, c.R16(10));
  for (uint64_t i = 0; i < 2 * n; ++i) c.Fixed(16 + 4 * i, 12 + 4 * i);
  return size;
}

int64_t ReadClro(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t n = c.R32(8);
  if (!c.Has(12, n)) return kRefused;
  // At least 4 order bytes are reserved, so a count of 2 still gives 16.
  const int64_t size = static_cast<int64_t>(12 + (n > 4 ? n : 4));
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  c.Copy(12, 12, n);
  return size;
}

int64_t ReadClrt(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t n = c.R32(8);
  if (!c.Has(12, 38 * n)) return kRefused;
  // Entries take 38 bytes each, a 32-byte name and three 16-bit values, with room for at least 3:
  // 5 entries give 204, while 1 entry gives 128.
  const int64_t size = static_cast<int64_t>(14 + 38 * (n > 3 ? n : 3));
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = 12 + 38 * i;
    c.Copy(at, at, 32);
    for (uint64_t k = 0; k < 3; ++k) c.W16(at + 32 + 2 * k, c.R16(at + 32 + 2 * k));
  }
  return size;
}

int64_t ReadScrn(const Ctx& c) {
  if (!c.Has(0, 16)) return kRefused;
  const uint64_t n = c.R32(12);
  if (!c.Has(16, 12 * n)) return kRefused;
  const int64_t size = static_cast<int64_t>(28 + 12 * n);
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, c.R32(8));
  c.W32(12, static_cast<uint32_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = 16 + 12 * i;
    // Each entry is two fixed numbers and a 32-bit code, kept at its stored offset.
    c.Fixed(at, at);
    c.Fixed(at + 4, at + 4);
    c.W32(at + 8, c.R32(at + 8));
  }
  return size;
}

// Records {u16 language, u16 country, u32 length, UTF-16 host order}, each
// behind an 8-byte pointer of the array.
int64_t ReadMluc(const Ctx& c) {
  if (!c.Has(0, 16)) return kRefused;
  const uint64_t n = c.R32(8), record = c.R32(12);
  // The stored record length is used as the stride, so records longer than the 12 bytes read here
  // are stepped over correctly.
  if (record < 12 || !c.Has(16, record * n)) return kRefused;
  uint64_t text = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = 16 + record * i;
    const uint64_t length = c.R32(at + 4), offset = c.R32(at + 8);
    // An odd byte length cannot hold whole UTF-16 units. Text offsets count from the start of the
    // tag, and records may share a text; each then gets its own copy, and its length is counted
    // each time.
    if ((length & 1) != 0 || !c.Has(offset, length)) return kRefused;
    text += length;
  }
  // Each record costs 20 bytes besides its text: 8 for the pointer, 8 for the language, country
  // and length, and 4 for padding. One record with 8 bytes of text gives 60, of which 48 are used.
  const uint64_t total = 32 + 20 * n + text;
  if (total > 0x7FFFFFFFull) return kRefused;
  if (c.out == nullptr) return static_cast<int64_t>(total);
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  c.W32(12, static_cast<uint32_t>(record));
  c.Ptr(16, 24);
  uint64_t place = 24 + 8 * n;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = 16 + record * i;
    const uint64_t length = c.R32(at + 4), offset = c.R32(at + 8);
    // Padding goes before each record so that its 32-bit length is aligned within the body; the
    // text has no terminator added.
    place = Up4(place);
    c.Ptr(24 + 8 * i, place);
    c.W16(place, c.R16(at));
    c.W16(place + 2, c.R16(at + 2));
    c.W32(place + 4, static_cast<uint32_t>(length));
    for (uint64_t k = 0; k < length / 2; ++k) c.W16(place + 8 + 2 * k, c.R16(offset + 2 * k));
    place += 8 + length;
  }
  return static_cast<int64_t>(total);
}

// Text description: ASCII, Unicode and ScriptCode parts, each behind a
// pointer; the ScriptCode part keeps up to 67 bytes, fewer at the tag's end.
int64_t ReadDesc(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t ascii = c.R32(8);
  // The ASCII count is bounded first because the positions of all later parts are computed from
  // it.
  if (ascii >= c.size || !c.Has(12 + ascii, 8)) return kRefused;
  const uint64_t lang_at = 12 + ascii;
  const uint64_t unicode = c.R32(lang_at + 4);
  if (unicode >= c.size || !c.Has(lang_at + 8, 2 * unicode)) return kRefused;
  const uint64_t script_at = lang_at + 8 + 2 * unicode;
  const bool has_script = c.Has(script_at, 3);
  const uint64_t script_bytes = has_script ? (c.size - script_at - 3 < 67 ? c.size - script_at - 3 : 67) : 0;
  // 56 bytes of head, 67 reserved for the ScriptCode part and 8 spare make 131. The full 67 are
  // counted even when the tag ends early and fewer are copied.
  const int64_t size = static_cast<int64_t>(ascii + 2 * unicode + 131);
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(ascii));
  c.Ptr(16, 56);
  c.Copy(56, 12, ascii);
  c.W32(24, c.R32(lang_at));  // the language code is a number: host order
  c.W32(28, static_cast<uint32_t>(unicode));
  // The Unicode part follows the ASCII bytes without padding, so an odd ASCII count leaves its
  // units unaligned.
  const uint64_t unicode_at = 56 + ascii;
  c.Ptr(32, unicode_at);
  for (uint64_t i = 0; i < unicode; ++i) c.W16(unicode_at + 2 * i, c.R16(lang_at + 8 + 2 * i));
  const uint64_t script_out = unicode_at + 2 * unicode;
  if (has_script) {
    c.W16(40, c.R16(script_at));
    c.W8(42, c.raw[script_at + 2]);
    c.Copy(script_out, script_at + 3, script_bytes);
  }
  // Set even when the tag has no ScriptCode part; in that case no ScriptCode bytes are written
  // behind it.
  c.Ptr(48, script_out);
  if ((ascii > 0 && c.raw[12 + ascii - 1] != 0) ||
      (unicode > 0 && c.raw[script_at - 2] != 0 && c.raw[script_at - 1] != 0)) {
    c.notes.Add(2);
  }
  // Looks at the low two bytes of the language code, so a code of 0 gets note 3 too.
  if (c.raw[lang_at + 2] == 0 || c.raw[lang_at + 3] == 0) c.notes.Add(3);
  return size;
}

int64_t ReadNcl2(const Ctx& c) {
  if (!c.Has(0, 84)) return kRefused;
  const uint64_t n = c.R32(12), m = c.R32(16);
  // A colour takes 38 + 2m stored bytes: a 32-byte name, three 16-bit connection-space values and
  // m device values.
  if (m > 15 || !c.Has(84, n * (38 + 2 * m))) return kRefused;
  // Two colours with 4 device values come to 104 + 16 + 2 * 48 = 216 bytes.
  const uint64_t total = 104 + 8 * n + n * (40 + 2 * m);
  if (total > 0x7FFFFFFFull) return kRefused;
  if (c.out == nullptr) return static_cast<int64_t>(total);
  c.Head();
  c.W32(8, c.R32(8));
  c.W32(12, static_cast<uint32_t>(n));
  c.W32(16, static_cast<uint32_t>(m));
  // Copies the name prefix and suffix, 32 bytes each, together.
  c.Copy(20, 20, 64);
  c.Ptr(88, 96);
  uint64_t place = 96 + 8 * n;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t from = 84 + i * (38 + 2 * m);
    c.Ptr(96 + 8 * i, place);
    c.Copy(place, from, 32);
    for (uint64_t k = 0; k < 3 + m; ++k) c.W16(place + 32 + 2 * k, c.R16(from + 32 + 2 * k));
    // Two bytes more than the record holds, so that each record starts on a multiple of 2 with
    // room after its last value.
    place += 40 + 2 * m;
  }
  return static_cast<int64_t>(total);
}

int64_t ReadBfd(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t ucr = c.R32(8);
  if (!c.Has(12, 2 * ucr + 4)) return kRefused;
  const uint64_t bg_at = 12 + 2 * ucr;
  const uint64_t bg = c.R32(bg_at);
  if (!c.Has(bg_at + 4, 2 * bg)) return kRefused;
  const uint64_t text_at = bg_at + 4 + 2 * bg;
  // The description runs up to and including the tag's last NUL.
  uint64_t text = 0;
  // Searches backwards, so NULs inside the description are kept and only bytes after the last one
  // are dropped. Without any NUL the length stays 0.
  for (uint64_t i = c.size; i > text_at; --i) {
    if (c.raw[i - 1] == 0) {
      text = i - text_at;
      break;
    }
  }
  const int64_t size = static_cast<int64_t>(56 + 2 * ucr + 2 * bg + text);
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(ucr));
  c.W32(12, static_cast<uint32_t>(bg));
  const uint64_t ucr_out = 40, bg_out = 40 + 2 * ucr, text_out = bg_out + 2 * bg;
  c.Ptr(16, ucr_out);
  c.Ptr(24, bg_out);
  // The pointer is written only when there is text; otherwise its slot is left untouched.
  if (text > 0) c.Ptr(32, text_out);
  for (uint64_t i = 0; i < ucr; ++i) c.W16(ucr_out + 2 * i, c.R16(12 + 2 * i));
  for (uint64_t i = 0; i < bg; ++i) c.W16(bg_out + 2 * i, c.R16(bg_at + 4 + 2 * i));
  c.Copy(text_out, text_at, text);
  return size;
}

int64_t ReadCrdi(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t product = c.R32(8);
  if (!c.Has(12, product)) return kRefused;
  uint64_t at = 12 + product, names = 0;
  uint64_t length[4];
  for (int k = 0; k < 4; ++k) {
    if (!c.Has(at, 4)) return kRefused;
    length[k] = c.R32(at);
    if (!c.Has(at + 4, length[k])) return kRefused;
    // Each name is charged 8 bytes on top of its length: 4 for its count and 4 towards the padding
    // that the fill pass inserts.
    names += length[k] + 8;
    at += 4 + length[k];
  }
  const int64_t size = static_cast<int64_t>(64 + product + names);
  if (c.out == nullptr) return size;
  c.Head();
  c.W32(8, static_cast<uint32_t>(product));
  c.Ptr(16, 64);
  c.Copy(64, 12, product);
  // The fill pass keeps two positions, as names are packed in the tag but start on multiples of 4
  // in the record.
  uint64_t place = Up4(64 + product), from = 12 + product;
  for (int k = 0; k < 4; ++k) {
    c.Ptr(24 + 8 * static_cast<uint64_t>(k), place);
    c.W32(place, static_cast<uint32_t>(length[k]));
    c.Copy(place + 4, from + 4, length[k]);
    place = Up4(place + 4 + length[k]);
    from += 4 + length[k];
  }
  return size;
}

// End of the NUL-terminated text at `at` (past its NUL), or 0 when the tag
// ends first.
uint64_t TextEnd(const Ctx& c, uint64_t at) {
  for (uint64_t i = at; i < c.size; ++i) {
    if (c.raw[i] == 0) return i + 1;
  }
  // Zero cannot be mistaken for a real end, which is always at least 1.
  return 0;
}

// The older named-colour type: prefix, suffix and per colour a root name and
// one byte per device coordinate (as many as the profile's colour space has).
int64_t ReadNcol(const Ctx& c) {
  if (!c.Has(0, 16)) return kRefused;
  const uint64_t n = c.R32(12);
  // The channel count decides how far each colour reaches, so sizing and filling must be given the
  // same header. Without a header, or with an unknown colour space, 3 coordinates are assumed.
  const IccColourSpace* space = c.header != nullptr ? find_colour_space(c.header->colour_space) : nullptr;
  const uint64_t m = space != nullptr ? static_cast<uint64_t>(space->channels) : 3;
  const uint64_t prefix_end = TextEnd(c, 16);
  const uint64_t suffix_end = prefix_end != 0 ? TextEnd(c, prefix_end) : 0;
  // A colour takes at least the one byte of its name's NUL, so a count above the tag's size cannot
  // be met; this also bounds the loop.
  if (suffix_end == 0 || n > c.size) return kRefused;
  uint64_t at = suffix_end;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t name_end = TextEnd(c, at);
    if (name_end == 0 || !c.Has(name_end, m)) return kRefused;
    at = name_end + m;
  }
  const uint64_t total = 48 + 24 * n + (at - 12);
  if (total > 0x7FFFFFFFull) return kRefused;
  if (c.out == nullptr) return static_cast<int64_t>(total);
  c.Head();
  c.W32(8, c.R32(8));
  c.W32(12, static_cast<uint32_t>(n));
  const uint64_t array = 40, records = array + 8 * n, text = records + 16 * n;
  // The text part is copied as stored from the prefix on.
  c.Copy(text, 16, at - 16);
  c.Ptr(16, text);
  c.Ptr(24, text + (prefix_end - 16));
  c.Ptr(32, array);
  uint64_t from = suffix_end;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t name_end = TextEnd(c, from);
    c.Ptr(array + 8 * i, records + 16 * i);
    c.Ptr(records + 16 * i, text + (from - 16));
    // The coordinates follow the name's NUL directly and are not converted, being single bytes.
    c.Ptr(records + 16 * i + 8, text + (name_end - 16));
    from = name_end + m;
  }
  return static_cast<int64_t>(total);
}

// A text inside a profile-sequence description: "desc" or "mluc". Its decoded
// size, and in *extent the bytes it takes in the tag; -1 when it does not fit.
int64_t SequenceText(const Ctx& c, uint64_t at, uint64_t* extent) {
  if (!c.Has(at, 12)) return kRefused;
  const Ctx view = Sub(c, at, nullptr);
  if (std::memcmp(view.raw, "desc", 4) == 0) {
    const int64_t size = ReadDesc(view);
    if (size < 0) return kRefused;
    // Inside a sequence the ScriptCode part has its full 67 bytes: 12 + 8 + 3 + 67 gives the 90.
    // The following text is found from this length, so it must fit completely, although ReadDesc
    // alone accepts a shorter end.
    const uint64_t stored = uint64_t{view.R32(8)} + 2 * uint64_t{view.R32(12 + view.R32(8) + 4)} + 90;
    if (!c.Has(at, stored)) return kRefused;
    *extent = stored;
    return size;
  }
  if (std::memcmp(view.raw, "mluc", 4) == 0) {
    const int64_t size = ReadMluc(view);
    if (size < 0) return kRefused;
    // A "mluc" states no length of its own, so its end is the furthest point reached by the record
    // table or by any of its texts.
    uint64_t end = 16 + uint64_t{view.R32(8)} * view.R32(12);
    for (uint64_t i = 0; i < view.R32(8); ++i) {
      const uint64_t r = 16 + uint64_t{view.R32(12)} * i;
      const uint64_t e = uint64_t{view.R32(r + 8)} + view.R32(r + 4);
      if (e > end) end = e;
    }
    *extent = Up4(end);
    return size;
  }
  return kRefused;
}

// Fills a text that SequenceText has already accepted, which is why a signature other than "desc"
// can be taken as "mluc".
int64_t ReadSequenceText(const Ctx& c, uint64_t at, uint64_t place) {
  const Ctx view = Sub(c, at, c.out + place);
  return std::memcmp(view.raw, "desc", 4) == 0 ? ReadDesc(view) : ReadMluc(view);
}

int64_t ReadPseq(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t n = c.R32(8);
  // Each description has a fixed part of 20 bytes, which limits the count before anything is
  // walked.
  if (n > c.size / 20) return kRefused;
  uint64_t at = 12, total = 32 + 8 * n;
  for (uint64_t i = 0; i < n; ++i) {
    if (!c.Has(at, 20)) return kRefused;
    uint64_t e1 = 0, e2 = 0;
    const int64_t s1 = SequenceText(c, at + 20, &e1);
    const int64_t s2 = s1 < 0 ? kRefused : SequenceText(c, at + 20 + e1, &e2);
    if (s2 < 0) return kRefused;
    // 48 bytes hold the fixed part and the two text pointers; both texts are rounded up so that
    // what follows stays on a multiple of 4.
    total += 48 + Up4(static_cast<uint64_t>(s1)) + Up4(static_cast<uint64_t>(s2));
    at += 20 + e1 + e2;
    if (total > 0x7FFFFFFFull) return kRefused;
  }
  if (c.out == nullptr) return static_cast<int64_t>(total);
  c.Head();
  c.W32(8, static_cast<uint32_t>(n));
  c.Ptr(16, 24);
  uint64_t place = 24 + 8 * n;
  at = 12;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t e1 = 0, e2 = 0;
    // Measured again because neither the decoded sizes nor the extents are kept from the first
    // walk.
    const int64_t s1 = SequenceText(c, at + 20, &e1);
    const int64_t s2 = SequenceText(c, at + 20 + e1, &e2);
    c.Ptr(24 + 8 * i, place);
    // The 20 bytes are copied as they are, so numbers among them remain big-endian.
    c.Copy(place, at, 20);
    const uint64_t text1 = place + 48, text2 = text1 + Up4(static_cast<uint64_t>(s1));
    c.Ptr(place + 24, text1);
    c.Ptr(place + 32, text2);
    ReadSequenceText(c, at + 20, text1);
    ReadSequenceText(c, at + 20 + e1, text2);
    place = text2 + Up4(static_cast<uint64_t>(s2));
    at += 20 + e1 + e2;
  }
  return static_cast<int64_t>(total);
}

// Device settings: platforms, their setting combinations and the settings,
// each level behind an array of pointers. Both passes walk the stored sizes.
int64_t DevsSetting(const Ctx& c, uint64_t at, uint64_t place, uint64_t* stored) {
  if (!c.Has(at, 12)) return kRefused;
  // Both factors are 32-bit, so the product fits in 64 bits, and Has can still add the offset
  // without wrapping.
  const uint64_t bytes = uint64_t{c.R32(at + 4)} * c.R32(at + 8);
  if (!c.Has(at + 12, bytes)) return kRefused;
  *stored = 12 + bytes;
  if (c.out != nullptr) {
    c.Copy(place, at, 4);
    c.W32(place + 4, c.R32(at + 4));
    c.W32(place + 8, c.R32(at + 8));
    // The values stay in stored byte order, as their width varies from setting to setting. They
    // start at 16, leaving 4 unused bytes after the three head fields.
    c.Copy(place + 16, at + 12, bytes);
  }
  return static_cast<int64_t>(16 + bytes);
}

int64_t DevsCombination(const Ctx& c, uint64_t at, uint64_t place) {
  if (!c.Has(at, 8)) return kRefused;
  const uint64_t n = c.R32(at + 4);
  // A setting takes at least 12 bytes in the tag, so a larger count cannot be met.
  if (n > c.size / 12) return kRefused;
  uint64_t from = at + 8, size = 24 + 8 * n, child = place + 24 + 8 * n;
  if (c.out != nullptr) {
    c.W32(place, c.R32(at));
    c.W32(place + 4, static_cast<uint32_t>(n));
    c.Ptr(place + 8, place + 24);
  }
  // size grows by the decoded length and from by the stored one, which is 4 bytes shorter for each
  // setting.
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t stored = 0;
    if (c.out != nullptr) c.Ptr(place + 24 + 8 * i, child);
    const int64_t s = DevsSetting(c, from, child, &stored);
    if (s < 0) return kRefused;
    size += static_cast<uint64_t>(s);
    child += static_cast<uint64_t>(s);
    from += stored;
  }
  return size > 0x7FFFFFFFull ? kRefused : static_cast<int64_t>(size);
}

int64_t DevsPlatform(const Ctx& c, uint64_t at, uint64_t place) {
  if (!c.Has(at, 12)) return kRefused;
  const uint64_t n = c.R32(at + 8);
  if (n > c.size / 8) return kRefused;
  uint64_t from = at + 12, size = 24 + 8 * n, child = place + 24 + 8 * n;
  if (c.out != nullptr) {
    c.Copy(place, at, 4);
    c.W32(place + 4, c.R32(at + 4));
    c.W32(place + 8, static_cast<uint32_t>(n));
    c.Ptr(place + 16, place + 24);
  }
  for (uint64_t i = 0; i < n; ++i) {
    if (!c.Has(from, 8)) return kRefused;
    const uint64_t stored = c.R32(from);
    // A combination states its own stored size, which moves the walk to the next one. A value
    // below its 8-byte head would make the walk stall or overlap that head.
    if (stored < 8) return kRefused;
    if (c.out != nullptr) c.Ptr(place + 24 + 8 * i, child);
    const int64_t s = DevsCombination(c, from, child);
    if (s < 0) return kRefused;
    size += static_cast<uint64_t>(s);
    child += static_cast<uint64_t>(s);
    from += stored;
  }
  return size > 0x7FFFFFFFull ? kRefused : static_cast<int64_t>(size);
}

int64_t ReadDevs(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t n = c.R32(8);
  if (n > c.size / 12) return kRefused;
  uint64_t from = 12, size = 24 + 8 * n, child = 24 + 8 * n;
  if (c.out != nullptr) {
    c.Head();
    c.W32(8, static_cast<uint32_t>(n));
    c.Ptr(16, 24);
  }
  for (uint64_t i = 0; i < n; ++i) {
    if (!c.Has(from, 12)) return kRefused;
    const uint64_t stored = c.R32(from + 4);
    // The same rule one level up: a platform's head takes 12 bytes.
    if (stored < 12) return kRefused;
    if (c.out != nullptr) c.Ptr(24 + 8 * i, child);
    const int64_t s = DevsPlatform(c, from, child);
    if (s < 0) return kRefused;
    size += static_cast<uint64_t>(s);
    child += static_cast<uint64_t>(s);
    from += stored;
    // Checked for each platform, so the running size stays far below the 64-bit range.
    if (size > 0x7FFFFFFFull) return kRefused;
  }
  return static_cast<int64_t>(size);
}

// Response curves: per measurement type a structure found through the tag's
// offset array, holding per channel a measurement count, an XYZNumber and
// the response16Numbers.
int64_t Rcs2Structure(const Ctx& c, uint64_t at, uint64_t channels, uint64_t place) {
  if (!c.Has(at, 4 + 16 * channels)) return kRefused;
  uint64_t measurements = 0;
  // Summed in 64 bits: at most 65535 channels with 32-bit counts cannot wrap, even when multiplied
  // by 8 below.
  for (uint64_t k = 0; k < channels; ++k) measurements += c.R32(at + 4 + 4 * k);
  const uint64_t responses_at = at + 4 + 16 * channels;
  if (!c.Has(responses_at, 8 * measurements)) return kRefused;
  // 32 bytes of head, then per channel a count (4), an XYZ (12) and a pointer (8), then 8 bytes
  // per measurement and 8 spare. Four channels with 2 measurements each give 200.
  const uint64_t size = 24 * channels + 40 + 8 * measurements;
  if (c.out != nullptr) {
    const uint64_t counts = place + 32, xyz = counts + 4 * channels, ptrs = xyz + 12 * channels,
                   data = ptrs + 8 * channels;
    c.Copy(place, at, 4);
    c.Ptr(place + 8, counts);
    c.Ptr(place + 16, xyz);
    c.Ptr(place + 24, ptrs);
    uint64_t from = responses_at, to = data;
    for (uint64_t k = 0; k < channels; ++k) {
      const uint64_t n = c.R32(at + 4 + 4 * k);
      c.W32(counts + 4 * k, static_cast<uint32_t>(n));
      for (uint64_t j = 0; j < 3; ++j) c.Fixed(xyz + 12 * k + 4 * j, at + 4 + 4 * channels + 12 * k + 4 * j);
      c.Ptr(ptrs + 8 * k, to);
      for (uint64_t r = 0; r < n; ++r) {
        // A response is a 16-bit code, a reserved half and a fixed number, so converting four
        // halves yields the {integer, fraction} form for the last two.
        for (uint64_t h = 0; h < 4; ++h) c.W16(to + 2 * h, c.R16(from + 2 * h));
        to += 8;
        from += 8;
      }
    }
  }
  return static_cast<int64_t>(size);
}

int64_t ReadRcs2(const Ctx& c) {
  if (!c.Has(0, 12)) return kRefused;
  const uint64_t channels = c.R16(8), types = c.R16(10);
  if (!c.Has(12, 4 * types)) return kRefused;
  uint64_t size = 32 + 8 * types, place = 32 + 8 * types;
  if (c.out != nullptr) {
    c.Head();
    c.W16(8, static_cast<uint16_t>(channels));
    c.W16(10, static_cast<uint16_t>(types));
    c.Ptr(16, 32);
  }
  for (uint64_t t = 0; t < types; ++t) {
    if (c.out != nullptr) c.Ptr(32 + 8 * t, place);
    // The offset counts from the start of the tag. Two types may name the same structure; it is
    // then decoded twice, into separate places.
    const int64_t s = Rcs2Structure(c, c.R32(12 + 4 * t), channels, place);
    if (s < 0) return kRefused;
    size += static_cast<uint64_t>(s);
    place += static_cast<uint64_t>(s);
    if (size > 0x7FFFFFFFull) return kRefused;
  }
  return static_cast<int64_t>(size);
}

// Links a signature to its reader. The row's position is stored in the record as type_index, so
// reordering or inserting rows changes what users of that index see.
struct Reader {
  char signature[5];
  int64_t (*read)(const Ctx&);  // null: no reader for this type here
};

// Searched in this order; the row is the type index.
const Reader kReaders[kIccTypeCount] = {
    {"chrm", &ReadChrm}, {"clro", &ReadClro},   {"clrt", &ReadClrt},      {"crdi", &ReadCrdi},
    {"curv", &ReadCurv}, {"data", &ReadData},   {"dtim", &ReadDtim},      {"devs", &ReadDevs},
    {"mft2", &ReadLutN<2>}, {"mft1", &ReadLutN<1>}, {"mAB ", &ReadMAB},   {"mBA ", &ReadMBA},
    {"meas", &ReadMeas}, {"mluc", &ReadMluc},   {"ncol", &ReadNcol},       {"ncl2", &ReadNcl2},
    {"para", &ReadPara}, {"pseq", &ReadPseq},     {"rcs2", &ReadRcs2},        {"sf32", &ReadFixedArray},
    {"scrn", &ReadScrn}, {"sig ", &ReadSig},    {"text", &ReadText},      {"uf32", &ReadFixedArray},
    {"bfd ", &ReadBfd},   {"ui08", &ReadUInts<1>}, {"ui16", &ReadUInts<2>}, {"ui32", &ReadUInts<4>},
    {"ui64", &ReadUInts<8>}, {"view", &ReadView}, {"XYZ ", &ReadXYZ},     {"desc", &ReadDesc},
    {"grdi", &ReadGrdi}, {"ebbp", &ReadEbbp},
};

// The row that decodes the tag and its body size; -1 when none does.
int Find(const Ctx& c, int64_t* size) {
  // The signature and the reserved bytes must be there before the signature can be compared.
  if (c.size < 8) return -1;
  for (int i = 0; i < static_cast<int>(kIccTypeCount); ++i) {
    if (kReaders[i].read == nullptr || std::memcmp(kReaders[i].signature, c.raw, 4) != 0) continue;
    // Must run with a null output: this call is the sizing pass, and a set output would be written
    // before its size is known.
    const int64_t s = kReaders[i].read(c);
    if (s > 0) {
      *size = s;
      return i;
    }
  }
  return -1;
}

}  // namespace

// Returns the bytes needed for head and body together, or 0 when the tag cannot be decoded. The
// header may be null here, though read_tag insists on one.
int32_t read_tag_size(const PVKPS_Header* header, const uint8_t* raw, uint32_t size) {
  if (raw == nullptr) return 0;
  const Ctx c{header, raw, size, nullptr, Notes{nullptr, nullptr}};
  int64_t body = 0;
  // The result is a signed 32-bit number, so the sum with the head is limited as well as the body.
  if (Find(c, &body) < 0 || body + kIccTagBodyOffset > 0x7FFFFFFF) return 0;
  return static_cast<int32_t>(body + kIccTagBodyOffset);
}

// Fills a record that the caller has sized with read_tag_size; the capacity is not checked here.
// On refusal it returns null with the notes already reset and type_index not set.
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
  // Set only after Find has accepted the tag, which turns the second call of the same reader into
  // the fill pass.
  c.out = static_cast<uint8_t*>(record) + kIccTagBodyOffset;
  kReaders[row].read(c);
  return record;
}

// Called twice: with a null record it reports the size through needed, then with a record it
// expects the buffer's capacity there. The sizing call also returns PVKPS_OK for a tag that cannot
// be decoded, with needed set to 0.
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
  // The size is worked out again from the bytes at hand, so a capacity obtained for a different,
  // smaller tag is refused before anything is written.
  if (want <= 0 || static_cast<uint32_t>(want) > *needed) return PVKPS_ERR_ARGUMENT;
  return read_tag(&header, raw, static_cast<uint32_t>(size), record) != nullptr ? PVKPS_OK : PVKPS_ERR_ARGUMENT;
}
