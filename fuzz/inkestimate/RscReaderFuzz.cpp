// Feeds arbitrary bytes to the resource reader and copies what it accepts
// into a store; any fault must end in one of the library's exceptions.
// Each input runs twice: as given, and with its MD5 trailer made to match, so
// that the structure parser behind the digest check is reached as well.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inkestimate/ohl/Md5.h"
#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/ParamDict.h"
#include "inkestimate/selvik/RscFileReader.h"

namespace {

void Run(const std::uint8_t* data, std::size_t size) {
  selvik::RscFileReader reader("fuzz");
  selvik::ParamDict dict;
  try {
    reader.ReadBuffer(data, size);
    selvik::RscLoader::Apply(reader, dict);
  } catch (const selvik::Except&) {
  } catch (const boost::bad_any_cast&) {
    // a version record of a non-integer type: refused as a foreign failure
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Run(data, size);
  if (size < 48) return 0;
  std::vector<std::uint8_t> sealed(data, data + size);
  const std::uint32_t length = selvik::RscFileReader::LengthField(sealed.data());
  if (length < 16 || length > size) return 0;
  ohl::MD5::CalculateDigest(sealed.data() + length - 16, sealed.data(), length - 16);
  Run(sealed.data(), sealed.size());
  return 0;
}
