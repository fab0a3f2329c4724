// Ground of the 16-colour build's suites: a fake host holding the resources
// of a small print-mode index, and the records of a job that finds its mode.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/qvs8/Qvs8Api.h"
#include "halftone/engine/qvs8/Qvs8Read.h"
#include "testkit/engine/EngineResWriter.h"
#include "testkit/engine/FakeEngineHost.h"
#include "testkit/engine/IndexTextWriter.h"
#include "testkit/engine/LutCfgResWriter.h"

namespace zr::hte::q8test {

using testkit::Bytes;

inline void ClearDetail() { ErrorInfo<Q8Build>::Set(0); }
inline uint32_t DetailNow() { return ErrorInfo<Q8Build>::Get(); }

// One print-mode line of the index: the values by column name.
using ModeLine = std::map<std::string, std::string>;

// A colour (output type 1: codes 1 2 3 0) photo mode on plain paper, 600 x
// 600, 2 bits, dither: LUT 10, rate 20, SML 30, dither 40, offset 41.
inline ModeLine PhotoMode() {
  return {{"CMM-ID", "10"}, {"INK-ID", "20"}, {"cSMB-ID", "30"}, {"mSMB-ID", "31"}, {"SMB-ID", "0"},
          {"bSMB-ID", "0"}, {"ubec_dither", "40"}, {"ubec_vinfo", "41"}, {"ink_set", "3_CMYK"},
          {"Micro", "M4"}, {"Halftone", "dither"}, {"media", "plain"}, {"H-RES", "600"}, {"V-RES", "600"},
          {"DocType", "photo"}, {"subType", "0"}, {"OUT_BIT", "2"}, {"cDbG0", "100"}, {"cDbG255", "100"},
          {"mDbg0", "90"}, {"mDbg255", "95"}};
}

inline std::string IndexOf(const std::vector<ModeLine>& modes) {
  testkit::IndexText t;
  t.columns = testkit::StandardIndexColumns();
  for (const ModeLine& m : modes) t.modes.push_back(testkit::IndexModeLine(m, t.columns));
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo", "text", "d3", "d4", "d5", "d6", "xmtp"};
  t.monoDocTypes = {"photo", "graphics"};
  return t.Build();
}

// Intent types of the colour document-type list above.
inline constexpr int32_t kGraphics = 0;
inline constexpr int32_t kPhoto = 1;
inline constexpr int32_t kText = 2;

inline Bytes Lut(int16_t dg0 = 100, int16_t dg255 = 100) {
  return testkit::WriteLutRes({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, {0, 255}, std::vector<uint16_t>(32, 9), 1),
                               testkit::LutGammaTag("cdbg", {dg0, dg255})});
}

inline Bytes Sml(uint16_t dg0 = 100, uint16_t dg255 = 100) {
  testkit::SmlRes s;
  s.gradations = 2;
  for (uint8_t code : {1, 2, 3, 0}) s.colors.push_back({code, 4080, {10}, dg0, dg255, {0, 4080}});
  return testkit::WriteSmlRes(s);
}

inline Bytes PlainDither(uint16_t width, uint16_t height, uint16_t base = 0) {
  testkit::PlainDither d;
  d.width = width;
  d.height = height;
  for (uint16_t i = 0; i < width * height; ++i) d.thresholds.push_back(static_cast<uint16_t>(base + i));
  return testkit::WritePlainDither(d);
}

inline Bytes Rate() {
  testkit::RateRes r;
  r.columns = 1;
  for (int16_t code : {1, 2, 3, 0}) r.rows.push_back({code, {{0, 0, 255, 255}}});
  return testkit::WriteRateRes(r);
}

inline Bytes Offsets() {
  return testkit::WriteDitherOffset(1, std::vector<testkit::DitherOffsetEntry>(4, {1, 1, 0, 1, 1, 0}));
}

// A switch resource of form 2 written here byte by byte: one table of colour
// numbers per area, the area offsets at 16.
inline Bytes Switch(const std::vector<std::vector<uint16_t>>& areas, uint8_t colours) {
  Bytes b = {0, 0, 0, 0, 0xFC, 0xF9, 0x2E, 0xB8, 2, colours, static_cast<uint8_t>(areas.size()), 0, 0, 0, 0, 0};
  const size_t tables = 16 + 4 * areas.size();
  b.resize(tables, 0);
  for (size_t s = 0; s < areas.size(); ++s) {
    testkit::PutLe32(b, 16 + 4 * s, static_cast<uint32_t>(b.size()));
    for (uint16_t n : areas[s]) {
      b.push_back(static_cast<uint8_t>(n));
      b.push_back(static_cast<uint8_t>(n >> 8));
    }
  }
  return b;
}

