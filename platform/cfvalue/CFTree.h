// Conversion between property-list values and the C trees that cross into
// loaded modules.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/cfvalue/CFValue.h"
#include "platform/plist/Plist.h"

namespace zr::cf {

// An owned C tree built from a value; valid while the object lives.
class Tree {
 public:
  explicit Tree(const zr::plist::Value& value);
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  const ZRCFValue* root() const { return &nodes_.front(); }

 private:
  void Fill(ZRCFValue& node, const zr::plist::Value& value);
  std::deque<ZRCFValue> nodes_;              // stable addresses
  std::deque<std::vector<ZRCFValue>> lists_; // items and keys
  std::deque<std::string> texts_;
  std::deque<zr::plist::Data> blobs_;
};

// Reads a tree from a module; nullopt for an unknown type, a null pointer
// where one is needed, a key that is no string, or nesting beyond 64 levels.
std::optional<zr::plist::Value> ToValue(const ZRCFValue* value);

}  // namespace zr::cf
