// A model resource of any shape through the logic engine: page start, the
// logic of mode 0 and the pass schedule. A code or a schedule; never a read
// outside the model's arrays, never an endless walk.
#include <cstdint>
#include <cstring>

#include "microweave/logic/LogicEngine.h"
#include "microweave/platform/ResourceData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 20 || size > (1u << 16)) return 0;
  CIRACResourceData store;
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(size));
  std::memcpy(block, data, size);
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(size));
  ZRF_COMMON zrf = MakeZrfCommon();
  zrf.resourceContext = zrf.resourceContext2 = &store;
  const RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  if (RSC_Constructor(&rsc, &id, &zrf) != 0) return 0;
  MLE_INSTANCE* mle = nullptr;
  if (MLE_Constructor(&mle, static_cast<std::int16_t>(data[size - 1] - 128), &zrf, rsc) == 0) {
    const std::uint8_t inks[2] = {
        rsc->mle->p_column_ink.empty() ? std::uint8_t{0} : rsc->mle->p_column_ink[0], data[size - 2]};
    const std::int32_t length = 50 + (data[size - 3] | data[size - 4] << 8);
    if (MLE_StartPage(mle, length, 1 + (data[size - 5] & 1), inks, nullptr) == 0 && MLE_GetResouceData(mle, 0) == 0)
      MLE_CreateSchedule(mle, true);
    MLE_Destructor(mle);
  }
  RSC_Destructor(rsc);
  return 0;
}
