#include "tdff/container/DataFileDirectoryRead.h"

#include <cstring>
#include <limits>
#include <new>

ZR_TDFF_BEGIN

namespace {
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// The older generation ends a request whose byte-order mark or root offset
// cannot be read with the read's own code (end of file or of the image).
constexpr bool kHeaderReadCodes = ZR_TDFFQ3 != 0;

// A position past what 32 bits can hold lies past the data: the stream's own
// end-of-data code, as for any other position past the end.
int PastTheData(CTdffAccess* s, std::uint64_t position) {
  const int rc = s->CheckExtent(position, 0);
  return rc != 0 ? rc : static_cast<int>(TDFF_ERR_UNKNOWN);
}

int SeekTo(CTdffAccess* s, std::uint64_t position) {
  if (position > kMax32) return PastTheData(s, position);
  return s->Seek(static_cast<unsigned int>(position));
}

// One directory level of a walk: its base and entry count.
struct Level {
  std::uint64_t base = 0;
  unsigned int count = 0;
};

int ReadLevel(CTdffAccess* s, Level* level) {
  const unsigned int p = s->Tell();
  if (p > 0x7FFFFFFFu) return TDFF_ERR_UNKNOWN;
  level->base = p;
  return s->ReadInt32(&level->count, 1);
}

std::uint64_t EntryAt(const Level& l, std::uint64_t i) { return l.base + 4 + 16 * i; }

// Finds the first entry with tag; the stream then stands at its value field.
// A failed move or read ends the search as "not found" unless ownCodes.
int Search(CTdffAccess* s, const Level& l, int tag, bool ownCodes, unsigned int* type, unsigned int* count) {
  for (unsigned int i = 0; i < l.count; ++i) {
    int t = 0;
    unsigned int ty = 0, n = 0;
    int rc = SeekTo(s, EntryAt(l, i));
    if (rc == 0) rc = s->ReadEntry(&t, &ty, &n, nullptr);
    if (rc != 0) return ownCodes ? rc : static_cast<int>(TDFF_ERR_NOTSUPPORT);
    if (t == tag) {
      if (type != nullptr) *type = ty;
      if (count != nullptr) *count = n;
      return 0;
    }
  }
  return TDFF_ERR_NOTSUPPORT;
}

// Moves from an OFFSET entry's value field to its sub-directory.
int Enter(CTdffAccess* s, const Level& l, unsigned int type) {
  if (type != TDFF_TYPE_OFFSET) return TDFF_ERR_PARAM;
  unsigned int offset = 0;
  const int rc = s->ReadInt32(&offset, 1);
  return rc != 0 ? rc : SeekTo(s, l.base + offset);
}

constexpr int kNoBound = std::numeric_limits<int>::max();

// Walks a directory path from the stream's position to the directory it
// names and reads that directory's level. A bound (the older generation's
// by-path GetValueAll) counts the path elements the walk may take, the final
// -1 included: each sub-directory entered uses up one, and entering needs 2
// left. It is looked at only once a matched tag has been entered, so a
// missing tag or one that names no sub-directory is reported as such.
int WalkDirectory(CTdffAccess* s, const int* path, bool ownCodes, Level* level, int bound = kNoBound) {
  for (;; ++path, --bound) {
    int rc = ReadLevel(s, level);
    if (rc != 0) return rc;
    if (*path == TDFF_PATH_END) return 0;
    unsigned int type = 0;
    if ((rc = Search(s, *level, *path, ownCodes, &type, nullptr)) != 0) return rc;
    if ((rc = Enter(s, *level, type)) != 0) return rc;
    if (bound < 2) throw TdffException(TDFF_ERR_UNKNOWN, "ZRHR_ERR_UNKNOWN");
  }
}

// Walks an entry path; the stream then stands at the target's value field.
int WalkEntry(CTdffAccess* s, const int* path, Level* level, unsigned int* type, unsigned int* count) {
  for (;; ++path) {
    int rc = ReadLevel(s, level);
    if (rc != 0) return rc;
    if ((rc = Search(s, *level, *path, false, type, count)) != 0) return rc;
    if (path[1] == TDFF_PATH_END) return 0;
    if ((rc = Enter(s, *level, *type)) != 0) return rc;
  }
}

// Reads count elements of type from the value field the stream stands at.
int ReadEntryValue(CTdffAccess* s, const Level& l, unsigned int type, unsigned int count, void* dst) {
  if (TdffValueBytes(type, count) > 4) {
    unsigned int offset = 0;
    int rc = s->ReadInt32(&offset, 1);
    if (rc == 0) rc = SeekTo(s, l.base + offset);
    if (rc != 0) return rc;
  }
  return s->ReadValue(dst, type, count);
}

// Before a buffer is made for a value read from the file: its size must fit
// 32 bits and an out-of-line value must lie inside the data. The stream is
// left at the value field.
int CheckValue(CTdffAccess* s, const Level& l, unsigned int type, unsigned int count) {
  const std::uint64_t bytes = TdffValueBytes(type, count);
  if (bytes > kMax32) return TDFF_ERR_PARAM;
  if (bytes <= 4) return 0;
  const unsigned int field = s->Tell();
  unsigned int offset = 0;
  int rc = s->ReadInt32(&offset, 1);
  if (rc == 0) rc = s->CheckExtent(l.base + offset, bytes);
  if (rc == 0) rc = s->Seek(field);
  return rc;
}

// All entries of the directory whose level was just read.
int ReadAll(CTdffAccess* s, const Level& l, std::vector<CEntryData>& values) {
  // The older generation has no out-of-memory answer for the vector.
  constexpr int kNoVector = ZR_TDFFQ3 ? static_cast<int>(TDFF_ERR_UNKNOWN) : static_cast<int>(TDFF_ERR_ALLOC_MEM);
  // A damaged count must not make the vector huge: a count of more entries
  // than the whole data could hold gets no vector. (A table that is only cut
  // short is read up to the first entry that cannot be.)
  unsigned int length = 0;
  int rc = s->GetLength(&length);
  if (rc != 0) return rc;
  if (4 + 16 * static_cast<std::uint64_t>(l.count) > length) return kNoVector;
  values.clear();
  try {
    values.resize(l.count);
  } catch (const std::bad_alloc&) {
    return kNoVector;
  }
  for (unsigned int i = 0; i < l.count; ++i) {
    int tag = 0;
    unsigned int type = 0, count = 0;
    if ((rc = SeekTo(s, EntryAt(l, i))) != 0) return rc;
    if ((rc = s->ReadEntry(&tag, &type, &count, nullptr)) != 0) return rc;
    if ((rc = CheckValue(s, l, type, count)) != 0) return rc;
    if ((rc = values[i].SetInfo(tag, type, count)) != 0) return rc;
    if ((rc = ReadEntryValue(s, l, type, count, values[i].GetValuePtr())) != 0) return rc;
  }
  return 0;
}
}  // namespace

