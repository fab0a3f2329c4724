// A job start of the 16-colour build over a host whose resources are sound
// but one: the first input byte picks the resource the rest of the input
// replaces (print-mode index, LUT, rate, SML, dither or dither switch, dither
// offset, configuration), a second intent (bit 7) and, with bit 6, a job over
// resources made for RH data: RH and Rastel3 data (data-mask bits 1 and 2),
// or with bit 4 Rastel2 data, whose started job then halftones and converts
// one band. Bit 3 (without bit 6) makes it a monochrome-photo (XMTP) job over
// an XMTP print mode: Rastel2 data, which also halftones a band, or with bit 5
// Rastel3 data; with bit 4 as well, six 16-bit ink planes given directly to
// a six-colour XMTP mode halftone one band. With bit 6 and bit 3 the RH-ready
// job carries a user colour table and intent lines whose pixels alternate
// between the LUT and the table, or, with bits 4 and 5 as well, takes four
// 16-bit ink planes directly. Creation, job start, the band and
// deletion must end with every host block and resource given back exactly
// once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halftone/engine/qvs8/Qvs8Api.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine-qvs8/Q8XmtpSupport.h"
#include "tests/engine-xmtp/XmtpMode.h"

namespace {

// One band of two 64-pixel lines (interleaved RGB) through both band calls.
void Band(void* handle, const uint8_t** intents = nullptr) {
  int32_t sizes[16] = {}, inkSize = 0;
  if (QVS_StartPage(handle, nullptr) != 0 || QVS_GetOutputBufferSize(handle, sizes) != 0 ||
      QVS_GetInkBufferSize(handle, &inkSize) != 0 || sizes[0] <= 0 || inkSize <= 0) {
    return;
  }
  std::vector<uint8_t> rgb(2 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 29);
  const void* in[6] = {rgb.data(), rgb.data() + 1, rgb.data() + 2, rgb.data() + 192, rgb.data() + 193, rgb.data() + 194};
  std::vector<uint8_t> planes(8 * static_cast<size_t>(sizes[0])), inks(8 * static_cast<size_t>(inkSize));
  unsigned char* out[8];
  unsigned char* ink[8];
  for (size_t i = 0; i < 8; ++i) {
    out[i] = planes.data() + i * static_cast<size_t>(sizes[0]);
    ink[i] = inks.data() + i * static_cast<size_t>(inkSize);
  }
  int32_t generated = 0, start = 0, count = 0;
  (void)QVS_Halftone(handle, out, &generated, in, intents, 64, 0, 2, 0);
  (void)QVS_ConvertColor(handle, ink, &start, &count, in, intents, 64, 0, 2, 0);
}

// One band of `inks` 16-bit ink planes of two 64-pixel lines.
void DirectBand(void* handle, size_t inks) {
  int32_t sizes[16] = {};
  if (QVS_StartPage(handle, nullptr) != 0 || QVS_GetOutputBufferSize(handle, sizes) != 0 || sizes[0] <= 0) return;
  std::vector<uint16_t> amounts(2 * inks * 64);
  for (size_t i = 0; i < amounts.size(); ++i) amounts[i] = static_cast<uint16_t>(i * 7919u);
  std::vector<uint8_t> planes(2 * inks * static_cast<size_t>(sizes[0]));
  const void* in[12];
  unsigned char* out[12];
  for (size_t i = 0; i < 2 * inks && i < 12; ++i) {
    in[i] = amounts.data() + i * 64;
    out[i] = planes.data() + i * static_cast<size_t>(sizes[0]);
  }
  (void)QVS_Halftone(handle, out, nullptr, in, nullptr, 64, 0, 2, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zr::hte::q8test;
  if (size < 1 || size > (1u << 20)) return 0;
  static constexpr int kIds[] = {0, 10, 20, 30, 40, 41, 991, 11};
  const int id = kIds[data[0] & 7];
  {
    Q8Job job;
    const bool rh = (data[0] & 0x40) != 0;
    const bool xmtp = !rh && (data[0] & 0x08) != 0;
    if (rh) UseRhResources(job.host, job.halftone);
    // With RH-ready resources: four 16-bit ink planes, or a user colour table.
    const bool direct16 = rh && (data[0] & 0x38) == 0x38;
    const bool user = rh && (data[0] & 0x08) != 0 && !direct16;
    std::vector<uint8_t> table = {4, 0, 0, 1};
    for (int e = 0; e < 256 * 4; ++e) table.push_back(static_cast<uint8_t>(e * 13));
    std::vector<uint8_t> intent(64);
    for (size_t x = 0; x < intent.size(); ++x) intent[x] = (x / 8) % 2 != 0 ? 0x04 : 0;
    const uint8_t* intents[2] = {intent.data(), intent.data()};
    if (direct16) job.image = {104, 2, 1, 0, 64};
    if (user) {
      job.option.user_spec_color = table.data();
      job.image.intent_offset = 1;
    }
    // Six 16-bit XMTP ink planes given directly, or an RGB XMTP job.
    const bool direct = xmtp && (data[0] & 0x10) != 0;
    if (direct) {
      UseSixColourXmtpMode(job.host, job.halftone);
      job.image = {106, 2, 1, 0, 64};
    } else if (xmtp) {
      ModeLine mode = PhotoMode();
      mode["DocType"] = "xmtp";
      job.host.SetResourceText(0, IndexOf({mode}));
      std::map<int, Bytes> res = zr::hte::xmtpmode::XmtpMode();
      for (int r : {10, 20, 30, 40, 41}) job.host.SetResource(r, res[r]);
      job.halftone.intent_type = zr::hte::xmtpmode::kXmtpIntent;
    }
    job.host.SetResource(id, std::vector<uint8_t>(data + 1, data + size));
    if (data[0] & 0x80) job.option.intchg_intent_type = kText;  // a second intent
    const uint32_t mask = xmtp ? ((data[0] & 0x20) != 0 ? 2u : 1u) : !rh ? 0u : (data[0] & 0x10) != 0 ? 1u : (data[0] & 0x20) != 0 ? 6u : 4u;
    if (job.Create(mask) == 0) {
      if (QVS_StartJob(job.handle) == 0 && mask == 1) {
        if (direct || direct16)
          DirectBand(job.handle, direct ? 6 : 4);
        else
          Band(job.handle, user ? intents : nullptr);
      }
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
