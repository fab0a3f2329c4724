// A small writer of container files for tests and sample-resource generators.
// It describes a file as tag paths with typed values and writes it through
// the container's own editor, so the bytes are exactly what the system
// writes:
//
//   zr::testkit::TdffWriter w;
//   w.U32({0x40000004}, {1})
//    .Str({0x40000001}, "PMID")
//    .S32({0x4000000a, 0x400011f4, 7, 0x40003258}, {2, 3});
//   std::vector<unsigned char> image = w.Image();          // little-endian
//   w.WriteFile("/tmp/x.tdf", TDFF_ENDIAN_BIG);            // big-endian
//
// Paths are given without the closing -1; every tag but the last names a
// sub-directory, made when missing. A value set twice replaces the first; an
// existing entry keeps its type. Failures throw std::runtime_error naming the
// path and the container's result code.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tdff/container/TdffData.h"

namespace zr::testkit {

using TdffPath = std::vector<int>;

class TdffWriter {
 public:
  TdffWriter();

  TdffWriter& U8(const TdffPath& path, const std::vector<std::uint8_t>& v);
  TdffWriter& S8(const TdffPath& path, const std::vector<std::int8_t>& v);
  TdffWriter& U16(const TdffPath& path, const std::vector<std::uint16_t>& v);
  TdffWriter& S16(const TdffPath& path, const std::vector<std::int16_t>& v);
  TdffWriter& U32(const TdffPath& path, const std::vector<std::uint32_t>& v);
  TdffWriter& S32(const TdffPath& path, const std::vector<std::int32_t>& v);
  // Pairs of 32-bit words, each written in the file's byte order.
  TdffWriter& URational(const TdffPath& path, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& v);
  TdffWriter& SRational(const TdffPath& path, const std::vector<std::pair<std::int32_t, std::int32_t>>& v);
  // The text and its terminator.
  TdffWriter& Str(const TdffPath& path, const std::string& text);
  TdffWriter& Date(const TdffPath& path, const VALUEDATE& date);
  // Raw bytes (type UNDEFINE), e.g. an engine resource block.
  TdffWriter& Raw(const TdffPath& path, const std::vector<std::uint8_t>& bytes);
  // An empty sub-directory (kept as it is when it exists already).
  TdffWriter& Dir(const TdffPath& path);
  // Any type code with count elements at data.
  TdffWriter& Set(const TdffPath& path, unsigned int type, unsigned int count, const void* data);

  // The whole image (28 + root size bytes; reserved bytes zero).
  std::vector<unsigned char> Image(unsigned short endian = TDFF_ENDIAN_LITTLE);
  void WriteFile(const std::string& file, unsigned short endian = TDFF_ENDIAN_LITTLE);

  // The document behind the writer, for edits the helpers do not cover.
  CTdffData& Document() { return doc_; }

 private:
  template <class T>
  TdffWriter& Typed(const TdffPath& path, unsigned int type, const std::vector<T>& v);

  CTdffData doc_;
};

}  // namespace zr::testkit
