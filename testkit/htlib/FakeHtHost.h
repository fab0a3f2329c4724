// A host parameter store for halftone-library tests: values by identifier
// with their element size, the two callbacks of the initialise record, and
// counters of the calls. Like the plug-in's store it keeps its own copy of a
// stored value, reuses the buffer in place when the new value fits, and
// hands out pointers into that buffer.
//
// Entries are made by the test before any instance runs; the library's
// stores only change existing entries, so the map's shape never changes
// while instances run on several threads.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "halftone/api/HTIF_Records.h"

namespace zr::testkit {

class FakeHtHost {
 public:
  struct Value {
    std::vector<uint8_t> bytes;  // capacity kept across stores
    int32_t count = 0;
    int32_t element = 4;
  };

  FakeHtHost& Ints(PARAM_ID id, const std::vector<int32_t>& v) {
    Value& e = values_[id];
    e.element = 4;
    e.bytes.assign(reinterpret_cast<const uint8_t*>(v.data()), reinterpret_cast<const uint8_t*>(v.data() + v.size()));
    e.count = static_cast<int32_t>(v.size());
    return *this;
  }
  FakeHtHost& Int(PARAM_ID id, int32_t v) { return Ints(id, {v}); }
  FakeHtHost& Bytes(PARAM_ID id, const std::vector<uint8_t>& v) {
    Value& e = values_[id];
    e.element = 1;
    e.bytes = v;
    e.count = static_cast<int32_t>(v.size());
    return *this;
  }
  FakeHtHost& Text(PARAM_ID id, const std::string& s) {
    return Bytes(id, std::vector<uint8_t>(s.c_str(), s.c_str() + s.size() + 1));
  }
  // An entry the library may store into (byte elements), empty for now.
  FakeHtHost& Slot(PARAM_ID id) { return Bytes(id, {}); }

  const Value* Find(PARAM_ID id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : &it->second;
  }
  int GetCalls(PARAM_ID id) const { return gets_.count(id) != 0 ? gets_.at(id).load() : 0; }
  int SetCalls() const { return sets_.load(); }
  // Calls the getter was asked for an id it counts (ids of CountGets).
  void CountGets(PARAM_ID id) { gets_[id] = 0; }

  // Fills the callbacks of an initialise record.
  void Bind(HT_INIT_PARAM_ST& init) {
    init.p_get_value_param = this;
    init.get_value_func = &Get;
    init.p_set_value_param = this;
    init.set_value_func = &Set;
  }

  static int32_t Get(void* context, PARAM_ID id, void** value, int32_t* element_size, int32_t* type) {
    auto* self = static_cast<FakeHtHost*>(context);
    *value = nullptr;
    *element_size = 0;
    *type = 0;
    auto counted = self->gets_.find(id);
    if (counted != self->gets_.end()) ++counted->second;
    auto it = self->values_.find(id);
    if (it == self->values_.end() || it->second.count < 1) return 0;
    *element_size = it->second.element;
    *type = it->second.element == 4 ? -1 : -3;
    *value = it->second.bytes.data();
    return it->second.count;
  }

  static int32_t Set(void* context, PARAM_ID id, void* value, int32_t num) {
    auto* self = static_cast<FakeHtHost*>(context);
    ++self->sets_;
    auto it = self->values_.find(id);
    if (it == self->values_.end() || num < 0) return 0;
    Value& e = it->second;
    if (value == nullptr || num == 0) {
      e.count = 0;
      return num;
    }
    const size_t bytes = static_cast<size_t>(num) * static_cast<size_t>(e.element);
    if (e.bytes.size() >= bytes) {
      self->selfStores_ += value == e.bytes.data() ? 1 : 0;
      std::memmove(e.bytes.data(), value, bytes);
    } else {
      std::vector<uint8_t> fresh(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + bytes);
      e.bytes.swap(fresh);
    }
    e.count = num;
    return num;
  }

  // Stores that handed the host its own buffer back.
  int SelfStores() const { return selfStores_.load(); }

 private:
  std::map<PARAM_ID, Value> values_;
  std::map<PARAM_ID, std::atomic<int>> gets_;
  std::atomic<int> sets_{0};
  std::atomic<int> selfStores_{0};
};

}  // namespace zr::testkit
