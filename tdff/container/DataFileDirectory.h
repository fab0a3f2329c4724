// Directories of the container: the abstract CDataFileDirectory that a
// document holds as its root, and the editable in-memory tree
// CDataFileDirectoryEdit. The on-demand reader is in DataFileDirectoryRead.h.
//
// Tag paths end with TDFF_PATH_END (-1); see TdffTypes.h. Two kinds:
// - an entry path names an entry: every tag but the last names an OFFSET
//   entry to descend into, the last names the entry ({a, b, -1}).
// - a directory path names a directory: every tag names an OFFSET entry to
//   descend into ({a, -1} is the sub-directory of a; {-1} is the start).
//
// Size query: GetValue with a null buffer (or too small a capacity) stores
// the entry's type and count and returns TDFF_ERR_INSUFFICENT_BUFFER; call
// again with a buffer of count elements.
//
// Every operation returns a TDFF_ERR_CODE (0 on success) and never throws.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tdff/container/DirectoryEntry.h"
#include "tdff/container/TdffAccess.h"
#include "tdff/container/TdffTypes.h"

ZR_TDFF_BEGIN

class CDataFileDirectory;

// A remembered directory to start a lookup from instead of the root. Filled
// by GetEntryPoint and meaningful only to the object that filled it: the
// reader keeps the absolute position of the directory's entry count, the
// editor the directory object (valid until that part of the tree is edited).
struct ENTRY_POINT {
  unsigned int position = 0;
  CDataFileDirectory* directory = nullptr;
};

class CDataFileDirectory {
 public:
  virtual ~CDataFileDirectory() = default;
  CDataFileDirectory(const CDataFileDirectory&) = delete;
  CDataFileDirectory& operator=(const CDataFileDirectory&) = delete;

  // Root for a document: mode 1 gives an empty editor (path unused), any
  // other mode an on-demand reader of the file at path (null for a null path).
  // Null also when memory is short. Nothing is opened here.
  static CDataFileDirectory* NewDataFileDirectory(const char* path, int mode);
  // The same over a memory image; the reader keeps its own copy of it.
  static CDataFileDirectory* NewDataFileDirectory(const unsigned char* buffer, unsigned int size,
                                                  int mode);

  // Reads (editor) or takes note of (reader) the directory at the stream's position.
  virtual int Load(CTdffAccess* stream) = 0;
  // Writes the directory at the stream's position (editor only).
  virtual int Save(CTdffAccess* stream) = 0;
  // The entry object an entry path names (editor only; owned by the tree).
  virtual int GetDirectoryEntry(const int* path, CDirectoryEntry** entry, ENTRY_POINT* point) = 0;
  // Copies source into the directory a directory path names, creating the
  // missing OFFSET entries on the way (editor only). The caller keeps source.
  virtual int SetDirectoryEntry(const int* path, CDirectoryEntry* source) = 0;
  // Removes the entry an entry path names, with its subtree (editor only).
  virtual int DeleteDirectoryEntry(const int* path) = 0;
  // Moves entry from to position to within the directory (editor only).
  virtual int MoveDirectoryEntry(const int* path, unsigned int from, unsigned int to) = 0;
  // Sorts the directory by tag, ascending for order 0, else descending (editor only).
  virtual int SortDirectoryEntry(const int* path, int order) = 0;
  // All entries of a directory as value records (reader only).
#if ZR_TDFFQ3
  // The bound counts the path elements the walk may take, the final -1
  // included: {a, b, -1} is read in full only with a bound of 3 or more. A
  // path of -1 alone reads the start directory whatever the bound.
  virtual int GetValueAll(const int* path, int bound, std::vector<CEntryData>& values, ENTRY_POINT* point) = 0;
#else
  virtual int GetValueAll(const int* path, std::vector<CEntryData>& values, ENTRY_POINT* point) = 0;
#endif
  // All entries of the sub-directory of the entry at index of the start
  // directory, which must be an OFFSET entry (reader only).
  virtual int GetValueAll(int index, std::vector<CEntryData>& values, ENTRY_POINT* point) = 0;
  // One entry's type, count and value; capacity counts elements of its type.
  virtual int GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
                       unsigned int capacity, ENTRY_POINT* point) = 0;
  // Sets the entry an entry path names to count elements of type from data,
  // creating it and any missing OFFSET entries on the way (editor only). An
  // existing entry keeps its type: a different type is TDFF_ERR_PARAM.
  virtual int SetValue(const int* path, unsigned int type, unsigned int count, const void* data) = 0;
  // Byte size of the directory's image (editor only).
  virtual int GetSize(unsigned int* size) = 0;
  // Tag (and type and count where asked) of the entry at index of a
  // directory; TDFF_ERR_NOTSUPPORT past the end ends an enumeration.
  virtual int EnumTag(const int* path, int index, int* tag, unsigned int* type, unsigned int* count,
                      ENTRY_POINT* point) = 0;
  // Number of entries of a directory.
  virtual int GetEntryCount(const int* path, unsigned int* count, ENTRY_POINT* point) = 0;
  // The sub-directory of the OFFSET entry that an entry path names, always
  // searched from the root.
  virtual int GetEntryPoint(const int* path, ENTRY_POINT* point) = 0;
  virtual void Clear() = 0;

 protected:
  CDataFileDirectory() = default;
};

