// In-memory parameter store for component tests: typed values by identifier,
// no checks beyond the kind, optional per-identifier failures.
#pragma once
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/params/IPrtInfoSet.h"

namespace zr::testkit {

// Keeps one Entry per identifier in a map, replaced as a whole by Put. The Set* helpers prepare a
// test and bypass both the injected failures and set_log, while SetValue goes through both. The
// lookups by identifier answer 0x03000000 for an unknown one and 0x0A000000 for a null output
// pointer.
class FakePrtInfoSet : public IPrtInfoSet {
 public:
  struct Entry {
    int32_t kind = PRT_KIND_INT;
    std::vector<uint8_t> bytes;  // raw storage (int32 elements for int kinds)
    int count = 0;
  };

  void SetInt(PARAM_ID id, int32_t v) { Put(id, PRT_KIND_INT, &v, 1); }
  void SetBool(PARAM_ID id, bool v) {
    int32_t x = v ? 1 : 0;
    Put(id, PRT_KIND_BOOL, &x, 1);
  }
  void SetInts(PARAM_ID id, const std::vector<int32_t>& v) {
    Put(id, PRT_KIND_INT_ARRAY, v.data(), static_cast<int>(v.size()));
  }
  void SetBytes(PARAM_ID id, const std::vector<uint8_t>& v) {
    Put(id, PRT_KIND_BYTES, v.data(), static_cast<int>(v.size()));
  }
  // The count includes the closing zero, so "ab" is stored as 3 bytes and even an empty string has
  // count 1.
  void SetString(PARAM_ID id, const std::string& s) {
    Put(id, PRT_KIND_STRING, s.c_str(), static_cast<int>(s.size() + 1));
  }
  // Declares an entry of a kind without a value (count 0).
  void Declare(PARAM_ID id, int32_t kind) { entries_[id] = Entry{kind, {}, 0}; }
  void Remove(PARAM_ID id) { entries_.erase(id); }
  // Stays in force for the life of the object; a later call for the same identifier only replaces
  // the code.
  void FailSet(PARAM_ID id, int code) { set_failures_[id] = code; }
  void SetPublic(ZRHR_PARAM_ID pub, PARAM_ID id) { public_[pub] = id; }
  void SetIntents(std::set<int> intents) { intents_ = std::move(intents); }
  bool Has(PARAM_ID id) const { return entries_.count(id) != 0; }
  // Reads the first element, and gives 0 both for a missing entry and for one holding fewer than 4
  // bytes, so a test that must tell these from a stored 0 needs Has as well.
  int32_t Int(PARAM_ID id) const {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.bytes.size() < 4) return 0;
    int32_t v;
    std::memcpy(&v, it->second.bytes.data(), 4);
    return v;
  }
  std::vector<PARAM_ID> set_log;  // identifiers of successful SetValue calls, in order