// Host with the photo mode's resources, and the records of a job asking for it.
struct Q8Job {
  Q8Job() {
    ClearDetail();
    host.SetResourceText(0, IndexOf({PhotoMode()}));
    host.SetResource(10, Lut());
    host.SetResource(20, Rate());
    host.SetResource(30, Sml());
    host.SetResource(40, PlainDither(4, 4));
    host.SetResource(41, Offsets());
    QVS_GetDefaultValue(&option);
  }
  ~Q8Job() { QVS_DeleteInstance(handle); }

  uint32_t Create(uint32_t mask = 0) {
    QVS_DeleteInstance(handle);
    return QVS_CreateInstanceEx(&handle, &image, &halftone, &option, &cb, mask);
  }
  _QVS_INSTANCE* Inst() const { return static_cast<_QVS_INSTANCE*>(handle); }

  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  _QVS_IMAGE_INFO image{3, 1, 3, 0, 64};
  _QVS_HALFTONE_INFO halftone{1, 100, kPhoto, 0, 3, 600, 600, 2, 0, 1, 1};
  _QVS_OPTION_INFO option{};
  void* handle = nullptr;
};

// Resources an RH job can serialise: a LUT on 17 points, 256 gradations of
// one dot kind, a 16-wide dither without vertical offsets, 1-bit output.
inline Bytes Lut17(int16_t dg255 = 100) {
  std::vector<uint16_t> axis(17);
  for (uint16_t i = 0; i < 17; ++i) axis[i] = static_cast<uint16_t>(i == 16 ? 255 : 16 * i);
  std::vector<uint16_t> values(17 * 17 * 17 * 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 7) % 256);
  return testkit::WriteLutRes({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, axis, values, 1),
                               testkit::LutGammaTag("cdbg", {100, dg255}), testkit::LutGammaTag("gama", {100})});
}
inline Bytes Sml256() {
  testkit::SmlRes s;
  s.gradations = 256;
  std::vector<uint16_t> ramp(256);
  for (uint16_t g = 0; g < 256; ++g) ramp[g] = static_cast<uint16_t>(g * 16);
  for (uint8_t code : {1, 2, 3, 0}) s.colors.push_back({code, 4080, {10}, 100, 100, ramp});
  return testkit::WriteSmlRes(s);
}
inline Bytes RhOffsets() {
  return testkit::WriteDitherOffset(1, std::vector<testkit::DitherOffsetEntry>(4, {1, 1, 0, 0, 1, 0}));
}
inline void UseRhResources(testkit::FakeEngineHost& host, _QVS_HALFTONE_INFO& ht) {
  ModeLine m = PhotoMode();
  m["OUT_BIT"] = "1";
  ModeLine t = m;
  t["DocType"] = "text";
  t["CMM-ID"] = "11";
  host.SetResourceText(0, IndexOf({m, t}));
  host.SetResource(10, Lut17());
  host.SetResource(11, Lut17(90));
  host.SetResource(30, Sml256());
  host.SetResource(40, PlainDither(16, 2));
  host.SetResource(41, RhOffsets());
  ht.bit_per_color = 1;
}

// The instance's print mode found and its resources read, as a job start
// does; null when either step fails.
inline QvsReadController* ReadModeResources(_QVS_INSTANCE* in, const CgrClrMgr* colours, MgrMemMgr* mem) {
  QvsReadController* rc = QVSCreateResReadController(&in->cb, mem);
  if (rc == nullptr) return nullptr;
  if (QVSFindPrintMode(rc, &in->halftone, in->mdf_intent) != 0 || QVSReadAllResource(rc, colours) != 0) {
    QVSDeleteResReadController(rc);
    return nullptr;
  }
  return rc;
}

// A valid multi-duty-factor record with factor f.
inline std::vector<uint32_t> DutyRecord(uint32_t f) {
  std::vector<uint32_t> w(16, 0xFFFFFFFFu);
  std::memcpy(w.data(), "DUTY_FACTOR_MODE", 16);
  w[4] = f;
  return w;
}

}  // namespace zr::hte::q8test