// ---------------------------------------------------------------- source

int CDataFileDirectoryRead::SetFilename(const char* path) {
  m_source = 0;
  if (path == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&] {
    m_filename = path;
    return 0;
  });
}

int CDataFileDirectoryRead::SetBuffer(const unsigned char* data, unsigned int size) {
  m_source = 1;
  if (data == nullptr || size == 0) return TDFF_ERR_PARAM;
  Clear();
  m_buffer.reset(new (std::nothrow) unsigned char[size]);
  if (!m_buffer) return TDFF_ERR_ALLOC_MEM;
  std::memcpy(m_buffer.get(), data, size);
  m_bufferSize = size;
  return 0;
}

void CDataFileDirectoryRead::Clear() {
  m_buffer.reset();
  m_bufferSize = 0;
}

int CDataFileDirectoryRead::OpenSource(CTdffAccess** stream) {
  if (m_source == 1 && m_buffer)
    *stream = CTdffAccess::Open(m_buffer.get(), m_bufferSize, 6, TDFF_ENDIAN_LITTLE);
  else if (!m_filename.empty())
    *stream = CTdffAccess::Open(m_filename.c_str(), 6, TDFF_ENDIAN_LITTLE);
  else
    return TDFF_ERR_PARAM;
  if (*stream == nullptr) return TDFF_ERR_ALLOC_MEM;
  if (!(*stream)->IsOpen()) {
    CTdffAccess::Close(*stream);
    *stream = nullptr;
    return TDFF_ERR_FILE_OPEN;
  }
  return 0;
}

