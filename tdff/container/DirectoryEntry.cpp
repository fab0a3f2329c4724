/*
 * Keeps typed values for the entries of an editable tree and builds the entry object that fits a
 * type code. Whether a value sits inside its entry or in an owned array is not recorded: it is
 * worked out from element size times m_count, so storage and count have to change together.
 * CopyOut and Replace serve the plain types, while an OFFSET entry turns its sub-directory into a
 * byte image and back through a CTdffAccess memory stream. CEntryData stands apart and keeps
 * non-empty values in a heap buffer.
 */
#include "tdff/container/DirectoryEntry.h"

#include <cstring>
#include <limits>
#include <new>

#include "tdff/container/DataFileDirectory.h"
#include "tdff/container/TdffAccess.h"

ZR_TDFF_BEGIN

namespace {
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
}

// ---------------------------------------------------------------- base

CDirectoryEntry::CDirectoryEntry(int tag)
    : m_tag(tag), m_type(TDFF_TYPE_UNDEFINE), m_count(0), m_value{}, m_elementSize(1) {}

// m_type is a plain member and still set at this point. For an OFFSET entry Free therefore deletes
// nothing; the derived destructor has already released the sub-directory.
CDirectoryEntry::~CDirectoryEntry() { Free(); }

unsigned int CDirectoryEntry::GetTypeSize(unsigned int type) { return TdffTypeSize(type); }

CDirectoryEntry* CDirectoryEntry::NewDirectoryEntry(int tag, unsigned int type) {
  switch (type) {
    case TDFF_TYPE_UINT8: return new (std::nothrow) CDirectoryEntryUINT8(tag);
    case TDFF_TYPE_SINT8: return new (std::nothrow) CDirectoryEntrySINT8(tag);
    case TDFF_TYPE_STR: return new (std::nothrow) CDirectoryEntrySTR(tag);
    case TDFF_TYPE_UNDEFINE: return new (std::nothrow) CDirectoryEntryUNDEFINE(tag);
    case TDFF_TYPE_UINT16: return new (std::nothrow) CDirectoryEntryUINT16(tag);
    case TDFF_TYPE_SINT16: return new (std::nothrow) CDirectoryEntrySINT16(tag);
    case TDFF_TYPE_UINT32: return new (std::nothrow) CDirectoryEntryUINT32(tag);
    case TDFF_TYPE_SINT32: return new (std::nothrow) CDirectoryEntrySINT32(tag);
    case TDFF_TYPE_URATIONAL32: return new (std::nothrow) CDirectoryEntryURATIONAL32(tag);
    case TDFF_TYPE_SRATIONAL32: return new (std::nothrow) CDirectoryEntrySRATIONAL32(tag);
    case TDFF_TYPE_DATE: return new (std::nothrow) CDirectoryEntryDATE(tag);
    case TDFF_TYPE_OFFSET: {
      auto* e = new (std::nothrow) CDirectoryEntryOFFSET(tag);
      // The constructor cannot report that its sub-directory was not allocated, so the pointer is
      // checked here. Callers get either null or an OFFSET entry that has a directory.
      if (e != nullptr && e->GetDirectory() == nullptr) {
        delete e;
        return nullptr;
      }
      return e;
    }
    default:
      return nullptr;
  }
}

unsigned int CDirectoryEntry::GetCount() { return m_count; }

// Four bytes is the inline limit: two UINT16 elements make 4 bytes and stay inside, three make 6
// and go to an array.
int CDirectoryEntry::IsOffset() { return Bytes(m_count) > 4 ? 1 : 0; }

int CDirectoryEntry::IsOffset(unsigned int n) { return Bytes(n) > 4 ? 1 : 0; }

