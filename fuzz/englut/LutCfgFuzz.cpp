// Engine resources from outside: the bytes go, as the host would hand them
// over, through the resource manager (which expands a compressed container)
// into the LUT resource and LUT area-list readers, the dither area-list and
// switch readers (and a dither manager built over them), the configuration
// parser and the calibration-table and user-LUT readers, in both engine
// builds. Whatever parses is read through its accessors, and everything the
// engine took from the host must go back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthMgr.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/ResMgr.h"
#include "testkit/engine/EngineResWriter.h"
#include "testkit/engine/EngineFuzzRun.h"
#include "testkit/engine/FakeEngineHost.h"

namespace {

using namespace zr::hte;

// Runs the engine's readers over one input stored as resource kId. Run, called for each build,
// fills the fake host, fetches the bytes back through the resource manager and hands the returned
// pointer and size to the parsers. ReadLut, ReadDthMgr and ReadCfg then walk what was created and
// return at once on null, so a rejected input just skips that walk. One colour manager, made
// first, serves both the dither manager and the configuration reader.
constexpr uint32_t kId = 1;
constexpr uint32_t kPlainDither = 2;
constexpr uint32_t kOffsets = 3;

void ReadLut(const RscLutParser* p) {
  if (p == nullptr) return;
  // One entry per byte value, each wider than 16 bits (0x12345 against 0xFFFF), so the 16-bit
  // getters meet table values that do not fit their output elements.
  std::vector<uint32_t> widen(256, 0x12345);
  uint8_t out8[256];
  uint16_t out16[256];
  int32_t gray[256];
  uint32_t xmtp[256];
  // The grid count comes from the input, so the cap bounds the work. The loop runs to g inclusive:
  // with 5 points, i = 5 is one past the last index and is paired with g - i = 0.
  const uint32_t g = std::min(Rsc_GetLutColorGridNum(p), 9u);
  for (uint32_t i = 0; i <= g; ++i) {
    (void)Rsc_GetLutColorGridPos(p, i);
    (void)Rsc_GetLutColorInkCode(p, i);
    for (uint32_t mode = 0; mode < 3; ++mode) {
      (void)Rsc_GetLutColor3dLut(p, i, g - i, i / 2, mode, i, out8);
      (void)Rsc_GetLutColor4dLut(p, i, g - i, i / 2, g ? g - 1 : 0, mode, i % 3, out8);
      (void)Rsc_GetLutColor3dLut16bit(p, g - i, i, g ? g - 1 : 0, mode, 0, widen.data(), out16);
      (void)Rsc_GetLutColor4dLut16bit(p, i, i, i, i, mode, 1, widen.data(), out16);
      (void)Rsc_GetLut16GrayLut(p, i, mode, i % 2, gray);
    }
  }
  const uint32_t m = std::min(Rsc_GetLutMonoGridNum(p), 300u);
  for (uint32_t i = 0; i <= m; ++i) {
    (void)Rsc_GetLutMonoGridPos(p, i);
    (void)Rsc_GetLutMonoLut(p, i, out8);
    (void)Rsc_GetLutMonoLut16bit(p, i, widen.data(), out16);
  }
  const uint32_t gg = std::min(Rsc_GetLut16GrayGridNum(p), 300u);
  for (uint32_t i = 0; i <= gg; ++i) (void)Rsc_GetLut16GrayGridPos(p, i);
  const uint32_t x = std::min(Rsc_GetLutXMTPGridNum(p), 70000u);
  // Above 300 points only every 97th is read, which keeps a grid at the 70000 cap to 722 steps.
  for (uint32_t i = 0; i <= x; i += (x > 300 ? 97 : 1)) {
    (void)Rsc_GetLutXMTPGridPos(p, i);
    (void)Rsc_GetLutXMTPLut(p, i, xmtp);
  }
  // The stride can step over the last point: with 1000 points it stops at 970, so index 999 is
  // read here.
  if (x > 0 && x != kAbsent) (void)Rsc_GetLutXMTPLut(p, x - 1, xmtp);
  int32_t t[3][6], r[3][6];
  int32_t* tones[3] = {t[0], t[1], t[2]};
  int32_t* rates[3] = {r[0], r[1], r[2]};
  (void)Rsc_GetLutXMTPColorControlParam(p, tones, rates);
  uint32_t count = 0, values[256];
  (void)Rsc_GetColorRebGrid(p, &count, values);
  (void)Rsc_GetMonoRebGrid(p, &count, values);
  (void)Rsc_GetXMTPRebGrid(p, &count, values);
  (void)Rsc_GetLutColorInkNum(p);
  (void)Rsc_GetLut16GrayInkNum(p);
  (void)Rsc_GetLutXMTPInkNum(p);
}

void ReadDthMgr(const RscDthResMgr* m) {
  if (m == nullptr) return;
  for (int32_t c = 0; c <= 4; ++c) {
    (void)Rsc_GetDthResMgrSizeH(m, c);
    (void)Rsc_GetDthResMgrShiftV(m, c);
    // Steps of 7 and 3 reach x = 28 and y = 12 in only 25 lookups per colour.
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 5; ++x) (void)Rsc_GetDthResMgrThresh(m, c, x * 7, y * 3);
    (void)Rsc_IsSameDth(m, 0, c);
  }
}

