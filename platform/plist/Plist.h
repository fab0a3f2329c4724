// Property-list values with the XML property-list format: reading over
// libxml2, writing by hand, and files replaced atomically (a new file is
// written out of sight and renamed over the old one, so a reader sees
// either the old or the new list, never a part).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zr::plist {

enum class Type { String, Data, Integer, Real, Boolean, Date, Array, Dictionary };

// A date is whole seconds since 1970-01-01 00:00:00 UTC, the resolution of
// the XML format.
struct Date {
  std::int64_t unixSeconds = 0;
  bool operator==(const Date&) const = default;
};

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

class Value {
 public:
  Value() : v_(std::string()) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double r) : v_(r) {}
  Value(bool b) : v_(b) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsString() const { return type() == Type::String; }
  bool IsDictionary() const { return type() == Type::Dictionary; }

  const std::string& AsString() const { return std::get<std::string>(v_); }
  const Data& AsData() const { return std::get<Data>(v_); }
  std::int64_t AsInteger() const { return std::get<std::int64_t>(v_); }
  double AsReal() const { return std::get<double>(v_); }
  bool AsBoolean() const { return std::get<bool>(v_); }
  Date AsDate() const { return std::get<Date>(v_); }
  const Array& AsArray() const { return std::get<Array>(v_); }
  Array& AsArray() { return std::get<Array>(v_); }
  const Dictionary& AsDictionary() const { return std::get<Dictionary>(v_); }
  Dictionary& AsDictionary() { return std::get<Dictionary>(v_); }

  // Member of a dictionary; null when this is no dictionary or lacks the key.
  const Value* Find(const std::string& key) const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  std::variant<std::string, Data, std::int64_t, double, bool, Date, Array, Dictionary> v_;
};

// Parses an XML property list; nullopt with a reason for anything malformed.
std::optional<Value> Parse(std::string_view xml, std::string* error = nullptr);

// Writes an XML property list; false when a string or key holds characters
// that XML cannot carry (the list would not read back).
bool Serialize(const Value& value, std::string& out, std::string* error = nullptr);

// The largest list file read (and so the largest any writer of a list
// that must be read back may write).
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// The bytes Serialize writes for value when it lies depth levels inside
// the root (its indentation included).
std::size_t SerializedSize(const Value& value, int depth);

// Reads a regular file of at most maxBytes and parses it.
std::optional<Value> ReadFile(const std::string& path, std::string* error = nullptr,
                              std::size_t maxBytes = kMaxFileBytes);
// The same from an open descriptor (read from its current position to its
// end; the descriptor stays open).
std::optional<Value> ReadDescriptor(int fd, std::string* error = nullptr, std::size_t maxBytes = kMaxFileBytes);

// Serializes and replaces the file atomically.
bool WriteFile(const std::string& path, const Value& value, std::string* error = nullptr);

// New files are written where no other process can see them (an unnamed
// file of the folder where the file system has them, else a temporary
// name beside the target, ".<name>.XXXXXX"), flushed to disk, and only
// then given their name, so a writer killed at any moment leaves no part
// under the target's name and, with unnamed files, nothing at all.

// Replaces path with bytes. A symbolic link at path is replaced, not
// followed. The mode of the new file is 0600 unless the old file gives
// another.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Places bytes at path only when nothing is there yet (also not a link);
// false when the name is taken (errno EEXIST) or the file cannot be
// written (errno says why). Where the file system has neither hard links
// nor an exclusive rename, the file is created exclusively under its name
// and written there: it is whole before this returns, but a writer killed
// meanwhile leaves a part under the name.
bool WriteFileNew(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Removes the temporaries that writers of path left behind (killed while
// a temporary name was in use): regular files of owner named
// ".<name>.XXXXXX" in path's folder, last changed more than olderThan
// seconds ago. Returns how many went.
int RemoveStaleTemporaries(const std::string& path, uid_t owner, std::int64_t olderThanSeconds);

// Test hook: called after each piece a writer writes, with the bytes
// written so far; lets a test stop a writer mid-file.
using WriteProgressHook = void (*)(std::size_t written);
void SetWriteProgressHook(WriteProgressHook hook);

// Test seam: what the file system offers the writers, narrowed as on file
// systems without unnamed files, without hard links or without an
// exclusive rename. The default offers all three where the system does.
struct Placement {
  bool unnamedFiles = true;
  bool hardLinks = true;
  bool exclusiveRename = true;
};
void SetPlacementForTesting(const Placement& placement);

// ISO 8601 "YYYY-MM-DDTHH:MM:SSZ" to and from a date.
std::string FormatDate(Date d);
std::optional<Date> ParseDate(std::string_view text);

}  // namespace zr::plist
