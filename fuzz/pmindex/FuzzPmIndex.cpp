// Print-mode index files from outside: every reader operation over a fuzzed
// image must answer with a code, never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/pmindex/PrintModeControl.h"

namespace {
// Loads a print-mode index image and runs the lookups over it, discarding most results because the
// calls themselves are what is exercised. WalkReader serves two reader classes with one sequence:
// ask for a size with a null buffer, allocate, then ask again. ZR_FUZZ_CONTROL selects at build
// time whether the entry point drives CPrintModeControl or both readers. Each object is queried
// only after its Load returned 0.
template <class Reader>
void WalkReader(Reader& r) {
  int pm = 0;
  unsigned int type = 0, count = 0;
  // Eight-byte words give the records cast onto this buffer 8-byte alignment. size / 8 + 1 always
  // covers the size: 20 bytes take 3 words, or 24 bytes.
  std::vector<uint64_t> storage;
  for (int n = 0; n < 8 && r.EnumPmIndex(n, &pm) == 0; ++n) {
    for (int tag : {512, 786, 1559, 0x622, 0x40003001}) {
      // The count comes from the fuzzed image, so the limit keeps one request to at most 64 KiB of
      // buffer.
      if (r.GetPmItemInfo(pm, tag, &type, &count, nullptr, 0) == static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER) &&
          count < 4096) {
        std::vector<uint64_t> buf(count * 2 + 2);  // room for 16-byte elements
        r.GetPmItemInfo(pm, tag, &type, &count, buf.data(), count);
      }
    }
    int intents[8];
    r.GetSupportIntent(pm, intents, 8, &count);
    unsigned int unit = 0;
    r.GetUnitNo(pm, 0x300, 500, &unit);
    unsigned int num = 0, size = 0;
    if (r.EnumCustomParamIDInfo(pm, nullptr, &num, &size) == static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER) &&
        size < (1u << 20)) {
      // assign also clears what the previous print mode left in the shared buffer.
      storage.assign(size / 8 + 1, 0);
      r.EnumCustomParamIDInfo(pm, reinterpret_cast<CUSTOM_PARAMID_INFO*>(storage.data()), &num, &size);
    }
  }
  unsigned int num = 0, size = 0;
  if (r.EnumParamIDInfo(nullptr, &num, &size) == static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER) && size < (1u << 22)) {
    storage.assign(size / 8 + 1, 0);
    auto* infos = reinterpret_cast<PARAMID_INFO*>(storage.data());
    if (r.EnumParamIDInfo(infos, &num, &size) == 0) {
      // volatile keeps the compiler from dropping the reads below, which follow the returned
      // pointers and lengths so that a bad one shows up.
      volatile uint32_t sink = 0;
      for (unsigned int i = 0; i < num; ++i) {
        for (uint32_t k = 0; k < infos[i].range_count; ++k) sink = sink + static_cast<uint32_t>(infos[i].ranges[k].max);
        if (infos[i].name != nullptr) sink = sink + static_cast<uint32_t>(infos[i].name[0]);
        for (uint32_t k = 0; k < infos[i].default_bytes; ++k) sink = sink + infos[i].default_value[k];
      }
    }
  }
  CONVERTTABLE_INFO info;
  r.GetConvertInfo(0, 0, &info);
  char sig[16];
  // Passes in the capacity of sig.
  unsigned int len = sizeof sig;
  r.GetSignature(sig, &len);
}
}  // namespace

#ifdef ZR_FUZZ_CONTROL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CPrintModeControl c;
  if (c.LoadPmIndex(data, static_cast<unsigned int>(size), nullptr, 0) != 0) return 0;
  int pms[16];
  int num = 0;
  c.EnumPmIndex(pms, 16, &num);
  // Stops at 16, the size of pms, even if num is larger.
  for (int i = 0; i < num && i < 16; ++i) {
    int n = 0, bytes = 0;
    if (c.EnumPmInfoValue(pms[i], nullptr, &n, &bytes) == 0x02603100 && bytes < (1 << 20)) {
      std::vector<uint64_t> buf(static_cast<size_t>(bytes) / 8 + 1);
      c.EnumPmInfoValue(pms[i], reinterpret_cast<PRINTMODE_INFO*>(buf.data()), &n, &bytes);
    }
    int v[32];
    c.GetPublicPmInfoValue(pms[i], 512, v, 8, &n);
  }
  std::vector<std::vector<CONVERTTABLE_INFO>> tables;
  c.EnumConvInfo(tables);
  return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // The input is const, while the readers are given a mutable pointer; the copy is declared first
  // and so outlives both.
  std::vector<unsigned char> image(data, data + size);
  CPmIndexTdff strict;
  if (strict.Load(image.data(), static_cast<unsigned int>(size), 0) == 0) WalkReader(strict);
  CPmiResourceReader cached;
  // Tried whether or not the strict reader accepted the image.
  if (cached.Load(image.data(), static_cast<unsigned int>(size), 0) == 0) {
    WalkReader(cached);
    std::vector<std::vector<CONVERTTABLE_INFO>> tables;
    cached.EnumConvInfo(tables);
  }
  return 0;
}
#endif
