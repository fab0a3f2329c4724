/*
 * Loads and saves whole container documents and hands lookups and edits to the root directory. A
 * load clears the old document, makes a root to suit the mode, opens a stream, checks the header,
 * then lets the root read itself from the offset found there. Saving writes the same layout
 * through a stream and is open only to mode 1 when given a path or buffer. Lookups and edits tried
 * before a root exists give TDFF_ERR_NOTSUPPORT.
 */
#include "tdff/container/TdffData.h"

#include <cstring>
#include <memory>
#include <new>

ZR_TDFF_BEGIN

namespace {
constexpr char kMagic[4] = {'T', 'D', 'F', 'F'};

using StreamPtr = std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)>;
// Ties a stream to CTdffAccess::Close, so an early return in a loader or saver still closes the
// file.
StreamPtr Own(CTdffAccess* s) { return StreamPtr(s, &CTdffAccess::Close); }
}  // namespace

CTdffData::~CTdffData() { Clear(); }

void CTdffData::Clear() {
  // Clears all five bytes; loading fills only the first four, so the last stays 0 and GetMagic
  // gives terminated text.
  std::memset(m_magic, 0, sizeof m_magic);
  m_endian = 0;
  m_versionMajor = 1;
  m_versionMinor = 0;
  if (m_root != nullptr) {
    m_root->Clear();
    delete m_root;
    m_root = nullptr;
  }
}

int CTdffData::Create() {
  Clear();
  m_mode = 1;
  m_root = new (std::nothrow) CDataFileDirectoryEdit();
  return m_root != nullptr ? 0 : static_cast<int>(TDFF_ERR_ALLOC_MEM);
}

// ---------------------------------------------------------------- load

int CTdffData::Load(const char* path, int mode) {
  Clear();
  m_mode = mode;
  m_root = CDataFileDirectory::NewDataFileDirectory(path, mode);
  if (m_root == nullptr) return TDFF_ERR_ALLOC_MEM;
  // The little-endian mark is provisional: the first eight header bytes are read singly, and the
  // mark found there replaces it before the root offset is read.
  StreamPtr s = Own(CTdffAccess::Open(path, 6, TDFF_ENDIAN_LITTLE));
  // A file that cannot be opened still yields a stream, so a missing file is reported by the first
  // header read, not here.
  if (!s) return TDFF_ERR_FILE_OPEN;
  return Load(s.get());
}

int CTdffData::Load(unsigned char* buffer, unsigned int size, int mode) {
  Clear();
  m_mode = mode;
  m_root = CDataFileDirectory::NewDataFileDirectory(buffer, size, mode);
  if (m_root == nullptr) return TDFF_ERR_ALLOC_MEM;
  StreamPtr s = Own(CTdffAccess::Open(buffer, size, 6, TDFF_ENDIAN_LITTLE));
  if (!s) return TDFF_ERR_ALLOC_MEM;
  return Load(s.get());
}

int CTdffData::Load(CTdffAccess* stream) {
  if (stream == nullptr) return TDFF_ERR_PARAM;
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return TdffGuard([&]() -> int {
    unsigned char magic[4];
    int rc = stream->ReadInt8(magic, 4);
    if (rc != 0) return rc;
    std::memcpy(m_magic, magic, 4);
    if (std::memcmp(magic, kMagic, 4) != 0) return TDFF_ERR_FILE_READ;
    unsigned char mark[2];
    if ((rc = stream->ReadInt8(mark, 2)) != 0) return rc;
    // Built byte by byte, so neither host nor stream order matters: bytes 11 11 give 0x1111. The
    // mark must reach the stream before the root offset is read, or a big-endian 00 00 00 1C would
    // be taken as 0x1C000000 instead of 28.
    m_endian = static_cast<unsigned short>(mark[0] | (mark[1] << 8));
    stream->SetEndian(m_endian);
    unsigned char version[2];
    if ((rc = stream->ReadInt8(version, 2)) != 0) return rc;
    const bool big = m_endian == TDFF_ENDIAN_BIG;
    // The version bytes follow the mark like a 16-bit number: 1.0 is stored as 01 00 under 0x1111
    // and as 00 01 otherwise.
    m_versionMajor = big ? version[0] : version[1];
    m_versionMinor = big ? version[1] : version[0];
    unsigned int root = 0;
    if ((rc = stream->ReadInt32(&root, 1)) != 0) return rc;
    if (stream->Seek(root) != 0) return TDFF_ERR_UNKNOWN;
    return m_root->Load(stream);
  });
}

// ---------------------------------------------------------------- forwarding

int CTdffData::GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
                        unsigned int capacity, ENTRY_POINT* point) {
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return m_root->GetValue(path, type, count, buffer, capacity, point);
}

int CTdffData::EnumTag(const int* path, int index, int* tag, unsigned int* type, unsigned int* count,
                       ENTRY_POINT* point) {
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return m_root->EnumTag(path, index, tag, type, count, point);
}