// Opens the source, takes the byte order from the header and stands at the
// start directory (the point's, or the root) before running walk.
template <class Walk>
int CDataFileDirectoryRead::Lookup(ENTRY_POINT* point, bool ownRootCode, Walk&& walk) {
  return TdffGuard([&]() -> int {
    CTdffAccess* s = nullptr;
    int rc = OpenSource(&s);
    if (rc != 0) return rc;
    std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)> guard(s, &CTdffAccess::Close);
    unsigned char mark[2] = {0, 0};
    if (s->Seek(4) != 0) return TDFF_ERR_UNKNOWN;
    if ((rc = s->Read(mark, 2)) != 0) return kHeaderReadCodes ? rc : static_cast<int>(TDFF_ERR_UNKNOWN);
    s->SetEndian(static_cast<unsigned short>(mark[0] | (mark[1] << 8)));
    if (point != nullptr) {
      if (s->Seek(point->position) != 0) return TDFF_ERR_UNKNOWN;
    } else {
      unsigned int root = 0;
      if (s->Seek(8) != 0) return TDFF_ERR_UNKNOWN;
      if ((rc = s->ReadInt32(&root, 1)) != 0) {
        return ownRootCode || kHeaderReadCodes ? rc : static_cast<int>(TDFF_ERR_UNKNOWN);
      }
      if (s->Seek(root) != 0) return TDFF_ERR_UNKNOWN;
    }
    return walk(s);
  });
}

// ---------------------------------------------------------------- lookups

