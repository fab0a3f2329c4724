// Model resources of any shape through the resource module: a code or a
// parse, never a read outside the block.
#include <cstdint>
#include <cstring>

#include "microweave/platform/ResourceData.h"
#include "microweave/resource/RscModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  CIRACResourceData store;
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(size));
  std::memcpy(block, data, size);
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(size));
  ZRF_COMMON t = MakeZrfCommon();
  t.resourceContext = t.resourceContext2 = &store;
  const RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  if (RSC_Constructor(&rsc, &id, &t) == 0) RSC_Destructor(rsc);
  return 0;
}
