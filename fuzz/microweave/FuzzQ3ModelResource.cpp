// The older model-resource layout through its reader: a code or a parse,
// never a read outside a block. Input: unit number, paper source, instruction
// byte, then up to five blocks separated by "\xff\xfe\xfd"; the first is
// resource 256, the others answer the chained identifiers in the order asked.
#include <cstddef>
#include <cstdint>

#include "fuzz/microweave/Q3ChainedInput.h"
#include "microweave/resource/RscQ3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  q3fuzz::ChainedStore store(data, size);
  ZRF_COMMON t{};
  t.GetResource = q3fuzz::ChainedStore::Get;
  t.FreeResource = q3fuzz::ChainedStore::Free;
  t.resourceContext = &store;
  const IRACS_IDENTIFIER_Q3 id{data[0], static_cast<std::int8_t>(data[1])};
  mwq3::RSC_Q3_INSTANCE* rsc = nullptr;
  if (mwq3::RSC_Constructor(&rsc, &id, &t, data[2]) == 0) mwq3::RSC_Destructor(rsc);
  return 0;
}
