/*
 * Loads a resource file into the parameter store in two stages. The reader first takes the bytes
 * into memory, checks signature, length and MD5 digest, and parses header, directory, index and
 * records through a bounded cursor; the loader then copies the parsed records into the store.
 * Structural reads that leave the digested range end as a checksum mismatch. The version check
 * comes last, because it needs the parsed records.
 */
#include "inkestimate/selvik/RscFileReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <boost/filesystem.hpp>

#include "inkestimate/ohl/Md5.h"
#include "inkestimate/selvik/BuildInfo.h"
#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/ParamDict.h"

namespace selvik {

const std::uint8_t RscFileReader::kSignature[kSignatureSize] = {
    0x89, 'Z', 'R', 'A', 'N', 'R', 'S', 'C', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x00};

namespace {

constexpr const char* kChecksumMismatch = "Resource checksum is mismuch.";

// A read outside the digested range: the file cannot be well formed, which a
// short or damaged file shows as a checksum mismatch.
struct OutOfRange {};

// Bounded reader over the digested bytes; every value in the file's byte order.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size, bool bigEndian)
      : data_(data), size_(size), bigEndian_(bigEndian) {}

  void Seek(std::uint64_t offset) {
    // An offset equal to the size is accepted, and the next read fails instead. Keeping pos_ at or
    // below size_ is what stops Remaining() from wrapping around.
    if (offset > size_) throw OutOfRange{};
    pos_ = static_cast<std::size_t>(offset);
  }
  std::size_t Pos() const { return pos_; }
  std::size_t Remaining() const { return size_ - pos_; }

  template <typename T>
  T Get() {
    if (Remaining() < sizeof(T)) throw OutOfRange{};
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, data_ + pos_, sizeof(T));
    // Big-endian bytes are reversed and others copied as they are, which relies on a little-endian
    // host. In an "MM" file 00 00 01 02 becomes 02 01 00 00, read as 258.
    if (bigEndian_) std::reverse(bytes, bytes + sizeof(T));
    pos_ += sizeof(T);
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  template <typename T>
  std::vector<T> GetVector(std::size_t count) {
    // Dividing avoids the overflow that count * sizeof(T) could have. With 20 bytes left, 20 / 8 =
    // 2, so two doubles fit and a count of 3 throws before the vector is allocated.
    if (Remaining() / sizeof(T) < count) throw OutOfRange{};
    std::vector<T> values(count);
    for (auto& v : values) v = Get<T>();
    return values;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool bigEndian_;
  std::size_t pos_ = 0;
};

}  // namespace

// The caller must supply kHeaderSize bytes. Read() needs the length before ReadBuffer has set
// bigEndian_, so the byte order is taken from the header itself.
std::uint32_t RscFileReader::LengthField(const std::uint8_t* header) {
  const bool big = header[16] == 'M' && header[17] == 'M';
  Cursor in(header, kHeaderSize, big);
  in.Seek(20);
  return in.Get<std::uint32_t>();
}

void RscFileReader::Read() {
  boost::system::error_code ec;
  // With an error code, a failed status query does not throw; it yields a status that fails the
  // test below and ends as InvalidArgument.
  const auto status = boost::filesystem::status(path_, ec);
  if (!boost::filesystem::exists(status) || !boost::filesystem::is_regular_file(status)) {
    throw InvalidArgument("Not exists resource file({0}).", path_);
  }
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw InvalidResource("Cannot read resource file({0}).", path_);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in) throw InvalidResource("Cannot read resource file({0}).", path_);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size);
    // Only the header and, when the file holds them, the L bytes that the
    // digest and the trailer cover are read; nothing later is ever looked at.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeaderSize)));
    std::uint64_t wanted = bytes.size();
    if (bytes.size() == kHeaderSize) {
      if (!in.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize)) {
        throw InvalidResource("Cannot read resource file({0}).", path_);
      }
      const std::uint32_t length = LengthField(bytes.data());
      // A length beyond the file keeps just the header: for L = 1000 in a 600-byte file, 48 bytes
      // go to ReadBuffer, which refuses them because 1000 > 48. A length below 48 still keeps the
      // whole header.
      if (length <= fileSize) wanted = std::max<std::uint64_t>(length, kHeaderSize);
      bytes.resize(static_cast<std::size_t>(wanted));
      const std::streamsize rest = static_cast<std::streamsize>(wanted - kHeaderSize);
      if (rest > 0 && !in.read(reinterpret_cast<char*>(bytes.data() + kHeaderSize), rest)) {
        throw InvalidResource("Cannot read resource file({0}).", path_);
      }
    } else if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      throw InvalidResource("Cannot read resource file({0}).", path_);
    }
  }
  ReadBuffer(bytes.data(), bytes.size());
}

