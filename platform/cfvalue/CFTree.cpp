/*
 * Converts between plist values and trees of plain ZRCFValue nodes that refer to their content by
 * pointer and length. Tree copies a value into storage it holds and points the nodes there, so the
 * nodes are usable only while that storage lives. ToValue goes the other way: it checks each node
 * as it descends and returns a value that copies the bytes, or nothing if one node anywhere is
 * refused.
 */
#include "platform/cfvalue/CFTree.h"

namespace zr::cf {
namespace {

// The root is depth 0, so an item at depth 64 is still read and one at 65 makes the whole read
// fail. This also ends the recursion on a node that contains itself.
constexpr int kMaxDepth = 64;
// Both limits apply to a single node, not to the sum over the tree.
constexpr std::uint64_t kMaxItems = 1u << 20;
constexpr std::uint64_t kMaxBytes = 64u << 20;

std::optional<zr::plist::Value> Read(const ZRCFValue* v, int depth) {
  if (v == nullptr || depth > kMaxDepth) return std::nullopt;
  using zr::plist::Value;
  switch (v->type) {
    case ZRCF_STRING:
    case ZRCF_DATA: {
      if (v->length > kMaxBytes || (v->length > 0 && v->bytes == nullptr)) return std::nullopt;
      if (v->type == ZRCF_STRING) return Value(std::string(reinterpret_cast<const char*>(v->bytes), v->length));
      return Value(zr::plist::Data(v->bytes, v->bytes + v->length));
    }
    case ZRCF_INTEGER: return Value(v->integer);
    case ZRCF_REAL: return Value(v->real);
    case ZRCF_BOOLEAN: return Value(v->integer != 0);
    case ZRCF_DATE: return Value(zr::plist::Date{v->integer});
    case ZRCF_ARRAY: {
      if (v->length > kMaxItems || (v->length > 0 && v->items == nullptr)) return std::nullopt;
      zr::plist::Array a;
      for (std::uint64_t i = 0; i < v->length; ++i) {
        std::optional<Value> item = Read(&v->items[i], depth + 1);
        // One bad item rejects the whole array; no partial result is returned.
        if (!item) return std::nullopt;
        a.push_back(std::move(*item));
      }
      return Value(std::move(a));
    }
    case ZRCF_DICTIONARY: {
      if (v->length > kMaxItems || (v->length > 0 && (v->items == nullptr || v->keys == nullptr)))
        return std::nullopt;
      zr::plist::Dictionary d;
      for (std::uint64_t i = 0; i < v->length; ++i) {
        const ZRCFValue& k = v->keys[i];
        if (k.type != ZRCF_STRING || k.length > kMaxBytes || (k.length > 0 && k.bytes == nullptr))
          return std::nullopt;
        std::optional<Value> item = Read(&v->items[i], depth + 1);
        if (!item) return std::nullopt;
        d.emplace(std::string(reinterpret_cast<const char*>(k.bytes), k.length), std::move(*item));
      }
      return Value(std::move(d));
    }
    default: return std::nullopt;
  }
}

}  // namespace

Tree::Tree(const zr::plist::Value& value) {
  nodes_.emplace_back();
  Fill(nodes_.front(), value);
}

// Children are filled recursively while references and data pointers into texts_, blobs_ and
// lists_ are held, so those containers must not move existing elements when they grow.
void Tree::Fill(ZRCFValue& node, const zr::plist::Value& value) {
  using zr::plist::Type;
  node = ZRCFValue{};
  switch (value.type()) {
    case Type::String: {
      const std::string& s = texts_.emplace_back(value.AsString());
      node.type = ZRCF_STRING;
      node.bytes = reinterpret_cast<const std::uint8_t*>(s.data());
      node.length = s.size();
      break;
    }
    case Type::Data: {
      const zr::plist::Data& d = blobs_.emplace_back(value.AsData());
      node.type = ZRCF_DATA;
      node.bytes = d.data();
      node.length = d.size();
      break;
    }
    case Type::Integer: node.type = ZRCF_INTEGER; node.integer = value.AsInteger(); break;
    case Type::Real: node.type = ZRCF_REAL; node.real = value.AsReal(); break;
    case Type::Boolean: node.type = ZRCF_BOOLEAN; node.integer = value.AsBoolean() ? 1 : 0; break;
    case Type::Date: node.type = ZRCF_DATE; node.integer = value.AsDate().unixSeconds; break;
    case Type::Array: {
      // Sized in full before filling, so items.data() stays fixed.
      std::vector<ZRCFValue>& items = lists_.emplace_back(value.AsArray().size());
      for (std::size_t i = 0; i < items.size(); ++i) Fill(items[i], value.AsArray()[i]);
      node.type = ZRCF_ARRAY;
      node.items = items.data();
      node.length = items.size();
      break;
    }
    case Type::Dictionary: {
      const auto& d = value.AsDictionary();
      std::vector<ZRCFValue>& keys = lists_.emplace_back(d.size());
      std::vector<ZRCFValue>& items = lists_.emplace_back(d.size());
      std::size_t i = 0;
      for (const auto& [k, v] : d) {
        // The temporary Value ends with this statement; the key node points to the copy made in
        // texts_.
        Fill(keys[i], zr::plist::Value(k));
        Fill(items[i], v);
        ++i;
      }
      node.type = ZRCF_DICTIONARY;
      node.keys = keys.data();
      node.items = items.data();
      node.length = d.size();
      break;
    }
  }
}

std::optional<zr::plist::Value> ToValue(const ZRCFValue* value) { return Read(value, 0); }

}  // namespace zr::cf