// The whole tree in memory. Entries are kept in file order, new ones
// appended; Save writes them in that order with the reproducible layout of
// the file format. A failed edit leaves the tree as it was.
class CDataFileDirectoryEdit final : public CDataFileDirectory {
 public:
  CDataFileDirectoryEdit() = default;
  ~CDataFileDirectoryEdit() override;

  // Loading refuses damaged trees: entry tables and out-of-line values that
  // leave the data or overlap one another (which also rules out offsets that
  // point back at their own directory), nesting deeper than TDFF_MAX_DEPTH,
  // and a tag met twice in one directory. Entries that exist before the load
  // take the loaded value when the type matches (else TDFF_ERR_PARAM).
  int Load(CTdffAccess* stream) override;
  int Save(CTdffAccess* stream) override;
  int GetDirectoryEntry(const int* path, CDirectoryEntry** entry, ENTRY_POINT* point) override;
  int SetDirectoryEntry(const int* path, CDirectoryEntry* source) override;
  int DeleteDirectoryEntry(const int* path) override;
  int MoveDirectoryEntry(const int* path, unsigned int from, unsigned int to) override;
  int SortDirectoryEntry(const int* path, int order) override;
  // Not offered by the editor: TDFF_ERR_NOTSUPPORT.
#if ZR_TDFFQ3
  int GetValueAll(const int* path, int bound, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
#else
  int GetValueAll(const int* path, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
#endif
  int GetValueAll(int index, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
  int GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
               unsigned int capacity, ENTRY_POINT* point) override;
  int SetValue(const int* path, unsigned int type, unsigned int count, const void* data) override;
  int GetSize(unsigned int* size) override;
  int EnumTag(const int* path, int index, int* tag, unsigned int* type, unsigned int* count,
              ENTRY_POINT* point) override;
  int GetEntryCount(const int* path, unsigned int* count, ENTRY_POINT* point) override;
  int GetEntryPoint(const int* path, ENTRY_POINT* point) override;
  void Clear() override;

  // The entry at a position of this directory.
  int GetDirectoryEntry(int index, CDirectoryEntry** entry);
  // The first entry of this directory with the tag, and its position.
  int FindDirectoryEntry(int tag, CDirectoryEntry** entry, unsigned int* index);
  unsigned int EntryCount() const { return static_cast<unsigned int>(m_entries.size()); }

 private:
  struct LoadContext;
  int LoadAt(CTdffAccess* stream, LoadContext& ctx, int depth);
  int LoadValue(CTdffAccess* stream, LoadContext& ctx, int depth, std::uint64_t base,
                CDirectoryEntry* entry, unsigned int type, unsigned int count);
  int SaveValue(CTdffAccess* stream, std::uint64_t base, std::uint64_t rel, CDirectoryEntry* entry,
                std::uint64_t* added);
  int SizeOf(std::uint64_t* size);
  int SetValueAt(const int* path, unsigned int type, unsigned int count, const void* data, int depth);
  int SetEntryAt(const int* path, CDirectoryEntry* source, int depth);
  // Directory a directory path names, starting in start.
  static int WalkDirectory(CDataFileDirectoryEdit* start, const int* path, CDataFileDirectoryEdit** dir);
  CDataFileDirectoryEdit* StartOf(ENTRY_POINT* point, int* rc);

  std::vector<std::unique_ptr<CDirectoryEntry>> m_entries;
};

ZR_TDFF_END