int CDataFileDirectoryRead::GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
                                     unsigned int capacity, ENTRY_POINT* point) {
  if (path == nullptr || type == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  return Lookup(point, false, [&](CTdffAccess* s) -> int {
    Level l;
    unsigned int t = 0, n = 0;
    const int rc = WalkEntry(s, path, &l, &t, &n);
    if (rc != 0) return rc;
    *type = t;
    *count = n;
    if (n == 0) return 0;
    if (buffer == nullptr || n > capacity) return TDFF_ERR_INSUFFICENT_BUFFER;
    return ReadEntryValue(s, l, t, n, buffer);
  });
}

int CDataFileDirectoryRead::EnumTag(const int* path, int index, int* tag, unsigned int* type,
                                    unsigned int* count, ENTRY_POINT* point) {
  if (path == nullptr || tag == nullptr) return TDFF_ERR_PARAM;
  return Lookup(point, false, [&](CTdffAccess* s) -> int {
    Level l;
    int rc = WalkDirectory(s, path, true, &l);
    if (rc != 0) return rc;
    if (index < 0 || static_cast<unsigned int>(index) >= l.count) return TDFF_ERR_NOTSUPPORT;
    int t = 0;
    unsigned int ty = 0, n = 0;
    if ((rc = SeekTo(s, EntryAt(l, static_cast<unsigned int>(index)))) != 0) return rc;
    if ((rc = s->ReadEntry(&t, &ty, &n, nullptr)) != 0) return rc;
    *tag = t;
    if (type != nullptr) *type = ty;
    if (count != nullptr) *count = n;
    return 0;
  });
}

int CDataFileDirectoryRead::GetEntryCount(const int* path, unsigned int* count, ENTRY_POINT* point) {
  if (path == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  return Lookup(point, false, [&](CTdffAccess* s) -> int {
    Level l;
    const int rc = WalkDirectory(s, path, false, &l);
    if (rc == 0) *count = l.count;
    return rc;
  });
}

#if ZR_TDFFQ3
int CDataFileDirectoryRead::GetValueAll(const int* path, int bound, std::vector<CEntryData>& values,
                                        ENTRY_POINT* point) {
  if (path == nullptr) return TDFF_ERR_PARAM;
  return Lookup(point, false, [&](CTdffAccess* s) { return GetValueAll(s, path, bound, values); });
}

int CDataFileDirectoryRead::GetValueAll(CTdffAccess* stream, const int* path, int bound,
                                        std::vector<CEntryData>& values) {
#else
int CDataFileDirectoryRead::GetValueAll(const int* path, std::vector<CEntryData>& values, ENTRY_POINT* point) {
  if (path == nullptr) return TDFF_ERR_PARAM;
  return Lookup(point, false, [&](CTdffAccess* s) { return GetValueAll(s, path, values); });
}

int CDataFileDirectoryRead::GetValueAll(CTdffAccess* stream, const int* path, std::vector<CEntryData>& values) {
  const int bound = kNoBound;
#endif
  if (stream == nullptr || path == nullptr) return TDFF_ERR_PARAM;
  Level l;
  const int rc = WalkDirectory(stream, path, false, &l, bound);
  return rc != 0 ? rc : ReadAll(stream, l, values);
}

int CDataFileDirectoryRead::GetValueAll(int index, std::vector<CEntryData>& values, ENTRY_POINT* point) {
  return Lookup(point, false, [&](CTdffAccess* s) -> int {
    Level l;
    int rc = ReadLevel(s, &l);
    if (rc != 0) return rc;
    if (index < 0 || static_cast<unsigned int>(index) >= l.count) return TDFF_ERR_PARAM;
    int tag = 0;
    unsigned int type = 0, count = 0;
    if ((rc = SeekTo(s, EntryAt(l, static_cast<unsigned int>(index)))) != 0) return rc;
    if ((rc = s->ReadEntry(&tag, &type, &count, nullptr)) != 0) return rc;
    if ((rc = Enter(s, l, type)) != 0) return rc;
    if ((rc = ReadLevel(s, &l)) != 0) return rc;
    return ReadAll(s, l, values);
  });
}

int CDataFileDirectoryRead::GetEntryPoint(const int* path, ENTRY_POINT* point) {
  if (path == nullptr || point == nullptr) return TDFF_ERR_PARAM;
  if (path[0] == TDFF_PATH_END) return TDFF_ERR_NOTSUPPORT;
  return Lookup(nullptr, true, [&](CTdffAccess* s) -> int {
    Level l;
    unsigned int type = 0, count = 0;
    int rc = WalkEntry(s, path, &l, &type, &count);
    if (rc != 0) return rc;
    if (type != TDFF_TYPE_OFFSET) return TDFF_ERR_PARAM;
    unsigned int offset = 0;
    if ((rc = s->ReadInt32(&offset, 1)) != 0) return rc;
    if (l.base + offset > kMax32) return PastTheData(s, l.base + offset);
    point->position = static_cast<unsigned int>(l.base + offset);
    point->directory = this;
    return 0;
  });
}

// ---------------------------------------------------------------- refused

int CDataFileDirectoryRead::Load(CTdffAccess*) { return 0; }
int CDataFileDirectoryRead::Save(CTdffAccess*) { return TDFF_ERR_NOTSUPPORT; }
int CDataFileDirectoryRead::GetDirectoryEntry(const int*, CDirectoryEntry**, ENTRY_POINT*) {
  return TDFF_ERR_NOTSUPPORT;
}
int CDataFileDirectoryRead::SetDirectoryEntry(const int*, CDirectoryEntry*) { return TDFF_ERR_NOTSUPPORT; }
int CDataFileDirectoryRead::DeleteDirectoryEntry(const int*) { return TDFF_ERR_NOTSUPPORT; }
int CDataFileDirectoryRead::MoveDirectoryEntry(const int*, unsigned int, unsigned int) {
  return TDFF_ERR_NOTSUPPORT;
}
int CDataFileDirectoryRead::SortDirectoryEntry(const int*, int) { return TDFF_ERR_NOTSUPPORT; }
int CDataFileDirectoryRead::SetValue(const int*, unsigned int, unsigned int, const void*) {
  return TDFF_ERR_NOTSUPPORT;
}
int CDataFileDirectoryRead::GetSize(unsigned int*) { return TDFF_ERR_NOTSUPPORT; }

// ---------------------------------------------------------------- factories

CDataFileDirectory* CDataFileDirectory::NewDataFileDirectory(const char* path, int mode) {
  if (mode == 1) return new (std::nothrow) CDataFileDirectoryEdit();
  auto* reader = new (std::nothrow) CDataFileDirectoryRead();
  if (reader != nullptr && reader->SetFilename(path) != 0) {
    delete reader;
    return nullptr;
  }
  return reader;
}

CDataFileDirectory* CDataFileDirectory::NewDataFileDirectory(const unsigned char* buffer, unsigned int size,
                                                             int mode) {
  if (mode == 1) return new (std::nothrow) CDataFileDirectoryEdit();
  auto* reader = new (std::nothrow) CDataFileDirectoryRead();
  if (reader != nullptr && reader->SetBuffer(buffer, size) != 0) {
    delete reader;
    return nullptr;
  }
  return reader;
}

ZR_TDFF_END
