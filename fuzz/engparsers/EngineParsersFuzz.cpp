// Engine resources from outside: the bytes go, as the host would hand them
// over, through the resource manager (which expands a compressed container)
// into every parser of the rate, SML and dither families, in both engine
// builds; whatever parses is read through every accessor, and everything the
// engine took from the host must go back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResMgr.h"
#include "halftone/engine/SmlRes.h"
#include "testkit/engine/EngineFuzzRun.h"
#include "testkit/engine/FakeEngineHost.h"

namespace {

using namespace zr::hte;

constexpr uint32_t kId = 1;

void ReadRate(const RscRateParser* p) {
  if (p == nullptr) return;
  for (uint32_t row = 0; row < p->rows; ++row) {
    const uint32_t code = static_cast<uint32_t>(static_cast<int32_t>(p->rsc.I16(32 + row * (2 + 2 * p->columns))));
    for (uint32_t col = 0; col <= p->columns; ++col) {
      int32_t pair[4];
      (void)Rsc_GetRateData2Point<CprBuild>(p, pair, code, col);
      for (uint32_t x : {0u, 1u, 128u, 255u, 256u}) (void)Rsc_GetCorrectValue<CprBuild>(p, code, col, x);
    }
  }
}

void ReadSml(const RscSmlParser* p) {
  if (p == nullptr) return;
  for (int32_t i = 0; i < p->color_num; ++i) {
    const auto code = static_cast<uint32_t>(p->color_code[i]);
    const uint32_t grads = std::min(Rsc_GetSmlGradNum(p, code), 300u);
    for (uint32_t d = 0; d <= Rsc_GetSmlDotNum(p, code); ++d) {
      (void)Rsc_GetSmlDotWeight(p, code, d);
      for (uint32_t g = 0; g <= grads; ++g) (void)Rsc_GetSmlGenerateRate(p, code, d, g);
    }
    (void)Rsc_GetSmlMaxValue(p, code);
    (void)Rsc_GetSmlDoubleGamma0(p, code);
    (void)Rsc_GetSmlDoubleGamma255(p, code);
  }
}

void ReadDither(const RscDthParser* p) {
  if (p == nullptr) return;
  const uint32_t w = std::min(Rsc_GetDthSizeH(p), 64u), h = std::min(Rsc_GetDthSizeV(p), 64u);
  for (uint32_t y = 0; y <= h; ++y) {
    for (uint32_t x = 0; x <= w; ++x) (void)Rsc_GetDthThresh(p, x, y);
  }
  // The last blocks and entries of a UBEC matrix are the ones that could reach
  // past the data.
  if (Rsc_GetDthResType(p) == kDthUbec) {
    for (uint32_t b : {0u, p->block_count - 1, p->block_count}) {
      for (uint32_t e = 0; e <= p->entries; ++e) {
        (void)Rsc_GetDthUBECThresh(p, b, e);
        (void)Rsc_GetDthUBECOrder(p, b, e);
      }
    }
  }
  (void)Rsc_GetDthUBECBlockNumH(p);
}

template <class B>
void ReadOffsets(const RscDthOffParser* p) {
  if (p == nullptr) return;
  const uint32_t n = std::min(p->count, 64u) + 1;
  for (uint32_t i = 0; i < n; ++i) {
    (void)Rsc_GetDthOffsetH<B>(p, i, 64);
    (void)Rsc_GetDthOffsetV<B>(p, i, 64);
  }
}

template <class B>
void Run(const std::vector<uint8_t>& input) {
  zr::testkit::FakeEngineHost host;
  // Every identifier an area list may name is served the same bytes.
  host.SetResource(kId, input);
  zr::testkit::RunOverFakeHost<B>(host, [&](const _QVS_CALLBACK_FUNC& cb, RscResMgr* res, MgrMemMgr* mem) {
    uint32_t size = 0;
    const uint8_t* rsc = Rsc_GetResource(res, kId, 0, &size);
    if (rsc != nullptr) {
      ReadRate(Rsc_CreateRateResParser<B>(rsc, size, cb.Memcmp, mem));
      ReadSml(Rsc_CreateSmlResParser<B>(rsc, size, nullptr, cb.Memcmp, mem));
      ReadDither(Rsc_CreateDthResParser<B>(rsc, size, cb.Memcmp, mem));
      for (int32_t type : {1, 1012}) {
        CgrClrMgr* colours = Cgr_CreateClrMgr<B>(type, 1, 0, mem);
        ReadOffsets<B>(Rsc_CreateDthOffResParser<B>(rsc, size, cb.Memcmp, colours, mem));
      }
      if (RscRateReadInfo* info = Rsc_GetRateReadInfo<B>(kId, kId, cb.Memcmp, res, mem)) {
        for (int32_t i = 0; i < info->area_num; ++i) host.SetResource(static_cast<int>(info->rate_id[i]), input);
        if (RscRateParser** parsers = Rsc_CreateMultipleAreaRateResParser<B>(info, res, mem, cb.Memcmp)) {
          for (int32_t i = 0; i < info->area_num; ++i) ReadRate(parsers[i]);
        }
      }
      if (RscSmlReadInfo* info = Rsc_GetSmlReadInfo<B>(kId, cb.Memcmp, res, mem)) {
        for (int32_t i = 0; i < info->area_num; ++i) host.SetResource(static_cast<int>(info->sml_id[i]), input);
        if (RscSmlParser** parsers = Rsc_CreateMultipleAreaSmlResParser<B>(info, res, mem, cb.Memcmp)) {
          for (int32_t i = 0; i < info->area_num; ++i) ReadSml(parsers[i]);
        }
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zr::testkit::FuzzBothBuilds(data, size, [](auto build, const std::vector<uint8_t>& input) {
    Run<decltype(build)>(input);
  });
}