int CTdffData::GetEntryCount(const int* path, unsigned int* count, ENTRY_POINT* point) {
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return m_root->GetEntryCount(path, count, point);
}

#if ZR_TDFFQ3
int CTdffData::GetValueAll(const int* path, int bound, std::vector<CEntryData>& values, ENTRY_POINT* point) {
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return m_root->GetValueAll(path, bound, values, point);
}
#else
int CTdffData::GetValueAll(const int* path, std::vector<CEntryData>& values, ENTRY_POINT* point) {
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return m_root->GetValueAll(path, values, point);
}
#endif

int CTdffData::GetValueAll(int index, std::vector<CEntryData>& values, ENTRY_POINT* point) {
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return m_root->GetValueAll(index, values, point);
}

int CTdffData::GetEntryPoint(const int* path, ENTRY_POINT* point) {
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  return m_root->GetEntryPoint(path, point);
}

int CTdffData::GetDirectoryEntry(const int* path, CDirectoryEntry** entry) {
  if (!Editable()) return TDFF_ERR_NOTSUPPORT;
  return m_root->GetDirectoryEntry(path, entry, nullptr);
}

int CTdffData::SetValue(const int* path, unsigned int type, unsigned int count, const void* data) {
  if (!Editable()) return TDFF_ERR_NOTSUPPORT;
  return m_root->SetValue(path, type, count, data);
}

CDataFileDirectoryEdit* CTdffData::GetEditor() {
  // The cast also gives null if the root is of some other class than the editor.
  return Editable() ? dynamic_cast<CDataFileDirectoryEdit*>(m_root) : nullptr;
}

// ---------------------------------------------------------------- save

int CTdffData::Save(const char* path, unsigned short endian) {
  if (m_mode != 1) return TDFF_ERR_NOTSUPPORT;
  if (path == nullptr) return TDFF_ERR_PARAM;
  // Mode 7 truncates an existing file, so a wrong mode or null path must be turned away before
  // this point.
  StreamPtr s = Own(CTdffAccess::Open(path, 7, TDFF_ENDIAN_LITTLE));
  if (!s) return TDFF_ERR_FILE_OPEN;
  // The stream overload writes the mark from m_endian, but the root offset is ordered by the
  // stream's own mark. Both must agree, or a reader would misplace the root.
  m_endian = endian;
  s->SetEndian(endian);
  return Save(s.get());
}

int CTdffData::Save(unsigned char* buffer, unsigned int size, unsigned int* written, unsigned short endian) {
  if (m_mode != 1) return TDFF_ERR_NOTSUPPORT;
  if (written == nullptr) return TDFF_ERR_PARAM;
  if (m_root == nullptr) return TDFF_ERR_NOTSUPPORT;
  unsigned int rootSize = 0;
  int rc = m_root->GetSize(&rootSize);
  if (rc != 0) return rc;
  // Keeps the sum below from wrapping at 32 bits: a root of 100 bytes gives an image of 128, while
  // one above 0xFFFFFFE3 would give a tiny size that passes the buffer check.
  if (rootSize > 0xFFFFFFFFu - TDFF_ROOT_OFFSET) return TDFF_ERR_UNKNOWN;
  const unsigned int image = TDFF_ROOT_OFFSET + rootSize;
  *written = image;
  if (buffer == nullptr || size < image) return TDFF_ERR_INSUFFICENT_BUFFER;
  StreamPtr s = Own(CTdffAccess::Open(buffer, size, 7, TDFF_ENDIAN_LITTLE));
  if (!s) return TDFF_ERR_ALLOC_MEM;
  m_endian = endian;
  s->SetEndian(endian);
  return Save(s.get());
}

int CTdffData::Save(CTdffAccess* stream) {
  if (stream == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    // Writes the constant rather than m_magic, which is all zero in a document made by Create.
    int rc = stream->WriteInt8(reinterpret_cast<const unsigned char*>(kMagic), 4);
    if (rc != 0) return rc;
    const unsigned char mark[2] = {static_cast<unsigned char>(m_endian & 0xFF),
                                   static_cast<unsigned char>(m_endian >> 8)};
    if ((rc = stream->WriteInt8(mark, 2)) != 0) return rc;
    const bool big = m_endian == TDFF_ENDIAN_BIG;
    const unsigned char version[2] = {big ? m_versionMajor : m_versionMinor,
                                      big ? m_versionMinor : m_versionMajor};
    if ((rc = stream->WriteInt8(version, 2)) != 0) return rc;
    const unsigned int root = TDFF_ROOT_OFFSET;
    if ((rc = stream->WriteInt32(&root, 1)) != 0) return rc;
    // The header ends at byte 12; moving to 28 passes the reserved bytes and puts the root where
    // the offset just written points.
    if (stream->Seek(TDFF_ROOT_OFFSET) != 0) return TDFF_ERR_UNKNOWN;
    return m_root != nullptr ? m_root->Save(stream) : 0;
  });
}

ZR_TDFF_END
