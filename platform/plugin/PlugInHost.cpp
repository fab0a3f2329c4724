/*
 * Finds a plug-in's factory through the bundle's property list, loads the shared object and wraps
 * the object the factory makes. CreateInstance resolves the type UUID to a symbol name before it
 * loads anything, so a bad manifest stops the work before plug-in code runs. The loaded handle
 * then belongs to a shared Bundle, and the resulting Instance holds that Bundle together with one
 * reference to the object. Teardown must go in the opposite order, object before bundle, because
 * the object's own Release function is part of the loaded code.
 */
#include "platform/plugin/PlugInHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/plist/Plist.h"

namespace zr::plugin {
namespace {
std::atomic<int> g_loaded{0};

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Takes exactly 36 characters with dashes at 8, 13, 18 and 23, and reads the other 32 as pairs, so
// "0A" gives the byte 0x0A. Each run between dashes has an even length, which keeps t[i + 1]
// inside the text and ends b at 16.
std::optional<ZRUUIDBytes> ParseUUID(const std::string& t) {
  if (t.size() != 36) return std::nullopt;
  ZRUUIDBytes out{};
  std::size_t b = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = Hex(t[i]), lo = Hex(t[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return out;
}

class Bundle {
 public:
  // The handle must not be null, since the destructor hands it to dlclose untested. The counter
  // follows Bundle objects, so several instances sharing one count once.
  explicit Bundle(void* handle) : handle_(handle) { ++g_loaded; }
  ~Bundle() {
    dlclose(handle_);
    --g_loaded;
  }
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  void* Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

 private:
  void* handle_;
};

Instance::~Instance() { Reset(); }

Instance::Instance(Instance&& other) noexcept : bundle_(std::move(other.bundle_)), object_(other.object_) {
  // The reference changes hands without an AddRef, so the source must forget it or its destructor
  // would release it a second time.
  other.object_ = nullptr;
}

Instance& Instance::operator=(Instance&& other) noexcept {
  if (this != &other) {
    // Gives up the old object before taking the new one; without the self test above, a self-move
    // would release the object it is meant to keep.
    Reset();
    bundle_ = std::move(other.bundle_);
    object_ = other.object_;
    other.object_ = nullptr;
  }
  return *this;
}

void Instance::Reset() {
  // The object goes first; its code lives in the bundle.
  if (object_ != nullptr && object_->table != nullptr && object_->table->Release != nullptr)
    object_->table->Release(object_);
  // Nulling the pointer makes a second Reset do nothing, as when the destructor runs after a move.
  object_ = nullptr;
  bundle_.reset();
}

void* Instance::GetInterface(const std::string& uuid) const {
  if (object_ == nullptr || object_->table == nullptr) return nullptr;
  std::optional<ZRUUIDBytes> iid = ParseUUID(uuid);
  if (!iid) return nullptr;
  const ZRUUIDBytes unknownId = *ParseUUID(ZR_IUNKNOWN_UUID);
  const bool unknown = std::equal(std::begin(iid->bytes), std::end(iid->bytes), std::begin(unknownId.bytes));
  // This AddRef is paired with the Release after the query, so any reference QueryInterface takes
  // for the caller is left untouched.
  if (!unknown) object_->table->AddRef(object_);
  void* out = nullptr;
  const std::int32_t r = object_->table->QueryInterface(object_, *iid, &out);
  if (!unknown) object_->table->Release(object_);
  return r == 0 ? out : nullptr;
}

Instance CreateInstance(const std::string& bundlePath, const std::string& typeUUID) {
  if (bundlePath.empty() || !ParseUUID(typeUUID)) return {};
  std::string base = bundlePath;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::optional<zr::plist::Value> manifest = zr::plist::ReadFile(base + "/Contents/Info.plist");
  if (!manifest || !manifest->IsDictionary()) return {};
  const zr::plist::Value* exe = manifest->Find("CFBundleExecutable");
  const zr::plist::Value* types = manifest->Find("CFPlugInTypes");
  const zr::plist::Value* factories = manifest->Find("CFPlugInFactories");
  if (exe == nullptr || !exe->IsString() || types == nullptr || !types->IsDictionary() || factories == nullptr ||
      !factories->IsDictionary())
    return {};
  // The executable is a file name inside Contents/MacOS, nothing else.
  const std::string& name = exe->AsString();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};

  // The type's first factory; UUID texts compare as UUIDs.
  std::optional<ZRUUIDBytes> type = ParseUUID(typeUUID);
  std::string symbol;
  for (const auto& [t, list] : types->AsDictionary()) {
    std::optional<ZRUUIDBytes> id = ParseUUID(t);
    if (!id || !std::equal(std::begin(id->bytes), std::end(id->bytes), std::begin(type->bytes))) continue;
    // The first entry for the type decides: if its list is unusable the search ends with no
    // symbol, and later entries are not tried.
    if (list.type() != zr::plist::Type::Array || list.AsArray().empty() || !list.AsArray()[0].IsString()) break;
    std::optional<ZRUUIDBytes> factory = ParseUUID(list.AsArray()[0].AsString());
    if (!factory) break;
    // The loop runs on after a match, so if two keys spell the same UUID, say in different case,
    // the last one with a string value wins.
    for (const auto& [f, sym] : factories->AsDictionary()) {
      std::optional<ZRUUIDBytes> fid = ParseUUID(f);
      if (fid && std::equal(std::begin(fid->bytes), std::end(fid->bytes), std::begin(factory->bytes)) &&
          sym.IsString())
        symbol = sym.AsString();
    }
    break;
  }
  if (symbol.empty()) return {};

  // RTLD_NOW binds the functions at load time, so an unresolved one fails here and not in the
  // middle of a later call.
  void* handle = dlopen((base + "/Contents/MacOS/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {};
  // From here the Bundle owns the handle, so the early returns below also unload it.
  auto bundle = std::make_shared<Bundle>(handle);
  auto factory = reinterpret_cast<ZRPlugInFactoryFunction>(bundle->Symbol(symbol));
  if (factory == nullptr) return {};
  auto* object = static_cast<ZRUnknown*>(factory(nullptr, *type));
  if (object == nullptr || object->table == nullptr || object->table->QueryInterface == nullptr ||
      object->table->AddRef == nullptr || object->table->Release == nullptr)
    return {};  // an object without the model's table cannot be used or released
  // The factory's reference passes to the Instance as it is; Reset gives it back.
  return Instance(std::move(bundle), object);
}

int LoadedBundleCount() { return g_loaded.load(); }

}  // namespace zr::plugin
