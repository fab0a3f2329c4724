// Print-file bodies from the fuzzer. The first byte picks the case:
// even - the DTF and UV body readers over the remaining bytes, with the page
//        shape from the next four bytes;
// odd  - one halftone line through the DTF writer's bit records and back
//        through the reader, which must give the line back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common/ByteReader.h"
#include "render/writer/DtfFilePrintData.h"
#include "testkit/printfile/PrintFileReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::ByteReader in(data, size);
  const uint8_t mode = in.Byte();
  const int lines = in.Byte() % 8;
  const int inks = in.Byte() % 5 + 1;
  const int bits = in.Byte() % 2 + 1;
  const size_t line_bytes = in.Byte() % 40;
  std::vector<uint8_t> rest(data + (size - in.Left()), data + size);
  zr::testkit::FilePage page;
  size_t used = 0;
  std::string error;
  if (mode % 2 == 0) {
    if (zr::testkit::ReadDtfPage(rest.data(), rest.size(), lines, inks, bits, line_bytes, page, used, error) &&
        used > rest.size())
      std::abort();
    size_t offset = 0;
    if (zr::testkit::FindDtfPage(rest.data(), rest.size(), lines, inks, bits, line_bytes, page, offset, used, error) &&
        (offset > rest.size() || used > rest.size() - offset))
      std::abort();
    const size_t record = (line_bytes + 3) / 4 * 4;
    if (zr::testkit::ReadUvPage(rest.data(), rest.size(), lines, inks, record, line_bytes, page, used, error) &&
        used > rest.size())
      std::abort();
    return 0;
  }
  // The line: the remaining bytes, pixels past the line's width cleared.
  std::vector<uint8_t> high, low, body = {0x01, 0x01, 0, 0, 0x04, 0, 0, 0, 0x07, 0, 0, 0};
  CDtfFilePrintData::GetHalftoneBitData(rest.data(), static_cast<unsigned>(rest.size()), bits, high, low);
  body.insert(body.end(), high.begin(), high.end());
  body.insert(body.end(), low.begin(), low.end());
  if (!zr::testkit::ReadDtfPage(body.data(), body.size(), 1, 1, bits, rest.size(), page, used, error)) std::abort();
  if (used != body.size() || page.planes[0][0] != rest) std::abort();
  return 0;
}
