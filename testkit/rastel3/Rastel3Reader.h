// A level-3 page-data reader written from the command layout alone, for
// tests: it walks settings ("mkim"), process ("proc") and data-send ("dsnd")
// commands, decodes every strip with the testkit's RHv2 reader and puts the
// objects' rows back at their page rows. Anything malformed is refused with a
// reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zr::testkit {

struct Rastel3Object {
  size_t offset = 0;  // where its settings command starts
  int object = 0, resolution = 0;
  int32_t left = 0, top = 0, width = 0, rows = 0, rowPosition = 0;
  int l = 0, i = 0;
  std::vector<uint32_t> stripSizes;  // data bytes of each data-send command
  int stripType = -1;                // header byte 1 of the strips
  int channels = 0;                  // samples per pixel the strips carry (4 x groups, or 1)
};

struct Rastel3Page {
  std::vector<Rastel3Object> objects;
  // Page row -> the row's pixels, channels samples each (padding channels
  // of ink groups included).
  std::map<int32_t, std::vector<uint8_t>> rows;
  // Bytes that are no command (another command language between objects),
  // with the offset where they stood.
  std::vector<std::pair<size_t, uint8_t>> foreign;
};

// Reads a stream of whole objects. With allowForeign, bytes between objects
// that do not start a settings command (escape sequences of another command
// language too) are kept in `foreign`; otherwise any byte outside a command
// is an error. An empty string means success.
std::string ReadRastel3(const uint8_t* data, size_t size, Rastel3Page* page, bool allowForeign = false);
inline std::string ReadRastel3(const std::vector<uint8_t>& bytes, Rastel3Page* page, bool allowForeign = false) {
  return ReadRastel3(bytes.data(), bytes.size(), page, allowForeign);
}

}  // namespace zr::testkit
