// Run-time loading of the halftone, microweave and ink-consumption libraries:
// open by path with a fallback into the plug-in's own bundle, bind by name.
#pragma once
#include <string>

class COSModuleBase {
 public:
  // One name of a binding's table: bound in table order, every name even when
  // an earlier one was missing.
  struct API_NAME {
    const char* name;
    bool required;
  };

  // The path is borrowed: it points into the parameter store's value, which
  // outlives the binding.
  explicit COSModuleBase(const char* path);
  // Closes the library when it is loaded.
  virtual ~COSModuleBase();
  COSModuleBase(const COSModuleBase&) = delete;
  COSModuleBase& operator=(const COSModuleBase&) = delete;

  // Each binding loads its library and binds its functions here.
  virtual int Open() = 0;

  // The library handle, loading it first when needed; null when neither the
  // configured path nor the same file name in the bundle's "Libraries" folder
  // could be opened, or when there is no path.
  void* Load();
  // Address of an exported name of the loaded library; null for a null name,
  // an unloaded library or a name the library does not export.
  void* GetAPIPointer(const char* name) const;

  const char* GetPath() const { return path_; }

  static constexpr int kBindOk = 0;
  static constexpr int kBindNoLibrary = -1;
  static constexpr int kBindMissingName = -2;

 protected:
  // The common body of every binding's Open: Load, then the address of every
  // name of table into slots[i] (null when missing). Returns kBindOk,
  // kBindNoLibrary (nothing bound) or kBindMissingName when a required name is
  // not exported; then *first_missing (when given) names the first such name.
  int LoadAndBind(const API_NAME* table, int count, void** slots, const char** first_missing = nullptr);

 private:
  void* handle_ = nullptr;
  const char* path_;
};

// File path of a loaded image: for a null handle the file this code was
// loaded from (the plug-in itself), else the file behind the handle. Empty
// when nothing matches.
std::string GetModuleFileName(const void* handle);

// The plug-in's fallback library folder: its own path cut before the last
// "MacOS", followed by "Libraries". Empty when the plug-in's path is unknown.
std::string GetLibraryPath();
