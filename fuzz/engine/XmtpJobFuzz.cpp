// A monochrome-photo job through the 32-colour engine's interface with a
// damaged LUT resource (its XMTP record, ink duty and colour-tone control)
// and fuzzed adjustment settings: creation, job start, a band, conversion
// alone. Byte 0 picks the output kind, the ink element, the extra-table
// flag and the level-3 LUT format and direct calibration; bytes 1..9 the nine adjustment settings (each -128..127); bytes
// 10..11 the damage's start, the rest are XORed in from there (a trailing
// byte past the resource cuts it there instead). Nothing may crash, read
// outside a resource, or stay allocated after the instance is deleted.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "tests/engine-xmtp/XmtpMode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 || size > 4096) return 0;
  using zr::testkit::Bytes;
  std::map<int, Bytes> res = zr::hte::xmtpmode::XmtpMode();
  Bytes& b = res[10];
  const size_t at = (static_cast<size_t>(data[10]) | (static_cast<size_t>(data[11]) << 8)) % (b.size() + 1);
  for (size_t i = 12; i < size; ++i) {
    if (at + i - 12 < b.size())
      b[at + i - 12] ^= data[i];
    else
      b.resize(at);
  }
  {
    zr::testkit::CprModeKit kit;
    kit.Install(res);
    kit.halftone.intent_type = zr::hte::xmtpmode::kXmtpIntent;
    int32_t* adjust = &kit.option.xmtp_adj.circle_x;
    for (int i = 0; i < 9; ++i) adjust[i] = static_cast<int8_t>(data[1 + i]);
    adjust[2] += 220;  // gamma around its default
    static constexpr uint32_t kKinds[4] = {1, 4, 2, 2};
    const uint32_t kind = kKinds[(data[0] & 1) | ((data[0] >> 2) & 2)];
    kit.job.InkElement = (data[0] & 2) != 0 ? 2 : 1;
    kit.job.Setting11 = (data[0] >> 2) & 1;
    kit.job.SlutSetting3 = (data[0] & 16) != 0 ? 1 : 2;
    kit.job.SmlDirectCalib = (data[0] >> 5) & 1;
    if (kit.Create(kind, 1) == 0 && QVS_CPR_StartJob(kit.handle, &kit.job) == 0) {
      unsigned char* block = nullptr;
      unsigned int bytes = 0;
      // Level-3 jobs have their block; others answer that they have none.
      const uint32_t got = QVS_CPR_GetSlut(kit.handle, &block, &bytes);
      if (got != (kind == 2 ? 0u : 1160001u)) std::abort();
      if (kind == 2 && (block == nullptr || bytes < 8)) std::abort();
      zr::testkit::CprBand band;
      std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(16));
      unsigned char* out[8];
      for (int i = 0; i < 8; ++i) out[i] = planes[static_cast<size_t>(i)].data();
      QVS_CPR_StartPage(kit.handle);
      QVS_CPR_Halftone(kit.handle, out, nullptr, band.input, nullptr, 64, 0, 2, 0);
      std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(256));
      unsigned char* inkOut[8];
      for (int i = 0; i < 8; ++i) inkOut[i] = inks[static_cast<size_t>(i)].data();
      int start = 0, count = 0;
      QVS_CPR_ConvertColor(kit.handle, inkOut, &start, &count, band.input, nullptr, 64, 0, 2, 0);
    }
    QVS_CPR_DeleteInstance(kit.handle);
    kit.handle = nullptr;
    if (kit.host.liveBlocks() != 0 || kit.host.liveResources() != 0 || kit.host.badFrees() != 0) std::abort();
  }
  return 0;
}
