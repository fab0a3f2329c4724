// A fake host for engine instances: fills the thirteen engine callbacks,
// serves resources from a map, counts every allocation, release, resource get
// and resource release, and can fail the n-th allocation. The allocation
// callbacks carry no context, so a host serves the thread that created it.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "halftone/engine/EngineTypes.h"

namespace zr::testkit {

class FakeEngineHost {
 public:
  FakeEngineHost();
  ~FakeEngineHost();
  FakeEngineHost(const FakeEngineHost&) = delete;
  FakeEngineHost& operator=(const FakeEngineHost&) = delete;

  // All thirteen entries set; the resource context is this host.
  _QVS_CALLBACK_FUNC Callbacks();

  void SetResource(int id, std::vector<uint8_t> bytes);
  void SetResourceText(int id, std::string_view text);  // no terminating NUL
  void RemoveResource(int id);

  // Fails the n-th allocation from now on (1: the next one); 0 fails none.
  void FailAllocationAt(int n);

  int allocations() const { return allocations_; }
  int frees() const { return frees_; }
  size_t liveBlocks() const { return live_.size(); }
  // Releases of a pointer that is not a live block of this host.
  int badFrees() const { return badFrees_; }

  int resourceGets() const { return resourceGets_; }
  int resourceGets(int id) const;
  const std::vector<std::pair<int, int>>& getLog() const { return getLog_; }  // (id, type)
  int resourceFrees() const { return resourceFrees_; }
  size_t liveResources() const { return liveResources_.size(); }
  int badResourceFrees() const { return badResourceFrees_; }

 private:
  static void* Calloc(size_t count, size_t size);
  static void Free(void* p);
  static void* GetResource(void* context, uint32_t* size, int id, int type);
  static void FreeResource(void* context, void* p);

  FakeEngineHost* previous_;
  int countdown_ = 0;
  int allocations_ = 0;
  int frees_ = 0;
  int badFrees_ = 0;
  std::set<void*> live_;
  std::map<int, std::vector<uint8_t>> resources_;
  std::map<void*, std::vector<uint8_t>*> liveResources_;
  int resourceGets_ = 0;
  std::vector<std::pair<int, int>> getLog_;
  int resourceFrees_ = 0;
  int badResourceFrees_ = 0;
};

}  // namespace zr::testkit
