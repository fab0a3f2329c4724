// A job start of the 16-colour build over a host whose resources are sound
// but one: the first input byte picks the resource the rest of the input
// replaces (print-mode index, LUT, rate, SML, dither or dither switch, dither
// offset, configuration), a second intent (bit 7) and, with bit 6, a job of
// RH and Rastel3 data (data-mask bits 1 and 2) over resources made for it.
// Creation, job start and deletion must end with every host block and
// resource given back exactly once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halftone/engine/qvs8/Qvs8Api.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zr::hte::q8test;
  if (size < 1 || size > (1u << 20)) return 0;
  static constexpr int kIds[] = {0, 10, 20, 30, 40, 41, 991, 11};
  const int id = kIds[data[0] & 7];
  {
    Q8Job job;
    const bool rh = (data[0] & 0x40) != 0;
    if (rh) UseRhResources(job.host, job.halftone);
    job.host.SetResource(id, std::vector<uint8_t>(data + 1, data + size));
    if (data[0] & 0x80) job.option.intchg_intent_type = kText;  // a second intent
    if (job.Create(rh ? (data[0] & 0x20 ? 6 : 4) : 0) == 0) {
      (void)QVS_StartJob(job.handle);
      int32_t a, b, c[16], d[16];
      (void)QVS_GetDoubleGamma(job.handle, &a, &b, c, d);
    }
    QVS_DeleteInstance(job.handle);
    job.handle = nullptr;
    if (job.host.liveBlocks() != 0 || job.host.badFrees() != 0 || job.host.liveResources() != 0 ||
        job.host.badResourceFrees() != 0) {
      std::abort();
    }
  }
  return 0;
}