int CDirectoryEntry::GetSize(unsigned int* elementSize, unsigned int* count) {
  if (elementSize == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  if (IsDFDOffset()) return TDFF_ERR_NOTSUPPORT;
  *elementSize = m_elementSize;
  *count = m_count;
  return 0;
}

int CDirectoryEntry::GetOffset(void** where) {
  if (where == nullptr) return TDFF_ERR_PARAM;
  if (IsDFDOffset())
    *where = static_cast<CDirectoryEntryOFFSET*>(this)->GetDirectory();
  else if (Bytes(m_count) <= 4)
    *where = m_value.inl;
  else
    *where = m_value.ptr;
  return 0;
}

int CDirectoryEntry::SetOffset(void* storage) {
  if (storage == nullptr) return TDFF_ERR_PARAM;
  // An OFFSET entry's sub-directory is made with the entry and never replaced.
  if (IsDFDOffset() || Bytes(m_count) <= 4) return TDFF_ERR_NOTSUPPORT;
  Free();
  m_value.ptr = storage;
  return 0;
}

void CDirectoryEntry::Free() {
  // m_count decides whether the union holds a pointer or inline bytes, so it must still describe
  // the stored value when this runs. Zeroing the union afterwards turns a second call into a
  // delete of null, which does nothing.
  if (!IsDFDOffset() && Bytes(m_count) > 4) delete[] static_cast<unsigned char*>(m_value.ptr);
  std::memset(&m_value, 0, sizeof m_value);
}

void CDirectoryEntry::ClearValue() {
  if (IsDFDOffset()) return;
  Free();
  m_count = 0;
}

const unsigned char* CDirectoryEntry::ValueBytes() const {
  return Bytes(m_count) > 4 ? static_cast<const unsigned char*>(m_value.ptr) : m_value.inl;
}

int CDirectoryEntry::CopyOut(void* buffer, unsigned int capacity, bool nullIsNoOp) {
  if (buffer == nullptr) {
    if (capacity > 0) return TDFF_ERR_PARAM;
    // The byte types go on from here: an empty value still returns 0, a non-empty one fails the
    // capacity check. The wider types succeed whatever their count.
    if (nullIsNoOp) return 0;
  }
  if (m_count > capacity) return TDFF_ERR_INSUFFICENT_BUFFER;
  const std::uint64_t n = Bytes(m_count);
  if (n > 0) std::memcpy(buffer, ValueBytes(), static_cast<std::size_t>(n));
  return 0;
}

int CDirectoryEntry::Replace(const void* data, unsigned int count, bool nullIsNoOp, bool alwaysArray) {
  if (data == nullptr) {
    if (count > 0) return TDFF_ERR_PARAM;
    if (nullIsNoOp) return 0;
    ClearValue();
    return 0;
  }
  const std::uint64_t n = Bytes(count);
  if (n > kMax32) return TDFF_ERR_PARAM;  // the value could never be written
  // Zero bytes take this branch even for rationals and dates, because a count of 0 is treated as
  // inline by Free and ValueBytes.
  if (n == 0 || (n <= 4 && !alwaysArray)) {
    Free();
    std::memcpy(m_value.inl, data, static_cast<std::size_t>(n));
  } else {
    // The new array is filled before the old one is freed, so an allocation failure keeps the old
    // value and data may point into the current array.
    unsigned char* array = new (std::nothrow) unsigned char[static_cast<std::size_t>(n)];
    if (array == nullptr) return TDFF_ERR_ALLOC_MEM;
    std::memcpy(array, data, static_cast<std::size_t>(n));
    Free();
    m_value.ptr = array;
  }
  // Set last, because Free above needs the old count to know whether there is an array to delete.
  m_count = count;
  return 0;
}

// ---------------------------------------------------------------- STR

int CDirectoryEntrySTR::SetData(const void* data, unsigned int count) {
  // Null with count 0 leaves the text as it is, whereas the other byte types empty their value.
  // With count 0, "abc" gets count 4 and still fits inline, and an empty text is stored as its
  // terminator alone.
  if (count == 0) {
    if (data == nullptr) return 0;
    const std::size_t len = std::strlen(static_cast<const char*>(data)) + 1;
    if (len > kMax32) return TDFF_ERR_PARAM;
    count = static_cast<unsigned int>(len);
  }
  return CDirectoryEntryUINT8::SetData(data, count);
}

// ---------------------------------------------------------------- OFFSET

CDirectoryEntryOFFSET::CDirectoryEntryOFFSET(int tag) : CDirectoryEntry(tag) {
  m_type = TDFF_TYPE_OFFSET;
  m_elementSize = 1;
  // The count remains 4 when the directory is absent or cannot give its size; GetCount uses the
  // same fallback.
  m_count = 4;
  m_directory = new (std::nothrow) CDataFileDirectoryEdit();
  unsigned int size = 0;
  if (m_directory != nullptr && m_directory->GetSize(&size) == 0) m_count = size;
}

CDirectoryEntryOFFSET::~CDirectoryEntryOFFSET() { delete m_directory; }

unsigned int CDirectoryEntryOFFSET::GetCount() {
  // The directory is asked on each call, so the count follows edits made through GetDirectory;
  // m_count merely keeps the latest answer.
  unsigned int size = 0;
  m_count = (m_directory != nullptr && m_directory->GetSize(&size) == 0) ? size : 4u;
  return m_count;
}

int CDirectoryEntryOFFSET::GetData(void* buffer, unsigned int capacity) {
  if (buffer == nullptr || m_directory == nullptr) return TDFF_ERR_PARAM;
  unsigned int size = 0;
  const int rc = m_directory->GetSize(&size);
  if (rc != 0) return rc;
  if (size > capacity) return TDFF_ERR_INSUFFICENT_BUFFER;
  CTdffAccess* s = CTdffAccess::Open(static_cast<unsigned char*>(buffer), capacity, 7, TDFF_ENDIAN_LITTLE);
  if (s == nullptr) return TDFF_ERR_ALLOC_MEM;
  const int saved = m_directory->Save(s);
  CTdffAccess::Close(s);
  return saved;
}

// The image is loaded into a fresh directory that replaces the old one only
// when the whole load worked, so a damaged image leaves the entry as it was.
int CDirectoryEntryOFFSET::SetData(const void* data, unsigned int count) {
  if (data == nullptr || m_directory == nullptr) return TDFF_ERR_PARAM;
  auto* fresh = new (std::nothrow) CDataFileDirectoryEdit();
  if (fresh == nullptr) return TDFF_ERR_ALLOC_MEM;
  CTdffAccess* s = CTdffAccess::Open(const_cast<unsigned char*>(static_cast<const unsigned char*>(data)),
                                     count, 6, TDFF_ENDIAN_LITTLE);
  if (s == nullptr) {
    delete fresh;
    return TDFF_ERR_ALLOC_MEM;
  }
  const int rc = fresh->Load(s);
  CTdffAccess::Close(s);
  if (rc != 0) {
    delete fresh;
    return rc;
  }
  delete m_directory;
  m_directory = fresh;
  m_count = count;
  return 0;
}

// ---------------------------------------------------------------- CEntryData

CEntryData::CEntryData(const CEntryData& other) {
  if (SetInfo(other.m_tag, other.m_type, other.m_count) == 0 && m_value != nullptr)
    std::memcpy(m_value, other.m_value, m_byteSize);
}

CEntryData& CEntryData::operator=(const CEntryData& other) {
  // Without the self check SetInfo would delete the very buffer that is to be copied.
  if (this != &other && SetInfo(other.m_tag, other.m_type, other.m_count) == 0 && m_value != nullptr)
    std::memcpy(m_value, other.m_value, m_byteSize);
  return *this;
}

CEntryData::~CEntryData() { delete[] m_value; }

int CEntryData::SetInfo(int tag, unsigned int type, unsigned int count) {
  const std::uint64_t n = TdffValueBytes(type, count);
  if (n > kMax32) return TDFF_ERR_PARAM;
  // Allocated before any member changes, so both error returns leave the record whole. A size of 0
  // leaves m_value null.
  unsigned char* fresh = nullptr;
  if (n != 0) {
    fresh = new (std::nothrow) unsigned char[static_cast<std::size_t>(n)];
    if (fresh == nullptr) return TDFF_ERR_ALLOC_MEM;
  }
  delete[] m_value;
  m_value = fresh;
  m_tag = tag;
  m_type = type;
  m_count = count;
  m_byteSize = static_cast<unsigned int>(n);
  return 0;
}

int CEntryData::GetValue(void* buffer, unsigned int capacity) const {
  if (capacity == 0) return 0;
  if (buffer == nullptr || m_byteSize > capacity) return TDFF_ERR_INSUFFICENT_BUFFER;
  if (m_byteSize > 0) std::memcpy(buffer, m_value, m_byteSize);
  return 0;
}

ZR_TDFF_END
