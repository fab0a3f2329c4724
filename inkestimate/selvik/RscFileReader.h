// Reader of the ink-consumption resource file: signature, header, directory,
// id index, typed records and an MD5 trailer, little- or big-endian ("MM").
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "inkestimate/selvik/AnParamId.h"

namespace selvik {

class ParamDict;

// One record in memory; `values` holds a vector of the type code's element type.
struct PidData {
  AnParamId id = 0;
  std::uint8_t type = 0;
  std::uint8_t count = 0;
  std::uint8_t reserved[2] = {0, 0};
  boost::any values;
};

class RscFileReader {
 public:
  static constexpr std::size_t kSignatureSize = 16;
  static const std::uint8_t kSignature[kSignatureSize];
  static constexpr std::size_t kHeaderSize = 48;
  static constexpr std::size_t kDigestSize = 16;

  explicit RscFileReader(std::string path) : path_(std::move(path)) {}

  // Reads and checks the file named at construction; throws on any fault.
  void Read();
  // The same checks over bytes already in memory.
  void ReadBuffer(const std::uint8_t* data, std::size_t size);

  // The total length L of a header of kHeaderSize bytes, in its byte order.
  static std::uint32_t LengthField(const std::uint8_t* header);

  const std::vector<PidData>& Records() const { return records_; }
  const std::map<AnParamId, std::uint32_t>& IdIndex() const { return index_; }
  bool BigEndian() const { return bigEndian_; }

 private:
  void CheckLowestVersion() const;

  std::string path_;
  bool bigEndian_ = false;
  std::uint32_t length_ = 0;       // L: digest range plus 16
  std::uint32_t dirOffset_ = 0;    // D
  std::uint32_t indexOffset_ = 0;  // X
  std::uint32_t recordsOffset_ = 0;  // R
  std::uint32_t recordCount_ = 0;  // N
  std::map<AnParamId, std::uint32_t> index_;
  std::vector<PidData> records_;
};

class RscLoader {
 public:
  // Validates the whole file, then copies its records into the store.
  // Returns 0; every failure is an exception and leaves the store untouched.
  static std::int32_t Load(const std::string& path, ParamDict& dict);
  // Copies the records of a checked reader into the store.
  static void Apply(const RscFileReader& reader, ParamDict& dict);
};

}  // namespace selvik
