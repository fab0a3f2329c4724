/*
 * Collects resources into a container file and turns a plain model resource into its compressed
 * form. ModelFile wraps a single container writer: the constructor puts in the marker entry, each
 * adder stores one resource under the shared directory tag and returns the object for chaining,
 * and nothing reaches disk until Write. WriteModelFile runs that whole sequence for a list of raw
 * resources. CompressModelResource is independent of it and returns bytes that can then be passed
 * to Raw.
 */
#include "testkit/microweave/ModelFileImage.h"
#include "testkit/microweave/ModelFileWriter.h"

#include <cstring>
#include <stdexcept>

#include "halftone/rsccoder/RscCoder.h"

namespace zr::testkit {

namespace {
constexpr int kMagicTag = 0x40000001;
constexpr int kResourceDir = 0x40000016;
}  // namespace

ModelFile::ModelFile() { w_.Str({kMagicTag}, "MWR"); }

ModelFile& ModelFile::Raw(int id, const std::vector<std::uint8_t>& bytes) {
  w_.Raw({kResourceDir, id}, bytes);
  return *this;
}

ModelFile& ModelFile::U16(int id, const std::vector<std::uint16_t>& v) {
  w_.U16({kResourceDir, id}, v);
  return *this;
}

ModelFile& ModelFile::S32(int id, const std::vector<std::int32_t>& v) {
  w_.S32({kResourceDir, id}, v);
  return *this;
}

// Written from the header layout, apart from the library's reader.
void StorePackedSize(std::uint8_t* h, std::uint32_t n) {
  // The byte order is neither little nor big endian: n = 0x11223344 gives 22 44 11 33 in bytes 5
  // to 8.
  h[5] = static_cast<std::uint8_t>((n >> 16) & 0xFF);
  h[6] = static_cast<std::uint8_t>(n & 0xFF);
  h[7] = static_cast<std::uint8_t>((n >> 24) & 0xFF);
  h[8] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
}

std::vector<std::uint8_t> CompressModelResource(const std::vector<std::uint8_t>& plain) {
  if (plain.size() < 9) throw std::invalid_argument("a model resource has a 9-byte header");
  const std::size_t body = plain.size() - 9;
  const std::vector<std::uint8_t> stream = zr::rsc::CompressToVector(plain.data() + 9, body);
  if (stream.size() < zr::rsc::kRawSizeBytes) throw std::runtime_error("coder gave no stream");
  // One sized buffer filled in place (an append here trips a GCC 12 bounds
  // warning on the header's fixed size).
  const std::size_t bits = stream.size() - zr::rsc::kRawSizeBytes;
  std::vector<std::uint8_t> out(9 + bits);
  std::memcpy(out.data(), plain.data(), 9);
  // Must follow the copy of the nine header bytes, which would otherwise put the plain form's byte
  // 4 and size bytes back.
  out[4] = 1;
  // The size stored is that of the data before compression, not the length of the stream that
  // follows.
  StorePackedSize(out.data(), static_cast<std::uint32_t>(body));
  if (bits != 0) std::memcpy(out.data() + 9, stream.data() + zr::rsc::kRawSizeBytes, bits);
  return out;
}

}  // namespace zr::testkit

namespace zr::testkit::mw {

void WriteModelFile(const std::string& path, const std::vector<std::pair<int, std::vector<std::uint8_t>>>& resources) {
  ModelFile f;
  for (const auto& [id, bytes] : resources) f.Raw(id, bytes);
  f.Write(path);
}

}  // namespace zr::testkit::mw
