// Where the engines' resources come from. Engines ask for a resource by
// number alone; the halftone resource file (a container file whose root entry
// 0x40000015 is a directory of {identifier: bytes} entries) answers, and for
// added media a second file of the same layout replaces some identifiers.
//
// Every buffer a source hands out was allocated with new[] and belongs to the
// caller until it comes back through ReleaseResource. Files are read anew on
// every request, so a file replaced between two requests is seen by the
// second.
#pragma once
#include <cstdint>
#include <string>

#include "tdff/support/FilePathCtrl.h"

// Tag of the resource directory in both resource files.
inline constexpr int kHTResourceDirTag = 0x40000015;
// Print modes and resource sets above this number belong to added media.
inline constexpr int kAddMediaIdBase = 100000000;

class CHTResourceBase {
 public:
  virtual ~CHTResourceBase() = default;
  // Resource file path and added-media folder; an HTIF code.
  virtual int32_t Initialize(const char* path, const char* folder) = 0;
  // The resource's bytes and *size, or null (with *size unchanged).
  virtual void* GetResource(int id, uint32_t* size) = 0;
  virtual void* GetResource(int type, int id, uint32_t* size) = 0;
  virtual void ReleaseResource(void* data) = 0;
  virtual int32_t GetResourceSize(int id, uint32_t* size) = 0;
};

// Reads {type, id} of a container file into a new[] buffer; null when the
// file, the entry or the memory is missing. *size is written on success only.
void* ReadTdffResource(const std::string& path, int type, int id, uint32_t* size);
// The byte size of {0x40000015, id}: 0 or 0x0C000000 (0x0A000000 for null size).
int32_t ReadTdffResourceSize(const std::string& path, int id, uint32_t* size);

class CHTResourceRegular final : public CHTResourceBase {
 public:
  // Keeps its own copy of the path: the host may replace the parameter the
  // path came from while the instance works.
  int32_t Initialize(const char* path, const char* folder) override;
  void* GetResource(int id, uint32_t* size) override { return GetResource(kHTResourceDirTag, id, size); }
  void* GetResource(int type, int id, uint32_t* size) override;
  void ReleaseResource(void* data) override;
  int32_t GetResourceSize(int id, uint32_t* size) override;
  const std::string& GetPath() const { return m_path; }

 private:
  std::string m_path;
};

// The identifiers an added-media resource file replaces.
class CAddMediaInfo {
 public:
  static constexpr int kMaxReplace = 10;

  CAddMediaInfo();
  // Folder and media identifier: builds the file's path, loads it and lists
  // its resource directory. A file without that directory replaces nothing.
  // 0x0A000000 for a null folder; 0x0C000000 for a path that cannot be made,
  // a file that cannot be loaded or read, or more identifiers than there is
  // room for.
  int32_t Initialize(const char* folder, int media_id);
  int IsReplaceID(uint32_t id) const;
  const char* GetAddMediaRosourcePath() const { return m_path; }
  uint32_t GetNumReplaceResource() const { return m_count; }
  uint32_t GetMediaId() const { return m_mediaId; }

 private:
  uint32_t m_mediaId = 0;
  char m_path[1024];
  uint32_t m_count = 0;
  uint32_t m_ids[kMaxReplace];
  CZRMCFilePathCtrl m_pathCtrl;
};

class CHTResourceAddMedia final : public CHTResourceBase {
 public:
  explicit CHTResourceAddMedia(int media_id) : m_mediaId(media_id) {}
  int32_t Initialize(const char* path, const char* folder) override;
  void* GetResource(int id, uint32_t* size) override { return GetResource(kHTResourceDirTag, id, size); }
  void* GetResource(int type, int id, uint32_t* size) override;
  void ReleaseResource(void* data) override;
  int32_t GetResourceSize(int id, uint32_t* size) override;
  const CAddMediaInfo& GetInfo() const { return m_info; }

 private:
  CHTResourceRegular m_regular;
  CAddMediaInfo m_info;
  std::string m_folder;
  int m_mediaId;
  uint32_t m_replaceNum = 0;
};
