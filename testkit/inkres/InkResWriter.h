// Writer of ink-consumption resource files for tests, in either byte order,
// with switches that damage one field at a time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace inkres {

enum class ByteOrder { Little, Big };

// One record. Type codes 0 and 1 write `ints` as 32-bit integers, 2 as bytes,
// 3 as characters, 4 writes `reals` as 32-bit reals, 5 as 64-bit reals; any
// other code writes `ints` as 32-bit integers (a damaged record).
struct Record {
  std::uint32_t id = 0;
  std::uint8_t type = 1;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::optional<std::uint8_t> count;  // written count; default: number of values

  static Record Int(std::uint32_t id, std::vector<std::int64_t> v, std::uint8_t type = 1);
  static Record Real(std::uint32_t id, std::vector<double> v, std::uint8_t type = 5);
  static Record Bytes(std::uint32_t id, std::vector<std::int64_t> v);
  static Record Chars(std::uint32_t id, const std::string& text);
  std::size_t ValueCount() const;
};

// Single-field damage. Fields marked "sealed" are changed before the digest is
// computed, so the file's digest still matches and only the structure is bad.
struct Faults {
  int flipSignatureByte = -1;                 // index 0..15
  std::optional<std::uint32_t> length;        // L in the header (digest over the real range)
  std::optional<std::uint32_t> dirOffset;     // D, sealed
  std::optional<std::uint32_t> indexOffset;   // X, sealed
  std::optional<std::uint32_t> recordsOffset; // R, sealed
  std::optional<std::uint32_t> recordCount;   // N, sealed
  bool flipDigest = false;
  std::size_t truncateTo = 0;                 // 0: whole file
  std::vector<std::uint8_t> appended;         // bytes after the trailer
};

std::vector<std::uint8_t> Build(const std::vector<Record>& records, ByteOrder order,
                                const Faults& faults = {});
// Mark bytes for little-endian files; any pair but "MM" is little-endian.
std::vector<std::uint8_t> BuildWithMark(const std::vector<Record>& records, char m0, char m1,
                                        const Faults& faults = {});
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace inkres
