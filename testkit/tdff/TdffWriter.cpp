/*
 * Builds a container document in memory from tag paths and typed values, then saves it to a buffer
 * or a file. The setters turn their arguments into a type code, an element count and a data
 * pointer and end in Set, which closes the path and edits doc_. Result codes from doc_ go through
 * Check, so a failed step in a chain of setters throws and the rest of the chain does not run.
 */
#include "testkit/tdff/TdffWriter.h"

#include <stdexcept>

#include <fmt/format.h>

namespace zr::testkit {
namespace {
// The container receives a bare int pointer with no length, so the copy needs the end mark: {7, 9}
// becomes {7, 9, TDFF_PATH_END}. An empty path is refused because it names no entry.
std::vector<int> Terminated(const TdffPath& path) {
  if (path.empty()) throw std::runtime_error("container path is empty");
  std::vector<int> p(path);
  p.push_back(TDFF_PATH_END);
  return p;
}

// Gives {0x4000000a, 7} as "0x4000000A/0x7". The cast keeps a negative tag from printing with a
// minus sign.
std::string Describe(const TdffPath& path) {
  std::string s;
  for (int t : path) s += fmt::format("{}0x{:X}", s.empty() ? "" : "/", static_cast<unsigned int>(t));
  return s;
}

void Check(int rc, const char* what, const TdffPath& path) {
  if (rc != 0)
    throw std::runtime_error(fmt::format("container {} of {} failed: {} (0x{:X})", what, Describe(path),
                                         TdffException::Name(static_cast<unsigned int>(rc)), rc));
}

}  // namespace

TdffWriter::TdffWriter() { Check(doc_.Create(), "creation", {}); }

TdffWriter& TdffWriter::Set(const TdffPath& path, unsigned int type, unsigned int count, const void* data) {
  const std::vector<int> p = Terminated(path);
  Check(doc_.SetValue(p.data(), type, count, data), "setting", path);
  return *this;
}

template <class T>
TdffWriter& TdffWriter::Typed(const TdffPath& p, unsigned int type, const std::vector<T>& v) {
  // data() of an empty vector may be null, so an empty list goes out as count 0 with the address
  // of this element.
  static const T kNone{};
  return Set(p, type, static_cast<unsigned int>(v.size()), v.empty() ? &kNone : v.data());
}

TdffWriter& TdffWriter::U8(const TdffPath& p, const std::vector<std::uint8_t>& v) { return Typed(p, TDFF_TYPE_UINT8, v); }
TdffWriter& TdffWriter::S8(const TdffPath& p, const std::vector<std::int8_t>& v) { return Typed(p, TDFF_TYPE_SINT8, v); }
TdffWriter& TdffWriter::U16(const TdffPath& p, const std::vector<std::uint16_t>& v) {
  return Typed(p, TDFF_TYPE_UINT16, v);
}
TdffWriter& TdffWriter::S16(const TdffPath& p, const std::vector<std::int16_t>& v) {
  return Typed(p, TDFF_TYPE_SINT16, v);
}
TdffWriter& TdffWriter::U32(const TdffPath& p, const std::vector<std::uint32_t>& v) {
  return Typed(p, TDFF_TYPE_UINT32, v);
}
TdffWriter& TdffWriter::S32(const TdffPath& p, const std::vector<std::int32_t>& v) {
  return Typed(p, TDFF_TYPE_SINT32, v);
}
TdffWriter& TdffWriter::Raw(const TdffPath& p, const std::vector<std::uint8_t>& v) {
  return Typed(p, TDFF_TYPE_UNDEFINE, v);
}

// The count is in pairs, not words: {{1, 2}, {3, 4}} is flattened to 1, 2, 3, 4 and set with count
// 2.
TdffWriter& TdffWriter::URational(const TdffPath& p, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& v) {
  std::vector<std::uint32_t> words;
  for (const auto& [a, b] : v) words.insert(words.end(), {a, b});
  return Set(p, TDFF_TYPE_URATIONAL32, static_cast<unsigned int>(v.size()), words.empty() ? nullptr : words.data());
}
TdffWriter& TdffWriter::SRational(const TdffPath& p, const std::vector<std::pair<std::int32_t, std::int32_t>>& v) {
  std::vector<std::int32_t> words;
  for (const auto& [a, b] : v) words.insert(words.end(), {a, b});
  return Set(p, TDFF_TYPE_SRATIONAL32, static_cast<unsigned int>(v.size()), words.empty() ? nullptr : words.data());
}

TdffWriter& TdffWriter::Str(const TdffPath& p, const std::string& text) {
  // "PMID" is set with count 5; c_str() guarantees the extra byte is there to read.
  return Set(p, TDFF_TYPE_STR, static_cast<unsigned int>(text.size() + 1), text.c_str());
}

TdffWriter& TdffWriter::Date(const TdffPath& p, const VALUEDATE& date) { return Set(p, TDFF_TYPE_DATE, 1, &date); }

TdffWriter& TdffWriter::Dir(const TdffPath& path) {
  const std::vector<int> p = Terminated(path);
  CDirectoryEntry* e = nullptr;
  // e is read only after the lookup has succeeded. A missing entry, or one that is no directory
  // offset, goes on to Set.
  if (doc_.GetDirectoryEntry(p.data(), &e) == 0 && e->IsDFDOffset()) return *this;
  static const unsigned char kEmptyDirectory[4] = {0, 0, 0, 0};
  return Set(path, TDFF_TYPE_OFFSET, sizeof kEmptyDirectory, kEmptyDirectory);
}

std::vector<unsigned char> TdffWriter::Image(unsigned short endian) {
  unsigned int size = 0;
  const int rc = doc_.Save(nullptr, 0, &size, endian);
  // With no buffer the save is expected to report a short buffer while filling in size, so that
  // one code is accepted here and other failures throw.
  if (rc != TDFF_ERR_INSUFFICENT_BUFFER) Check(rc, "size query", {});
  std::vector<unsigned char> image(size, 0);
  Check(doc_.Save(image.data(), size, &size, endian), "writing", {});
  return image;
}

void TdffWriter::WriteFile(const std::string& file, unsigned short endian) {
  Check(doc_.Save(file.c_str(), endian), "writing", {});
}

}  // namespace zr::testkit
