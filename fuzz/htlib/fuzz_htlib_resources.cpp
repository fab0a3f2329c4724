// Resource files of the halftone library as the engines reach them: the
// input is both the halftone resource file and an added-media file; every
// identifier the added-media file lists, and a few others, are fetched and
// released.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "halftone/htlib/HTResourceController.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char templ[] = "/tmp/zrfuzz_htlib_XXXXXX";
    const char* made = mkdtemp(templ);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

void Drain(CHTResourceController& c, int id) {
  unsigned int size = 0;
  if (void* data = ZrhtGetResource(&c, &size, id, 0)) {
    volatile uint8_t sink = static_cast<uint8_t*>(data)[size - 1];
    (void)sink;
    ZrhtFreeResource(&c, data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kMedia = 100000001;
  const std::string ht = Folder() + "/ht.tdf";
  WriteFile(ht, data, size);
  WriteFile(Folder() + "/zrmc_rsp" + std::to_string(kMedia) + ".tdf", data, size);
  CHTParam param(nullptr);
  CHTResourceController c;
  if (c.Initialize(kMedia, ht.c_str(), Folder().c_str(), param) == 0) {
    const auto* media = static_cast<CHTResourceAddMedia*>(c.GetBase());
    const CAddMediaInfo& info = media->GetInfo();
    for (int id : {0, 1, 5, 0x40000015}) Drain(c, id);
    for (int id = 1; id < 64; ++id) {
      if (info.IsReplaceID(static_cast<uint32_t>(id)) != 0) Drain(c, id);
    }
    uint32_t bytes = 0;
    c.GetBase()->GetResourceSize(1, &bytes);
  }
  return 0;
}