void RscFileReader::ReadBuffer(const std::uint8_t* data, std::size_t size) {
  // Records are appended below, so a reader used twice would otherwise mix two files.
  index_.clear();
  records_.clear();
  if (size < kSignatureSize || std::memcmp(data, kSignature, kSignatureSize) != 0) {
    throw InvalidResource("File signature mismatch.");
  }
  bigEndian_ = size >= kSignatureSize + 2 && data[16] == 'M' && data[17] == 'M';

  // The digest is checked before anything in the file sizes a loop or an
  // allocation; afterwards every structure must lie inside the digested bytes.
  if (size < kHeaderSize) throw InvalidResource(kChecksumMismatch);
  length_ = LengthField(data);
  // L counts the trailing digest too, so a smaller L would make the subtraction below wrap. With L
  // = 500 the digest covers bytes 0 to 483 and is stored in bytes 484 to 499.
  if (length_ < kDigestSize || length_ > size) throw InvalidResource(kChecksumMismatch);
  const std::size_t body = length_ - kDigestSize;
  std::uint8_t digest[ohl::MD5::kDigestSize];
  ohl::MD5::CalculateDigest(digest, data, body);
  if (std::memcmp(digest, data + body, kDigestSize) != 0) throw InvalidResource(kChecksumMismatch);

  try {
    Cursor in(data, body, bigEndian_);
    // Skips the signature and the two byte-order characters. The reads below must keep their
    // widths even where the value is dropped, since they place L at offset 20 and the directory
    // offset at 28, and end at 48.
    in.Seek(18);
    in.Get<std::uint8_t>();
    in.Get<std::uint8_t>();
    in.Get<std::uint32_t>();  // L, read above
    in.Get<std::uint32_t>();
    dirOffset_ = in.Get<std::uint32_t>();
    in.Get<std::uint64_t>();
    in.Get<std::uint64_t>();

    in.Seek(dirOffset_);
    in.Get<std::uint32_t>();
    indexOffset_ = in.Get<std::uint32_t>();
    recordsOffset_ = in.Get<std::uint32_t>();
    in.Get<std::uint32_t>();

    in.Seek(indexOffset_);
    recordCount_ = in.Get<std::uint32_t>();
    in.Get<std::uint32_t>();
    // An index entry takes 8 bytes, an id and a 32-bit value. Checking the total first rejects an
    // oversized count before the loop starts.
    if (in.Remaining() / 8 < recordCount_) throw OutOfRange{};
    for (std::uint32_t i = 0; i < recordCount_; ++i) {
      const AnParamId id = in.Get<std::uint32_t>();
      // For a repeated id the last entry wins. The index is not used to find records; they are
      // read in sequence below.
      index_[id] = in.Get<std::uint32_t>();
    }

    in.Seek(recordsOffset_);
    // Every record takes at least its 8-byte head.
    if (in.Remaining() / 8 < recordCount_) throw OutOfRange{};
    records_.reserve(recordCount_);
    for (std::uint32_t i = 0; i < recordCount_; ++i) {
      PidData rec;
      rec.id = in.Get<std::uint32_t>();
      rec.type = in.Get<std::uint8_t>();
      rec.count = in.Get<std::uint8_t>();
      rec.reserved[0] = in.Get<std::uint8_t>();
      rec.reserved[1] = in.Get<std::uint8_t>();
      // The type decides how many bytes follow the record head, so an unknown one cannot be
      // skipped. Its exception is not an OutOfRange and passes the handler below with its own
      // text.
      switch (rec.type) {
        case 0:
        case 1: rec.values = in.GetVector<std::int32_t>(rec.count); break;
        case 2: rec.values = in.GetVector<std::uint8_t>(rec.count); break;
        case 3: rec.values = in.GetVector<char>(rec.count); break;
        case 4: rec.values = in.GetVector<float>(rec.count); break;
        case 5: rec.values = in.GetVector<double>(rec.count); break;
        default: throw InvalidResource("resource conteins uknown data type.");
      }
      records_.push_back(std::move(rec));
    }
    // The trailer follows the last record directly.
    if (in.Pos() != body) throw OutOfRange{};
  } catch (const OutOfRange&) {
    records_.clear();
    index_.clear();
    throw InvalidResource(kChecksumMismatch);
  }
  // Runs outside the try block, so a version failure keeps its own message.
  CheckLowestVersion();
}

// The first record with the version id decides. If there is none, or it is empty, the file is
// accepted.
void RscFileReader::CheckLowestVersion() const {
  for (const PidData& rec : records_) {
    if (rec.id != ANIDS32_AN_LOWEST_VERSION) continue;
    if (rec.count == 0) return;
    // A record of another element type fails the typed access (bad_any_cast).
    const auto& values = boost::any_cast<const std::vector<std::int32_t>&>(rec.values);
    // For integers this means greater than kVersion: if kVersion were 120, a lowest version of 120
    // would pass and 121 would throw.
    if (values.front() >= build::kVersion + 1) {
      throw InvalidResource("Resource lowest versionn is {0}, but SDK vesion is {1}.", values.front(),
                            build::kVersion);
    }
    return;
  }
}

std::int32_t RscLoader::Load(const std::string& path, ParamDict& dict) {
  RscFileReader reader(path);
  reader.Read();
  Apply(reader, dict);
  return 0;
}

// Records are applied in file order, so a later one with the same id replaces the earlier value. A
// record with a count of 0 erases the id from the store. The casts must name the vector types that
// ReadBuffer stored, or they throw bad_any_cast.
void RscLoader::Apply(const RscFileReader& reader, ParamDict& dict) {
  for (const PidData& rec : reader.Records()) {
    switch (rec.type) {
      case 0:
      case 1: {
        const auto& v = boost::any_cast<const std::vector<std::int32_t>&>(rec.values);
        dict.SetParams<int>(rec.id, v.data(), v.size());
        break;
      }
      case 2: {
        const auto& v = boost::any_cast<const std::vector<std::uint8_t>&>(rec.values);
        dict.SetParams<unsigned char>(rec.id, v.data(), v.size());
        break;
      }
      case 3: {
        const auto& v = boost::any_cast<const std::vector<char>&>(rec.values);
        dict.SetParams<char>(rec.id, v.data(), v.size());
        break;
      }
      case 4: {
        const auto& v = boost::any_cast<const std::vector<float>&>(rec.values);
        dict.SetParams<float>(rec.id, v.data(), v.size());
        break;
      }
      case 5: {
        const auto& v = boost::any_cast<const std::vector<double>&>(rec.values);
        dict.SetParams<double>(rec.id, v.data(), v.size());
        break;
      }
      default: Logger::Log(LogLevel::error, "cannnot lead type from {}", rec.id); break;
    }
  }
}

}  // namespace selvik