  // An injected failure comes first and leaves the entry and the log untouched. An unknown
  // identifier is created as an int.
  int SetValue(PARAM_ID id, void* value, int count, int /*check*/) override {
    auto f = set_failures_.find(id);
    if (f != set_failures_.end()) return f->second;
    auto it = entries_.find(id);
    int32_t kind = it == entries_.end() ? PRT_KIND_INT : it->second.kind;
    // Positive kinds are scalars and take exactly one value. The other kinds pass any count on to
    // Put, where a null pointer or count 0 stores an empty entry.
    if (kind > 0) {
      if (value == nullptr || count == 0) return 0x04000000;
      if (count != 1) return 0x03000000;
    }
    Put(id, kind, value, count);
    set_log.push_back(id);
    return 0;
  }
  // Hands out a pointer into the entry's own storage, valid until that identifier is set again,
  // declared anew or removed. An entry without a value succeeds with a null pointer.
  int GetValue(PARAM_ID id, void** value, int /*check*/) override {
    if (value == nullptr) return 0x0A000000;
    auto it = entries_.find(id);
    if (it == entries_.end()) return 0x03000000;
    *value = it->second.count >= 1 ? it->second.bytes.data() : nullptr;
    return 0;
  }
  int GetValueNum(PARAM_ID id, int* count, int /*check*/) override {
    if (count == nullptr) return 0x0A000000;
    auto it = entries_.find(id);
    if (it == entries_.end()) return 0x03000000;
    *count = it->second.count;
    return 0;
  }
  int GetValueWriteBack(PARAM_ID id, void* buffer, int* count, int /*check*/) override {
    if (count == nullptr) return 0x0A000000;
    auto it = entries_.find(id);
    if (it == entries_.end()) return 0x03000000;
    const Entry& e = it->second;
    // Also serves as the size query: a null buffer or too small a capacity puts the needed count
    // in *count. Counts are elements, not bytes, so three ints need *count of at least 3 and a
    // 12-byte buffer.
    if (buffer == nullptr || *count < e.count) {
      *count = e.count;
      return 0x02000000;
    }
    std::memcpy(buffer, e.bytes.data(), e.bytes.size());
    *count = e.count;
    return 0;
  }
  int CheckValue(PARAM_ID id, void*, int) override { return entries_.count(id) ? 0 : 0x03000000; }
  int CheckRenge(PARAM_ID, int value) override { return value; }
  // Only reports whether the entry exists; the stored value stays as it is.
  int ResetValue(PARAM_ID id, int) override { return entries_.count(id) ? 0 : 0x03000000; }
  int GetType(PARAM_ID id, int* kind) override {
    if (kind == nullptr) return 0x0A000000;
    auto it = entries_.find(id);
    if (it == entries_.end()) return 0x03000000;
    *kind = it->second.kind;
    return 0;
  }
  int ConvertToInternalID(ZRHR_PARAM_ID pub, PARAM_ID* id) override {
    if (id == nullptr) return 0x0A000000;
    auto it = public_.find(pub);
    if (it == public_.end()) return 0x03000000;
    *id = it->second;
    return 0;
  }
  int ConvertToPublicID(PARAM_ID id, ZRHR_PARAM_ID* pub) override {
    if (pub == nullptr) return 0x0A000000;
    // Goes through the public identifiers in ascending order, so the lowest wins when several
    // share an internal one: with 624 to 627 and 700 all mapped to 1555, the answer is 624.
    for (auto& [p, i] : public_)
      if (i == id) {
        *pub = p;
        return 0;
      }
    return 0x03000000;
  }
  int CheckIntentValue(int intent) override { return intents_.count(intent) ? 0 : 0x03000000; }

  // Print-mode index items by (print mode, identifier); without any, the fake
  // behaves as a store without a print-mode control.
  void SetPrintModeValue(int pm, PARAM_ID id, const std::vector<int32_t>& v) { pm_values_[{pm, id}] = v; }
  int GetPrintModeValue(int pm, PARAM_ID id, void* buffer, int capacity, int* num) override {
    if (pm_values_.empty()) return 0x7F000000;
    if (num == nullptr) return 0x04000000;
    if (capacity < 0) return 0x03000000;
    auto it = pm_values_.find({pm, id});
    if (it == pm_values_.end()) return 0x03603200;
    *num = static_cast<int>(it->second.size());
    // *num is already set here, so a caller can ask for the size with a null buffer and call again
    // with enough room.
    if (buffer == nullptr || capacity < *num) return 0x02603100;
    std::memcpy(buffer, it->second.data(), it->second.size() * 4);
    return 0;
  }

 private:
  // Copies the data into a new entry before replacing the old one, so value may point into the
  // entry being replaced.
  void Put(PARAM_ID id, int32_t kind, const void* value, int count) {
    Entry e;
    e.kind = kind;
    e.count = count < 0 ? 0 : count;
    // Strings and byte lists count single bytes, other kinds 4-byte ints: count 3 copies 3 bytes
    // or 12.
    size_t elem = (kind == PRT_KIND_STRING || kind == PRT_KIND_BYTES) ? 1 : 4;
    if (value != nullptr && e.count > 0) {
      e.bytes.resize(elem * static_cast<size_t>(e.count));
      std::memcpy(e.bytes.data(), value, e.bytes.size());
    } else {
      e.count = 0;
    }
    entries_[id] = std::move(e);
  }
  std::map<PARAM_ID, Entry> entries_;
  std::map<PARAM_ID, int> set_failures_;
  std::map<ZRHR_PARAM_ID, PARAM_ID> public_;
  std::set<int> intents_;
  std::map<std::pair<int, PARAM_ID>, std::vector<int32_t>> pm_values_;
};

}  // namespace zr::testkit
