// Loads plug-in bundles and creates their factory objects: our stand-in for
// the platform's plug-in services. A bundle's shared object is loaded with
// local binding and unloaded with the last holder (every object created from
// it holds it).
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/plugin/PlugInABI.h"

namespace zr::plugin {

// "0A4EA960-53B8-11D6-9E3D-003065F95C1E" style text; case-insensitive.
std::optional<ZRUUIDBytes> ParseUUID(const std::string& text);

class Bundle;

// One reference to a factory object, keeping its bundle loaded.
class Instance {
 public:
  Instance() = default;
  Instance(std::shared_ptr<Bundle> bundle, ZRUnknown* object) : bundle_(std::move(bundle)), object_(object) {}
  ~Instance();
  Instance(Instance&& other) noexcept;
  Instance& operator=(Instance&& other) noexcept;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  explicit operator bool() const { return object_ != nullptr; }
  // QueryInterface: the interface pointer or null. AddRef before and
  // Release after, except for the IUnknown identifier, as the model wants.
  void* GetInterface(const std::string& uuid) const;
  ZRUnknown* object() const { return object_; }

 private:
  void Reset();
  std::shared_ptr<Bundle> bundle_;
  ZRUnknown* object_ = nullptr;
};

// Loads the bundle at path and creates an object from the first factory
// for the type. An empty Instance when any step fails (missing bundle, bad
// manifest, no factory for the type, symbol missing, factory refusing).
Instance CreateInstance(const std::string& bundlePath, const std::string& typeUUID);

// Test hook: how many bundles are loaded right now.
int LoadedBundleCount();

}  // namespace zr::plugin
