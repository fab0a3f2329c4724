// Runs a job over whatever a resource file holds: any value the file gives
// the calculators must end in a result or one of the interface's failures.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "inkestimate/ohl/Md5.h"
#include "inkestimate/selvik/Calculator.h"
#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/ParamDict.h"
#include "inkestimate/selvik/RscFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 48) return 0;
  // The trailer is made to match so that every input reaches the calculators.
  std::vector<std::uint8_t> file(data, data + size);
  const std::uint32_t length = selvik::RscFileReader::LengthField(file.data());
  if (length < 16 || length > size) return 0;
  ohl::MD5::CalculateDigest(file.data() + length - 16, file.data(), length - 16);

  selvik::ParamDict dict;
  try {
    selvik::RscFileReader reader("fuzz");
    reader.ReadBuffer(file.data(), file.size());
    selvik::RscLoader::Apply(reader, dict);
    auto calc = selvik::CalculatorFactory::CreateInstance(dict);
    const std::uint64_t dots[3 * 8] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                       1000, 0, 7, 1u << 20, 3, 3, 0, 0, 1, 2, 2, 2};
    for (int page = 0; page < 2; ++page) {
      calc->ClearPage();
      try {
        calc->AddDotCount(8, dots);
        calc->CalcInkAmountPerPage();
      } catch (const selvik::Except&) {
      } catch (const std::out_of_range&) {
      }
    }
    calc->CalcInkAmountPerJob();
  } catch (const selvik::Except&) {
  } catch (const std::out_of_range&) {
    // positions beyond a list: reported as -1 by the interface
  } catch (const boost::bad_any_cast&) {
  }
  return 0;
}
