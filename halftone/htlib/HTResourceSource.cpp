/*
 * Reads single resources out of container files, and picks the file to read when added media
 * brings its own. Both read functions load the container, ask for the entry's kind and count, and
 * check the byte size before using it. The regular source sends requests to one file. The
 * added-media source lists the identifiers of a second file once, in Initialize, and afterwards
 * looks each requested identifier up in that list to choose the file. Initialize must therefore
 * have succeeded before resources are requested.
 */
#include "halftone/htlib/HTResourceSource.h"

#include <cstring>
#include <new>

#include "halftone/api/HTIF_Records.h"
#include "halftone/api/ZrhrException.h"
#include "halftone/htlib/HTGeneration.h"
#include "tdff/container/TdffData.h"
#include "tdff/support/OSFile.h"

namespace {

// A value cannot be larger than the file that holds it; a damaged entry
// count must not size an allocation.
bool FitsFile(const std::string& path, std::uint64_t bytes) {
  return bytes <= COSFile::GetLength(path.c_str());
}

}  // namespace

void* ReadTdffResource(const std::string& path, int type, int id, uint32_t* size) {
  if (size == nullptr) return nullptr;
  CTdffData doc;
  if (doc.Load(path.c_str(), 0) != TDFF_ERR_NONE) return nullptr;
  const int tags[] = {type, id, TDFF_PATH_END};
  unsigned int kind = 0, count = 0;
  // This first call passes no buffer and only learns kind and count, so the insufficient-buffer
  // answer also means that the entry exists.
  const int r = doc.GetValue(tags, &kind, &count, nullptr, 0);
  if (r != TDFF_ERR_NONE && r != TDFF_ERR_INSUFFICENT_BUFFER) return nullptr;
  // A sub-directory or an empty entry is no resource.
  const std::uint64_t bytes = TdffValueBytes(kind, count);
  // The size must fit the 32-bit *size: 0xFFFFFFFF bytes pass that test, 0x100000000 do not. The
  // file-length check comes before the allocation it protects.
  if (kind == TDFF_TYPE_OFFSET || bytes == 0 || bytes > UINT32_MAX || !FitsFile(path, bytes)) return nullptr;
  auto* data = new (std::nothrow) uint8_t[bytes];
  if (data == nullptr) return nullptr;
  // The capacity passed here is the entry count from the first call, not the byte size of the
  // buffer.
  if (doc.GetValue(tags, &kind, &count, data, count) != TDFF_ERR_NONE) {
    delete[] data;
    return nullptr;
  }
  *size = static_cast<uint32_t>(bytes);
  return data;
}

int32_t ReadTdffResourceSize(const std::string& path, int id, uint32_t* size) {
  if (size == nullptr) return HTIF_ERR_PARAM;
  CTdffData doc;
  if (doc.Load(path.c_str(), 0) != TDFF_ERR_NONE) return HTIF_ERR_RESOURCE;
  const int tags[] = {kHTResourceDirTag, id, TDFF_PATH_END};
  unsigned int kind = 0, count = 0;
  const int r = doc.GetValue(tags, &kind, &count, nullptr, 0);
  if (r != TDFF_ERR_NONE && r != TDFF_ERR_INSUFFICENT_BUFFER) return HTIF_ERR_RESOURCE;
  const std::uint64_t bytes = TdffValueBytes(kind, count);
  // Unlike ReadTdffResource, this accepts an empty entry: it reports size 0 with HTIF_OK, while
  // reading the same entry gives null.
  if (kind == TDFF_TYPE_OFFSET || bytes > UINT32_MAX || !FitsFile(path, bytes)) return HTIF_ERR_RESOURCE;
  *size = static_cast<uint32_t>(bytes);
  return HTIF_OK;
}

// ---------------------------------------------------------------- regular

int32_t CHTResourceRegular::Initialize(const char* path, const char* /*folder*/) {
  if (path == nullptr) return HTIF_ERR_PARAM;
  try {
    m_path = path;
  } catch (const std::bad_alloc&) {
    return HTIF_ERR_MEMORY;
  }
  return HTIF_OK;
}

void* CHTResourceRegular::GetResource(int type, int id, uint32_t* size) {
  // The path is empty until Initialize has stored one, and no file is opened then.
  if (m_path.empty()) return nullptr;
  return ReadTdffResource(m_path, type, id, size);
}

void CHTResourceRegular::ReleaseResource(void* data) { delete[] static_cast<uint8_t*>(data); }

int32_t CHTResourceRegular::GetResourceSize(int id, uint32_t* size) {
  if (size == nullptr) return HTIF_ERR_PARAM;
  return ReadTdffResourceSize(m_path, id, size);
}

// ---------------------------------------------------------------- add media