template <class B>
void ReadCfg(const RscCfgParser* p, const CgrClrMgr* colours, const _QVS_CALLBACK_FUNC& cb) {
  if (p == nullptr) return;
  for (const char* micro : {"", "M4", "M8_fine"}) {
    for (uint32_t type = 0; type < 8; ++type) {
      for (uint32_t bits = 1; bits <= 2; ++bits) {
        // The correction offsets are read from the block found here, with the id size taken from
        // the same parser; a combination without a block is skipped.
        const uint8_t* block = Rsc_SearchCorrectMode(p, type, bits, micro, "3_CMYK", cb.Strncmp);
        if (block == nullptr) continue;
        for (uint32_t code = 0; code < 5; ++code) {
          for (uint32_t dot = 0; dot < 4; ++dot) {
            RscCorrectResult r;
            (void)Rsc_GetCorrectOffset<B>(&r, block, code, dot, Rsc_GetIdPosSize(p), colours);
          }
        }
      }
    }
  }
}

template <class B>
void Run(const std::vector<uint8_t>& input) {
  zr::testkit::FakeEngineHost host;
  // Every identifier an area list or switch may name is served the same bytes.
  host.SetResource(kId, input);
  // Gives an input that names identifier 2 a generated matrix to load, where identifier 1 would
  // only lead back to the input itself.
  zr::testkit::PlainDither plain{2, 2, false, 0, 1, {1, 2, 3, 4}};
  host.SetResource(kPlainDither, zr::testkit::WritePlainDither(plain));
  host.SetResource(kOffsets, zr::testkit::WriteDitherOffset(1, std::vector<zr::testkit::DitherOffsetEntry>(
                                                                   4, {1, 1, 0, 1, 1, 0})));
  // The lambda deletes nothing it creates; release is left to the memory manager and the wrapper
  // that supplies it.
  zr::testkit::RunOverFakeHost<B>(host, [&](const _QVS_CALLBACK_FUNC& cb, RscResMgr* res, MgrMemMgr* mem) {
    CgrClrMgr* colours = Cgr_CreateClrMgr<B>(1, 2, 0, mem);
    uint32_t size = 0;
    // Parsers must get this size, not input.size(): the two differ once a compressed container has
    // been expanded.
    const uint8_t* rsc = Rsc_GetResource(res, kId, 0, &size);
    if (rsc != nullptr) {
      ReadLut(Rsc_CreateLutResParser<B>(rsc, size, nullptr, cb.Memcmp, cb.Atoi, mem));
      if (RscLutReadInfo* info = Rsc_GetLutReadInfo<B>(kId, cb.Memcmp, res, mem)) {
        // The listed identifiers must be in the host before the multiple-area parser below is
        // created, since it loads the LUTs they name.
        for (uint32_t i = 0; i < info->area_num; ++i) host.SetResource(static_cast<int>(info->lut_id[i]), input);
        uint32_t xmtp = 0;
        if (RscLutParser** p = Rsc_CreateMultipleAreaLutResParser<B>(info, res, mem, cb.Memcmp, cb.Atoi, &xmtp)) {
          for (uint32_t i = 0; i < info->area_num; ++i) ReadLut(p[i]);
        }
      }
      if (RscDthReadInfo* info = Rsc_GetDthReadInfo<B>(kId, cb.Memcmp, res, mem)) (void)info;
      if (RscDthOffReadInfo* info = Rsc_GetDthoffReadInfo<B>(kId, cb.Memcmp, res, mem)) (void)info;
      if (RscDthSwcParser* s = Rsc_CreateDthSwcResParser<B>(rsc, size, cb.Memcmp, mem)) {
        // The inclusive bound also asks for one entry past the last: with 3 colours p runs from 0
        // to 3.
        for (uint32_t p = 0; p <= std::min(s->color_num, 40u); ++p) (void)Rsc_GetDthResNo<B>(s, p);
      }
      ReadDthMgr(Rsc_CreateDthResMgr<B>(kId, kOffsets, colours, cb.Memcmp, res, mem));
      ReadCfg<B>(Rsc_CreateCfgResParser<B>(rsc, size, cb.Memcmp, mem), colours, cb);
      if (size > 0) {
        const DcsClbTblParser calib = Dcs_CreateClbTblParser(rsc, size);
        // The search result goes straight into the getter, so codes without a table exercise its
        // handling of a failed search.
        for (uint32_t code = 0; code < 20; ++code) (void)Dcs_GetCalibData(Dcs_SearchCalibTable(calib, code), 255);
        DclUserLut lut;
        Dcl_CreateUserLutParser(&lut, rsc, size);
        uint32_t out[32];
        for (uint32_t e = 0; e <= lut.entry_num; ++e) (void)Dcl_GetUserLutData(&lut, e, out);
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The build tag matters only for its type, which decltype turns into the template argument of
  // Run.
  return zr::testkit::FuzzBothBuilds(data, size, [](auto build, const std::vector<uint8_t>& input) {
    Run<decltype(build)>(input);
  });
}
