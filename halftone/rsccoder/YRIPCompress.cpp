/*
 * Turns blocks of bytes into the container form and back, and hands results over as owned memory
 * blocks, files or error codes. Wrapping and unwrapping build their result in a temporary vector,
 * which is then copied into the caller's block or, when a path is given, written to disk. Nothing
 * is kept between calls. The colour table step differs in that it rewrites the caller's buffer
 * directly.
 */
#include "halftone/rsccoder/YRIPCompress.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "halftone/rsccoder/RscCoder.h"

namespace {

long CopyOut(const std::vector<std::uint8_t>& bytes, CYRIPMemData& out) {
  // The size check comes before the cast, which would otherwise wrap: 0x100000001 bytes would turn
  // into a request for 1.
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu || !out.resize(static_cast<std::uint32_t>(bytes.size())))
    return zr::rsc::kErrMemory;
  std::memcpy(out.Data(), bytes.data(), bytes.size());
  return 0;
}

}  // namespace

bool CYRIPMemData::resize(std::uint32_t size) {
  clear();
  if (size == 0) return false;
  data_ = new (std::nothrow) std::uint8_t[size];
  if (data_ == nullptr) return false;
  size_ = size;
  return true;
}

void CYRIPMemData::clear() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

long CYRIPCompress::Compress(const std::uint8_t* data, std::int32_t size, CYRIPMemData& out) {
  return CompressCommon(nullptr, size, data, &out);
}

long CYRIPCompress::CompressCommon(const char* path, std::int32_t size, const std::uint8_t* data,
                                   CYRIPMemData* out) {
  if (data == nullptr || size <= 0 || (path == nullptr && out == nullptr)) return zr::rsc::kErrBadInput;
  std::vector<std::uint8_t> result;
  const int rc = zr::rsc::Wrap(data, static_cast<std::size_t>(size), result);
  if (rc != zr::rsc::kOk) return rc;
  // A path takes precedence over out, which may then be null and is left untouched.
  if (path != nullptr) return WriteFile(path, static_cast<std::int32_t>(result.size()), result.data());
  return CopyOut(result, *out);
}

long CYRIPCompress::WriteFile(const char* path, std::int32_t size, const std::uint8_t* data) {
  if (path == nullptr || data == nullptr || size < 0) return zr::rsc::kErrBadInput;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return kErrFileOpen;
  const bool ok = std::fwrite(data, 1, static_cast<std::size_t>(size), f) == static_cast<std::size_t>(size);
  // The file is closed even after a short write, and buffered bytes may reach the disk only here,
  // so a failed close also counts as a write error.
  const bool closed = std::fclose(f) == 0;
  return ok && closed ? 0 : kErrFileWrite;
}

bool CYRIPCompress::IsCompress(const std::uint8_t* data, std::uint32_t size) const {
  return zr::rsc::DetectContainer(data, size) != zr::rsc::ContainerKind::None;
}

long CYRIPCompress::ArrangeColorData(std::uint8_t* data, std::uint32_t size) {
  zr::rsc::ClutTable t;
  if (!zr::rsc::LocateClutTable(data, size, t)) return zr::rsc::kErrNotUnwrappable;
  try {
    std::vector<std::uint8_t> scratch;
    zr::rsc::ClutToPlanar(data + t.offset, t, scratch);
  } catch (const std::bad_alloc&) {
    return zr::rsc::kErrNotUnwrappable;
  }
  return 0;
}

long CYRIPDecompress::Decompress(const std::uint8_t* data, std::uint32_t size, CYRIPMemData& out) {
  if (data == nullptr || size == 0) return zr::rsc::kErrBadInput;
  out.clear();
  std::vector<std::uint8_t> result;
  const int rc = zr::rsc::Unwrap(data, size, result);
  if (rc != zr::rsc::kOk) return rc;
  // Tested here because CopyOut would report an empty result as a memory error.
  if (result.empty()) return zr::rsc::kErrNotUnwrappable;
  return CopyOut(result, out);
}
