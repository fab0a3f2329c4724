// Stand-in microweave library: every MWIF_* name, recorded and scripted.
// Each band call sends "MW <vPosition> <lines>\n" and the page-end call
// "MW page end\n" through the caller's rasterOut; a refused send gives 1 like
// a refused draw call. Values read: "MWIF.line_num" (2, written to
// escLineNum). "MWIF.live" counts the instances not yet terminated.
// Built with ZR_MWQ3=1 it stands in for the Q3 library: four names (no
// MWIF_Flush) and the older record, which has no escLineNum.
#define MWIF_BUILDING_LIBRARY
#include <cstring>
#include <new>

#include "microweave/api/MWIF_API.h"
#include "testkit/stublibs/StubCommon.h"

using stub::Detail;
using stub::Run;

namespace {

struct Instance {
  MW_RASTER_OUT_FUNC out = nullptr;
  void* context = nullptr;
};

Instance* Of(void* h) { return static_cast<Instance*>(h); }

bool Send(Instance* s, const char* text) {
  if (s->out == nullptr) return true;
  char copy[128];
  std::snprintf(copy, sizeof copy, "%s", text);
  return s->out(s->context, reinterpret_cast<uint8_t*>(copy), static_cast<int32_t>(std::strlen(copy)), 0) != 0;
}

}  // namespace

extern "C" {

int32_t MWIF_Initialize(void** handle, MW_INIT_PARAM_ST* init) {
  const int32_t scripted = Stub_Enter("MWIF_Initialize", nullptr);
  if (handle == nullptr || init == nullptr) return MWIF_ERR_PARAM;
  if (*handle == nullptr) {
    *handle = new (std::nothrow) Instance;
    if (*handle == nullptr) return MWIF_ERR_MEMORY;
    Stub_Add("MWIF.live", 1);
  }
  if (scripted != 0) {
    delete Of(*handle);
    *handle = nullptr;
    Stub_Add("MWIF.live", -1);
    return scripted;
  }
  Of(*handle)->out = init->rasterOut;
  Of(*handle)->context = init->rasterOutParam;
#if !ZR_MWQ3
  init->escLineNum = stub::Value("MWIF.line_num", 2);
#endif
  return 0;
}

int32_t MWIF_DoMicroWeave(void* h, MW_DO_PARAM_ST* p) {
  const Detail d = p ? Detail("%d %d %d", p->vPosition, p->htLineNum, p->bPageEnd) : Detail();
  bool sent = true;
  const int32_t r = Run("MWIF_DoMicroWeave", d, h, MWIF_ERR_PARAM, [&] {
    if (p == nullptr) return;
    if (p->bPageEnd == 1 && p->data == nullptr) {
      sent = Send(Of(h), "MW page end\n");
    } else if (p->htLineNum >= 1) {
      sent = Send(Of(h), Detail("MW %d %d\n", p->vPosition, p->htLineNum).text);
    }
  });
  return r != 0 ? r : (sent ? 0 : MWIF_DRAW_FAILED);
}

int32_t MWIF_MoveDown(void* h, int32_t lines, int32_t position) {
  return Run("MWIF_MoveDown", Detail("%d %d", lines, position), h, MWIF_ERR_PARAM, [] {});
}

int32_t MWIF_Terminate(void* h, int32_t flag) {
  const int32_t scripted = Stub_Enter("MWIF_Terminate", Detail("%d", flag).text);
  if (h == nullptr) return MWIF_ERR_PARAM;
  delete Of(h);
  Stub_Add("MWIF.live", -1);
  return scripted;
}

#if !ZR_MWQ3
int32_t MWIF_Flush(void* h) {
  return Run("MWIF_Flush", Detail(), h, MWIF_ERR_PARAM, [] {});
}
#endif

}  // extern "C"
