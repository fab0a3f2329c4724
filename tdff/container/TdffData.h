// A container document: the 12-byte header and the root directory.
//
// Load modes: 1 loads the whole tree into the editor (CDataFileDirectoryEdit),
// which can be changed and saved; any other mode gives the on-demand reader
// (CDataFileDirectoryRead), which reads the file or its own copy of a memory
// image on every lookup and alone offers GetValueAll.
//
//   CTdffData doc;
//   if (doc.Load("/path/file.tdf", 0) == 0) {
//     unsigned int type = 0, count = 0;
//     const int path[] = {0x40000004, TDFF_PATH_END};
//     doc.GetValue(path, &type, &count, nullptr, 0, nullptr);  // size query
//   }
//
// Every member returns a TDFF_ERR_CODE (0 on success) and never throws. A
// load that fails leaves a document that callers must treat as not loaded.
#pragma once
#include <vector>

#include "tdff/container/DataFileDirectory.h"
#include "tdff/container/DataFileDirectoryRead.h"
#include "tdff/container/DirectoryEntry.h"
#include "tdff/container/TdffAccess.h"
#include "tdff/container/TdffTypes.h"

ZR_TDFF_BEGIN

class CTdffData {
 public:
  CTdffData() = default;
  ~CTdffData();
  CTdffData(const CTdffData&) = delete;
  CTdffData& operator=(const CTdffData&) = delete;

  // Back to a new document: no root, mark 0, version 1.0. The mode is kept.
  void Clear();
  // Starts a new, empty editable document (mode 1) to be filled with SetValue.
  int Create();

  // Loads a file. A missing file is TDFF_ERR_FILE_OPEN, a bad magic
  // TDFF_ERR_FILE_READ.
  int Load(const char* path, int mode);
  // Loads a memory image; the caller's buffer may be released afterwards.
  int Load(unsigned char* buffer, unsigned int size, int mode);
  // Reads header and root from a stream (after one of the loaders made the root).
  int Load(CTdffAccess* stream);

  // Lookups; see CDataFileDirectory. TDFF_ERR_NOTSUPPORT without a root.
  int GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer, unsigned int capacity,
               ENTRY_POINT* point = nullptr);
  int EnumTag(const int* path, int index, int* tag, unsigned int* type, unsigned int* count,
              ENTRY_POINT* point = nullptr);
  int GetEntryCount(const int* path, unsigned int* count, ENTRY_POINT* point = nullptr);
#if ZR_TDFFQ3
  int GetValueAll(const int* path, int bound, std::vector<CEntryData>& values, ENTRY_POINT* point = nullptr);
#else
  int GetValueAll(const int* path, std::vector<CEntryData>& values, ENTRY_POINT* point = nullptr);
#endif
  int GetValueAll(int index, std::vector<CEntryData>& values, ENTRY_POINT* point = nullptr);
  int GetEntryPoint(const int* path, ENTRY_POINT* point);

  // Editing; only for a document loaded (or created) in mode 1.
  int GetDirectoryEntry(const int* path, CDirectoryEntry** entry);
  int SetValue(const int* path, unsigned int type, unsigned int count, const void* data);
  // The editor itself, for the operations the document does not forward
  // (delete, move, sort, copy an entry); null unless editable.
  CDataFileDirectoryEdit* GetEditor();

  // Writes the document with the byte-order mark endian (TDFF_ENDIAN_LITTLE
  // or TDFF_ENDIAN_BIG). Only for an editable document.
  int Save(const char* path, unsigned short endian);
  // Stores the image size (28 + root size) in *written first; a null buffer
  // or a smaller size is TDFF_ERR_INSUFFICENT_BUFFER (the size query).
  // Bytes 12 to 27 of the buffer are reserved and left as they were.
  int Save(unsigned char* buffer, unsigned int size, unsigned int* written, unsigned short endian);
  // Writes header and root at the stream's start.
  int Save(CTdffAccess* stream);

  const char* GetMagic() const { return m_magic; }
  unsigned short GetEndian() const { return m_endian; }
  unsigned char GetVersionMajor() const { return m_versionMajor; }
  unsigned char GetVersionMinor() const { return m_versionMinor; }
  int GetMode() const { return m_mode; }
  CDataFileDirectory* GetRoot() const { return m_root; }

 private:
  bool Editable() const { return m_mode == 1 && m_root != nullptr; }

  char m_magic[5] = {0, 0, 0, 0, 0};
  unsigned short m_endian = 0;
  unsigned char m_versionMajor = 1;
  unsigned char m_versionMinor = 0;
  CDataFileDirectory* m_root = nullptr;
  int m_mode = 0;
};

ZR_TDFF_END
