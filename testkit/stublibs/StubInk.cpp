// Stand-in ink-consumption library: every An* name, recorded and scripted.
// AnGetValue answers the version (10200) and the ink amounts (1000 + ink
// index for "An.ink_num" inks, default 4); other values are absent. "An.live"
// counts the instances not yet deleted.
#define AN_BUILDING_LIBRARY
#include <cstring>
#include <new>

#include "inkestimate/api/AN_API.h"
#include "testkit/stublibs/StubCommon.h"

using stub::Detail;
using stub::Run;

namespace {
struct Instance {
  int unused = 0;
};

// A job, page or repeat-mode step: nothing to do beyond the record.
int32_t Transition(const char* name, void* h) {
  return Run(name, Detail(), h, AN_ERR_ARGUMENT, [] {});
}
}  // namespace

extern "C" {

int32_t AnCreateInstance(void** handle, char const* path) {
  const int32_t scripted = Stub_Enter("AnCreateInstance", nullptr);
  if (handle == nullptr || path == nullptr) return AN_ERR_ARGUMENT;
  // A failed creation leaves the caller's handle as it was.
  if (scripted != 0) return scripted;
  Instance* s = new (std::nothrow) Instance;
  if (s == nullptr) return AN_ERR_OTHER;
  Stub_Add("An.live", 1);
  *handle = s;
  return 0;
}

int32_t AnDeleteInstance(void* h) {
  const int32_t scripted = Stub_Enter("AnDeleteInstance", nullptr);
  if (h == nullptr) return 0;
  if (scripted != 0) return scripted;
  delete static_cast<Instance*>(h);
  Stub_Add("An.live", -1);
  return 0;
}

int32_t AnStartJob(void* h) { return Transition("AnStartJob", h); }
int32_t AnEndJob(void* h) { return Transition("AnEndJob", h); }
int32_t AnStartPage(void* h) { return Transition("AnStartPage", h); }
int32_t AnEndPage(void* h) { return Transition("AnEndPage", h); }
int32_t AnStartRepeatMode(void* h) { return Transition("AnStartRepeatMode", h); }
int32_t AnEndRepeatMode(void* h) { return Transition("AnEndRepeatMode", h); }

// Logged as "id count" and, for int32 values, the first value.
int32_t AnSetValue(void* h, AnParamId id, void const* data, int count) {
  int32_t first = 0;
  if (data != nullptr && count > 0) std::memcpy(&first, data, sizeof first);
  const Detail detail = data != nullptr && count > 0 ? Detail("0x%X %d %d", id, count, first) : Detail("0x%X %d", id, count);
  return Run("AnSetValue", detail, h, AN_ERR_ARGUMENT, [] {});
}

int32_t AnGetValue(void* h, AnParamId id, void* out, int* count) {
  return Run("AnGetValue", Detail("0x%X", id), h, AN_ERR_ARGUMENT, [&] {
    if (count == nullptr) return;
    int32_t* values = static_cast<int32_t*>(out);
    if (id == ANIDS32_AN_VERSION) {
      if (values != nullptr && *count >= 1) {
        values[0] = 10200;
        *count = 1;
      }
    } else if (id == ANIDS32_AN_INK_AMOUNT) {
      const int inks = stub::Value("An.ink_num", 4);
      for (int i = 0; values != nullptr && i < inks && i < *count; ++i) values[i] = 1000 + i;
      *count = inks;
    } else {
      *count = 0;
    }
  });
}

int32_t AnAddDotCount(void* h, int inks, unsigned long long const*) {
  return Run("AnAddDotCount", Detail("%d", inks), h, AN_ERR_ARGUMENT, [] {});
}

}  // extern "C"
