/*
 * Finds resources by identifier, first in the in-memory replace list, then in the model file,
 * whose path Initialize must have stored. Both sources return plain pointers, so ReleaseResource
 * tells them apart by comparing addresses with the list. All blocks come from array new, which
 * lets either side free them with delete[].
 */
#include "microweave/platform/ResourceData.h"

#include <new>

#include "microweave/api/MWIF_API.h"

CIRACResourceData::~CIRACResourceData() { ClearReplaceResource(); }

std::int32_t CIRACResourceData::Initialize(const char* path) {
  if (path == nullptr) return MWIF_ERR_PARAM;
  try {
    m_path = path;
  } catch (const std::bad_alloc&) {
    return MWIF_ERR_MEMORY;
  }
  m_hasPath = true;
  return 0;
}

const std::uint8_t* CIRACResourceData::GetResource(std::int32_t id, std::uint32_t* size) {
  std::uint32_t dummy = 0;
  if (size == nullptr) size = &dummy;
  *size = 0;
  for (const REPLACE_RESOURCE_ST& e : m_replace) {
    if (e.id != id) continue;
    if (e.data != nullptr && e.size != 0) {
      *size = e.size;
      return e.data;
    }
    // AddReplaceResource keeps identifiers unique, so the search can stop; an empty entry still
    // falls through to the file.
    break;
  }
  return ReadFromFile(id, size);
}

const std::uint8_t* CIRACResourceData::ReadFromFile(std::int32_t id, std::uint32_t* size) {
  // The file is opened afresh for every read; no handle stays open.
  if (!m_hasPath || Load(m_path.c_str(), 0) != 0) return nullptr;
  const int path[] = {kModelResourceDirTag, id, TDFF_PATH_END};
  unsigned int type = 0;
  unsigned int count = 0;
  // This call has no buffer and only asks for type and count, so "insufficient buffer" is the
  // expected answer and even success means no usable value.
  if (GetValue(path, &type, &count, nullptr, 0) != TDFF_ERR_INSUFFICENT_BUFFER) return nullptr;
  const std::uint64_t bytes = TdffValueBytes(type, count);
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return nullptr;
  std::uint8_t* block = AllocResource(static_cast<std::uint32_t>(bytes));
  if (block == nullptr) return nullptr;
  if (GetValue(path, &type, &count, block, static_cast<unsigned int>(bytes)) != 0) {
    delete[] block;
    return nullptr;
  }
  *size = static_cast<std::uint32_t>(bytes);
  return block;
}

void CIRACResourceData::ReleaseResource(const void* block) {
  if (block == nullptr) return;
  for (const REPLACE_RESOURCE_ST& e : m_replace)
    if (e.data == block) return;
  delete[] static_cast<const std::uint8_t*>(block);
}

std::uint8_t* CIRACResourceData::AllocResource(std::uint32_t size) {
  return new (std::nothrow) std::uint8_t[size == 0 ? 1 : size];
}

std::int32_t CIRACResourceData::AddReplaceResource(std::int32_t id, std::uint8_t* block, std::uint32_t size) {
  for (REPLACE_RESOURCE_ST& e : m_replace) {
    if (e.id != id) continue;
    // Adding the same block again only updates the size; freeing it first would leave a dangling
    // entry.
    if (e.data != block) delete[] e.data;
    e.data = block;
    e.size = size;
    return 0;
  }
  try {
    m_replace.push_back({id, size, block});
  } catch (const std::bad_alloc&) {
    return MWIF_ERR_MEMORY;
  }
  return 0;
}

void CIRACResourceData::ClearReplaceResource() {
  for (REPLACE_RESOURCE_ST& e : m_replace) delete[] e.data;
  m_replace.clear();
}
