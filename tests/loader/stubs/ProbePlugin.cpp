// A plug-in stand-in for the loader tests: it carries its own copy of the
// loader, so "the plug-in's own file" is wherever a test has placed it.
#include <cstring>
#include <string>

#include "tests/loader/stubs/StubTable.h"

#define ZR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int CopyOut(const std::string& text, char* out, int size) {
  if (out == nullptr || size <= 0 || text.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}
}  // namespace

ZR_EXPORT int zr_probe_own_path(char* out, int size) { return CopyOut(GetModuleFileName(nullptr), out, size); }

ZR_EXPORT int zr_probe_library_path(char* out, int size) { return CopyOut(GetLibraryPath(), out, size); }

// Opens the stub binding on path; returns Open's result and, when loaded, the
// file the library came from and the sum of the bound required functions.
ZR_EXPORT int zr_probe_open(const char* path, char* loaded_from, int size, int* sum) {
  CStubModule module(path);
  const int result = module.Open();
  if (result == COSModuleBase::kBindOk) {
    CopyOut(GetModuleFileName(module.Load()), loaded_from, size);
    *sum = module.Call(0) + module.Call(1) + module.Call(2);
  }
  return result;
}
