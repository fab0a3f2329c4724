/*
 * Opens a shared library on first demand, keeps its handle until destruction and resolves exported
 * names through it. LoadAndBind is the path a binding takes: Load tries the configured path, then
 * the same file name in the folder that GetLibraryPath derives from the plug-in's own location,
 * and GetAPIPointer fills the slots. A later Load returns the held handle, so the library is
 * opened once.
 */
#include "render/loader/OSModuleBase.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/dyld/LoadedImages.h"

COSModuleBase::COSModuleBase(const char* path) : path_(path) {}

COSModuleBase::~COSModuleBase() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

void* COSModuleBase::Load() {
  if (handle_ != nullptr) return handle_;
  // An empty path would make the loader hand out the host program itself.
  if (path_ == nullptr || path_[0] == '\0') return nullptr;
  handle_ = ::dlopen(path_, RTLD_LAZY);
  if (handle_ != nullptr) return handle_;

  std::string fallback = GetLibraryPath();
  if (fallback.empty()) return nullptr;
  // The last slash is kept with the name: "/opt/x/libA.dylib" adds "/libA.dylib", while a bare
  // name needs its own separator.
  const char* slash = std::strrchr(path_, '/');
  if (slash != nullptr) {
    fallback += slash;
  } else {
    fallback += '/';
    fallback += path_;
  }
  handle_ = ::dlopen(fallback.c_str(), RTLD_LAZY);
  return handle_;
}

void* COSModuleBase::GetAPIPointer(const char* name) const {
  if (name == nullptr || handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

int COSModuleBase::LoadAndBind(const API_NAME* table, int count, void** slots, const char** first_missing) {
  if (first_missing != nullptr) *first_missing = nullptr;
  if (Load() == nullptr) return kBindNoLibrary;
  if (table == nullptr || slots == nullptr || count < 0) return kBindMissingName;
  int result = kBindOk;
  for (int i = 0; i < count; ++i) {
    slots[i] = GetAPIPointer(table[i].name);
    // The test on result keeps the first missing required name; a missing optional one just leaves
    // its slot null.
    if (slots[i] == nullptr && table[i].required && result == kBindOk) {
      result = kBindMissingName;
      if (first_missing != nullptr) *first_missing = table[i].name;
    }
  }
  return result;
}

std::string GetModuleFileName(const void* handle) {
  if (handle == nullptr) {
    // This very function lies in the plug-in's own code.
    return Dyld_PathOfAddress(reinterpret_cast<const void*>(&GetModuleFileName));
  }
  return Dyld_PathOfHandle(const_cast<void*>(handle));
}

std::string GetLibraryPath() {
  std::string path = GetModuleFileName(nullptr);
  if (path.empty()) return {};
  if (path.size() >= 5) {
    // The cut leaves the slash before "MacOS": "/P/Contents/MacOS/P" becomes "/P/Contents/" and
    // then "/P/Contents/Libraries".
    const size_t at = path.rfind("MacOS");
    if (at != std::string::npos) path.resize(at);
  }
  path += "Libraries";
  return path;
}
