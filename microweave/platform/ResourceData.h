// Model resources by numeric identifier: from the model file (a container
// file whose sub-directory 0x40000016 holds one entry per resource) or from
// the replace list, which takes precedence. The controller keeps the plain
// form of a compressed model resource there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tdff/container/TdffData.h"

struct REPLACE_RESOURCE_ST {
  std::int32_t id;
  std::uint32_t size;
  std::uint8_t* data;
};

inline constexpr int kModelResourceDirTag = 0x40000016;
inline constexpr int kModelFileMagicTag = 0x40000001;

class CIRACResourceData : public CTdffData {
 public:
  CIRACResourceData() = default;
  ~CIRACResourceData();
  CIRACResourceData(const CIRACResourceData&) = delete;
  CIRACResourceData& operator=(const CIRACResourceData&) = delete;

  // Keeps a copy of the path; null gives 0x0A000000.
  std::int32_t Initialize(const char* path);
  const char* Path() const { return m_path.c_str(); }

  // A replace entry's own block (owned by the store) or a fresh block read
  // from the file (owned by the caller until ReleaseResource); null with
  // size 0 when neither holds a non-empty resource of that identifier.
  const std::uint8_t* GetResource(std::int32_t id, std::uint32_t* size);
  // Frees a block read from the file; replace-list blocks and null stay.
  void ReleaseResource(const void* block);

  std::uint8_t* AllocResource(std::uint32_t size);
  // Takes ownership of a block from AllocResource (an existing entry of the
  // identifier frees its old block). 0, or 0x09000000 when the list cannot
  // grow; the block then stays the caller's.
  std::int32_t AddReplaceResource(std::int32_t id, std::uint8_t* block, std::uint32_t size);
  void ClearReplaceResource();
  std::size_t ReplaceCount() const { return m_replace.size(); }

 private:
  const std::uint8_t* ReadFromFile(std::int32_t id, std::uint32_t* size);

  std::string m_path;
  bool m_hasPath = false;
  std::vector<REPLACE_RESOURCE_ST> m_replace;
};
