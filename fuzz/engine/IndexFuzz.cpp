// Print-mode index texts from outside: parse them in every engine build,
// search and read every field of what parses, and check that everything the
// parser took from the host goes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "halftone/engine/IndexRes.h"
#include "testkit/engine/FakeEngineHost.h"

namespace {

template <class B>
void Run(const char* text, uint32_t size) {
  using namespace zr::hte;
  zr::testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
  if (mem == nullptr) std::abort();
  RscIndexParser* parser = Rsc_CreateIndexResParser<B>(text, size, mem, &cb);
  if (parser != nullptr) {
    for (uint32_t i = 0; i < parser->count; ++i) {
      const RscIndexRecord& r = parser->table[i];
      for (int32_t output : {0, 1}) {
        const int32_t intent = static_cast<int32_t>(output != 0 ? r.doc_type_color : r.doc_type_mono);
        RscIndexFound found{};
        const uint32_t n = Rsc_SearchPrintMode(parser, output, static_cast<int32_t>(r.media), intent,
                                               static_cast<int32_t>(r.sub_type), static_cast<int32_t>(r.halftone),
                                               static_cast<int32_t>(r.h_res), static_cast<int32_t>(r.v_res),
                                               static_cast<int32_t>(r.out_bit), 1, &found);
        if (n != 1) std::abort();  // the record itself always matches
        for (uint32_t number = 0; number <= 13; ++number) (void)Rsc_GetIndexData(&found, cb.Atoi, number);
        char textOut[kIdxTextSize];
        Rsc_GetIndexString(&found, 8, textOut, cb.Strcpy);
        Rsc_GetIndexString(&found, 9, textOut, cb.Strcpy);
      }
    }
    if (Rsc_DeleteIndexResParser<B>(parser, mem) != 0) std::abort();
  }
  if (host.liveBlocks() != 1 || Mgr_DeleteMemMgr(mem) != 0 || host.liveBlocks() != 0 || host.badFrees() != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // The engine hands parsers resource copies with zero bytes behind them;
  // the exact size is passed, so reads past it would be caught.
  std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(text.get(), data, size);
  Run<zr::hte::CprBuild>(text.get(), static_cast<uint32_t>(size));
  Run<zr::hte::Q8Build>(text.get(), static_cast<uint32_t>(size));
  Run<zr::hte::Q3Build>(text.get(), static_cast<uint32_t>(size));
  return 0;
}