CAddMediaInfo::CAddMediaInfo() {
  m_path[0] = '\0';
  // IsReplaceID looks only at the first m_count entries, so this filler is never matched, not even
  // by a request for 0xFFFFFFFF.
  for (uint32_t& id : m_ids) id = 0xFFFFFFFFu;
}

int32_t CAddMediaInfo::Initialize(const char* folder, int media_id) {
  try {
    if (folder == nullptr) throw ZrhrException(HTIF_ERR_PARAM);
    m_mediaId = static_cast<uint32_t>(media_id);
    // Starting from zero lets a repeated call build the list afresh instead of appending to the
    // old one.
    m_count = 0;
    if (m_pathCtrl.Initialize(folder) != 1) throw ZrhrException(HTIF_ERR_RESOURCE);
    std::string path;
    const int built = m_pathCtrl.GetFilePath(media_id, 1, path);
    // The older generation counts the path as built on exactly 1, the
    // current one on any positive answer.
    if ((HtGeneration::kPathBuiltOnOne ? built != 1 : built <= 0) || path.size() >= sizeof m_path) {
      throw ZrhrException(HTIF_ERR_RESOURCE);
    }
    // The longest path accepted above has 1023 characters, which with the terminator exactly fills
    // m_path.
    std::memcpy(m_path, path.c_str(), path.size() + 1);
    CTdffData doc;
    if (doc.Load(m_path, 0) != TDFF_ERR_NONE) throw ZrhrException(HTIF_ERR_RESOURCE);
    const int dir[] = {kHTResourceDirTag, TDFF_PATH_END};
    unsigned int count = 0;
    const int r = doc.GetEntryCount(dir, &count);
    // m_count is still 0 here, so every later lookup falls to the regular file.
    if (r == TDFF_ERR_NOTSUPPORT) return HTIF_OK;
    if (r != TDFF_ERR_NONE) throw ZrhrException(HTIF_ERR_RESOURCE);
    // Room for a fixed number of identifiers: a longer list is refused whole
    // rather than served in part.
    if (count > kMaxReplace) throw ZrhrException(HTIF_ERR_RESOURCE);
    for (unsigned int i = 0; i < count; ++i) {
      int tag = 0;
      unsigned int kind = 0, n = 0;
      // A directory that cannot be listed is a damaged resource file.
      if (doc.EnumTag(dir, static_cast<int>(i), &tag, &kind, &n) != TDFF_ERR_NONE) return HTIF_ERR_RESOURCE;
      // The check against kMaxReplace before the loop keeps this index inside m_ids.
      m_ids[m_count++] = static_cast<uint32_t>(tag);
    }
    return HTIF_OK;
  } catch (const ZrhrException& e) {
    return static_cast<int32_t>(e.GetCode());
  } catch (...) {
    // Running out of memory while the path string is built also ends here, as an internal error
    // rather than HTIF_ERR_MEMORY.
    return HTIF_ERR_INTERNAL;
  }
}

int CAddMediaInfo::IsReplaceID(uint32_t id) const {
  for (uint32_t i = 0; i < m_count; ++i) {
    if (m_ids[i] == id) return 1;
  }
  return 0;
}

int32_t CHTResourceAddMedia::Initialize(const char* path, const char* folder) {
  if (path == nullptr || folder == nullptr) return HTIF_ERR_PARAM;
  try {
    m_folder = folder;
  } catch (const std::bad_alloc&) {
    return HTIF_ERR_MEMORY;
  }
  int32_t r = m_regular.Initialize(path, folder);
  if (r != HTIF_OK) return r;
  r = m_info.Initialize(m_folder.c_str(), m_mediaId);
  if (r != HTIF_OK) return r;
  m_replaceNum = m_info.GetNumReplaceResource();
  return HTIF_OK;
}

void* CHTResourceAddMedia::GetResource(int type, int id, uint32_t* size) {
  if (size == nullptr) return nullptr;
  if (m_info.IsReplaceID(static_cast<uint32_t>(id)) != 0) {
    // A failed read gives null; there is no second try in the regular file for a replaced
    // identifier.
    return ReadTdffResource(m_info.GetAddMediaRosourcePath(), type, id, size);
  }
  return m_regular.GetResource(id, size);
}

// Buffers from either file come from the new[] in ReadTdffResource, so their origin need not be
// remembered.
void CHTResourceAddMedia::ReleaseResource(void* data) { delete[] static_cast<uint8_t*>(data); }

int32_t CHTResourceAddMedia::GetResourceSize(int id, uint32_t* size) {
  if (size == nullptr) return HTIF_ERR_PARAM;
  // The same test as in GetResource, so that size and bytes are taken from the same file.
  if (m_info.IsReplaceID(static_cast<uint32_t>(id)) != 0) {
    return ReadTdffResourceSize(m_info.GetAddMediaRosourcePath(), id, size);
  }
  return m_regular.GetResourceSize(id, size);
}
