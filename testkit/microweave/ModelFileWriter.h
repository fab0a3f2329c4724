// Model files and compressed model resources for tests and sample kits.
//
//   zr::testkit::ModelFile f;
//   f.Raw(256, model_bytes).U16(768, {1, 2});
//   f.Write("/tmp/model.mwr");
//
// A model file is a container file with "MWR" in root entry 0x40000001 and
// every resource as entry {0x40000016, id}.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/tdff/TdffWriter.h"

namespace zr::testkit {

class ModelFile {
 public:
  ModelFile();
  ModelFile& Raw(int id, const std::vector<std::uint8_t>& bytes);
  ModelFile& U16(int id, const std::vector<std::uint16_t>& v);
  ModelFile& S32(int id, const std::vector<std::int32_t>& v);
  std::vector<unsigned char> Image(unsigned short endian = TDFF_ENDIAN_LITTLE) { return w_.Image(endian); }
  void Write(const std::string& file, unsigned short endian = TDFF_ENDIAN_LITTLE) { w_.WriteFile(file, endian); }

 private:
  TdffWriter w_;
};

// The compressed form of a plain model resource (at least 9 bytes): its bytes
// 0-3, byte 4 = 1, the size behind the header scrambled into bytes 5-8, then
// the resource coder's stream of bytes 9 onward without its 4-byte size field.
std::vector<std::uint8_t> CompressModelResource(const std::vector<std::uint8_t>& plain);

// Bytes 5-8 of a compressed header for a decoded size.
void StorePackedSize(std::uint8_t* header, std::uint32_t packedSize);

}  // namespace zr::testkit
