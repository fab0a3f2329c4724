// The on-demand reader of a container file or memory image. It keeps nothing
// of the tree: every lookup opens its source (the file, or the reader's own
// copy of a memory image), reads the header's byte-order mark and root
// position, walks the tag path and closes the source again. Large resource
// files stay out of memory this way; callers that read many entries of one
// directory fetch its ENTRY_POINT once or the whole directory with
// GetValueAll. Edit operations are refused with TDFF_ERR_NOTSUPPORT.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tdff/container/DataFileDirectory.h"

ZR_TDFF_BEGIN

class CDataFileDirectoryRead final : public CDataFileDirectory {
 public:
  CDataFileDirectoryRead() = default;
  ~CDataFileDirectoryRead() override = default;

  // Reads the file at path from now on (nothing is opened here).
  int SetFilename(const char* path);
  // Reads a private copy of size bytes at data from now on; the caller's
  // buffer is not referred to afterwards.
  int SetBuffer(const unsigned char* data, unsigned int size);

  // Nothing to read ahead: returns 0.
  int Load(CTdffAccess* stream) override;
  int Save(CTdffAccess* stream) override;
  int GetDirectoryEntry(const int* path, CDirectoryEntry** entry, ENTRY_POINT* point) override;
  int SetDirectoryEntry(const int* path, CDirectoryEntry* source) override;
  int DeleteDirectoryEntry(const int* path) override;
  int MoveDirectoryEntry(const int* path, unsigned int from, unsigned int to) override;
  int SortDirectoryEntry(const int* path, int order) override;
#if ZR_TDFFQ3
  // A walk that would enter one more sub-directory than the bound allows
  // ends with TDFF_ERR_UNKNOWN; a missing tag or a tag that names no
  // sub-directory is reported as such whatever the bound.
  int GetValueAll(const int* path, int bound, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
#else
  int GetValueAll(const int* path, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
#endif
  int GetValueAll(int index, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
  // The by-path GetValueAll on an open stream standing at a directory's
  // entry count, behind the path form above. It raises what the path form
  // turns into codes: in the older generation a used-up bound raises a
  // TdffException of TDFF_ERR_UNKNOWN, and in the current one a result
  // vector that cannot grow raises std::bad_alloc.
#if ZR_TDFFQ3
  int GetValueAll(CTdffAccess* stream, const int* path, int bound, std::vector<CEntryData>& values);
#else
  int GetValueAll(CTdffAccess* stream, const int* path, std::vector<CEntryData>& values);
#endif
  // Strings come back as text, numbers in host byte order. An OFFSET entry's
  // value is its stored image, as it lies in the file.
  int GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
               unsigned int capacity, ENTRY_POINT* point) override;
  int SetValue(const int* path, unsigned int type, unsigned int count, const void* data) override;
  int GetSize(unsigned int* size) override;
  int EnumTag(const int* path, int index, int* tag, unsigned int* type, unsigned int* count,
              ENTRY_POINT* point) override;
  int GetEntryCount(const int* path, unsigned int* count, ENTRY_POINT* point) override;
  // Always from the root; {-1} alone finds nothing (TDFF_ERR_NOTSUPPORT).
  int GetEntryPoint(const int* path, ENTRY_POINT* point) override;
  // Releases the buffer copy; the source kind and file name are kept.
  void Clear() override;

 private:
  template <class Walk>
  int Lookup(ENTRY_POINT* point, bool ownRootCode, Walk&& walk);
  int OpenSource(CTdffAccess** stream);

  int m_source = 0;  // 0 reads the file, 1 the buffer copy
  std::unique_ptr<unsigned char[]> m_buffer;
  unsigned int m_bufferSize = 0;
  std::string m_filename;
};

ZR_TDFF_END
