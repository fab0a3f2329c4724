/*
 * Builds an ink resource image in memory: signature, byte-order mark, header, directory, id index,
 * records and an MD5 trailer. Build and BuildWithMark pick the mark and hand over to BuildImpl,
 * which appends through Out so that one flag sets the byte order of the numbers. Replaced lengths,
 * offsets and counts go in before the digest is computed; byte flips, appended bytes and
 * truncation come after it. WriteFile stores the finished bytes unchanged.
 */
#include "testkit/inkres/InkResWriter.h"

#include <cstring>
#include <fstream>

#include "inkestimate/ohl/Md5.h"

namespace inkres {

Record Record::Int(std::uint32_t id, std::vector<std::int64_t> v, std::uint8_t type) {
  Record r;
  r.id = id;
  r.type = type;
  r.ints = std::move(v);
  return r;
}
Record Record::Real(std::uint32_t id, std::vector<double> v, std::uint8_t type) {
  Record r;
  r.id = id;
  r.type = type;
  r.reals = std::move(v);
  return r;
}
Record Record::Bytes(std::uint32_t id, std::vector<std::int64_t> v) { return Int(id, std::move(v), 2); }
Record Record::Chars(std::uint32_t id, const std::string& text) {
  // Where char is signed, a byte such as 0xE9 is held as -23; the uint8_t cast in WriteValues
  // turns it back into 0xE9.
  return Int(id, std::vector<std::int64_t>(text.begin(), text.end()), 3);
}
// Picks the same vector that WriteValues reads, which keeps its index in range.
std::size_t Record::ValueCount() const { return (type == 4 || type == 5) ? reals.size() : ints.size(); }

namespace {

class Out {
 public:
  explicit Out(bool big) : big_(big) {}
  std::vector<std::uint8_t> bytes;

  void Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U32(std::uint32_t v) { Num(v, 4); }
  void U64(std::uint64_t v) { Num(v, 8); }
  void Num(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      // For 0x01020304 at width 4, big-endian shifts of 24, 16, 8, 0 give 01 02 03 04;
      // little-endian gives 04 03 02 01.
      const int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
      bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  // The four bytes must already be in the buffer, since nothing is grown here.
  void PutU32At(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (big_ ? 8 * (3 - i) : 8 * i));
  }

 private:
  bool big_;
};

void WriteValues(Out& out, const Record& r) {
  for (std::size_t i = 0; i < r.ValueCount(); ++i) {
    switch (r.type) {
      case 2:
      case 3: out.U8(static_cast<std::uint8_t>(r.ints[i])); break;
      case 4: {
        const float f = static_cast<float>(r.reals[i]);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        out.U32(bits);
        break;
      }
      case 5: {
        std::uint64_t bits;
        std::memcpy(&bits, &r.reals[i], 8);
        out.U64(bits);
        break;
      }
      default: out.U32(static_cast<std::uint32_t>(r.ints[i])); break;
    }
  }
}

std::vector<std::uint8_t> BuildImpl(const std::vector<Record>& records, char m0, char m1,
                                    const Faults& f) {
  static const std::uint8_t kSig[16] = {0x89, 'Z', 'R', 'A', 'N', 'R', 'S', 'C',
                                        0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  const bool big = (m0 == 'M' && m1 == 'M');
  Out out(big);
  const std::uint32_t n = static_cast<std::uint32_t>(records.size());
  // These offsets must match the writes below. The index takes 8 bytes plus 8 per record, so two
  // records put the record area at 64 + 8 + 16 = 88.
  const std::uint32_t dir = 48, index = 64, recs = index + 8 + 8 * n;

  out.Raw(kSig, 16);
  out.U8(static_cast<std::uint8_t>(m0));
  out.U8(static_cast<std::uint8_t>(m1));
  out.U8(0);
  out.U8(0);
  const std::size_t lengthAt = out.bytes.size();
  out.U32(0);  // L, patched below
  out.U32(0);
  out.U32(f.dirOffset.value_or(dir));
  out.U64(0);
  out.U64(0);
  // directory
  out.U32(0);
  out.U32(f.indexOffset.value_or(index));
  out.U32(f.recordsOffset.value_or(recs));
  out.U32(0);
  // id index
  out.U32(f.recordCount.value_or(n));
  out.U32(0);
  for (std::uint32_t i = 0; i < n; ++i) {
    out.U32(records[i].id);
    out.U32(i);
  }
  for (const Record& r : records) {
    out.U32(r.id);
    out.U8(r.type);
    out.U8(r.count.value_or(static_cast<std::uint8_t>(r.ValueCount())));
    out.U8(0);
    out.U8(0);
    WriteValues(out, r);
  }
  const std::size_t body = out.bytes.size();
  // The length includes the 16 digest bytes still to come, and is patched before hashing because
  // the digest covers it.
  out.PutU32At(lengthAt, f.length.value_or(static_cast<std::uint32_t>(body + 16)));
  std::uint8_t digest[16];
  ohl::MD5::CalculateDigest(digest, out.bytes.data(), body);
  out.Raw(digest, 16);

  // Index body is the first digest byte.
  if (f.flipDigest) out.bytes[body] ^= 0xFF;
  if (f.flipSignatureByte >= 0 && f.flipSignatureByte < 16) out.bytes[f.flipSignatureByte] ^= 0x01;
  out.bytes.insert(out.bytes.end(), f.appended.begin(), f.appended.end());
  // Cutting last means appended bytes can be cut too; a size at or beyond the end changes nothing.
  if (f.truncateTo != 0 && f.truncateTo < out.bytes.size()) out.bytes.resize(f.truncateTo);
  return std::move(out.bytes);
}

}  // namespace

std::vector<std::uint8_t> Build(const std::vector<Record>& records, ByteOrder order, const Faults& faults) {
  return order == ByteOrder::Big ? BuildImpl(records, 'M', 'M', faults) : BuildImpl(records, 'I', 'I', faults);
}

std::vector<std::uint8_t> BuildWithMark(const std::vector<Record>& records, char m0, char m1,
                                        const Faults& faults) {
  return BuildImpl(records, m0, m1, faults);
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace inkres
