// Directory entries of the container in memory.
//
// CDirectoryEntry and its per-type subclasses are the entries of the editable
// tree (CDataFileDirectoryEdit): tag, type code, element count and the value.
// Values of 4 bytes or less live inside the entry ("inline"); larger values
// live in an owned array; an OFFSET entry owns a whole sub-directory.
// CEntryData is the plain value record that whole-directory reads hand back.
//
// Values are kept in host byte order and strings as plain text; the streams
// do every conversion when values are read or written.
//
// Size query: GetData and CEntryData::GetValue refuse a buffer smaller than
// the value with TDFF_ERR_INSUFFICENT_BUFFER; ask GetCount / GetByteSize first.
#pragma once
#include <cstdint>

#include "tdff/container/TdffTypes.h"

ZR_TDFF_BEGIN

class CDataFileDirectoryEdit;

class CDirectoryEntry {
 public:
  explicit CDirectoryEntry(int tag);
  virtual ~CDirectoryEntry();
  CDirectoryEntry(const CDirectoryEntry&) = delete;
  CDirectoryEntry& operator=(const CDirectoryEntry&) = delete;

  // Element size of a type code (0 for codes without one).
  static unsigned int GetTypeSize(unsigned int type);
  // New entry of the class that belongs to the type code, count 0 (OFFSET: an
  // empty sub-directory). Null for a type code without a class or when memory
  // is short. The caller owns the entry.
  static CDirectoryEntry* NewDirectoryEntry(int tag, unsigned int type);

  int GetTag() const { return m_tag; }
  unsigned int GetType() const { return m_type; }
  unsigned int GetElementSize() const { return m_elementSize; }
  virtual unsigned int GetCount();

  // 1 when the current value (or n elements) would not fit inline.
  int IsOffset();
  int IsOffset(unsigned int n);
  // 1 for an OFFSET entry (it holds a sub-directory).
  int IsDFDOffset() const { return m_type == TDFF_TYPE_OFFSET ? 1 : 0; }

  // Element size and count; TDFF_ERR_NOTSUPPORT for an OFFSET entry.
  int GetSize(unsigned int* elementSize, unsigned int* count);
  // Where the value lives: the inline bytes of the entry itself, the owned
  // array, or (OFFSET) the sub-directory object.
  int GetOffset(void** where);
  // Replaces the owned array of an out-of-line entry by storage, which must
  // come from new unsigned char[] and hold count elements; the entry takes it
  // over. TDFF_ERR_NOTSUPPORT for an inline entry.
  int SetOffset(void* storage);

  // Copies the value into buffer; capacity counts elements of the type
  // (bytes for the one-byte types and for OFFSET).
  virtual int GetData(void* buffer, unsigned int capacity) = 0;
  // Replaces the value by count elements from data. A failure leaves the old
  // value in place.
  virtual int SetData(const void* data, unsigned int count) = 0;

  // Empties the value and sets the count to 0 (not for OFFSET entries).
  void ClearValue();

 protected:
  // Releases an owned array; the count is kept.
  void Free();
  // Byte size of n elements of this entry, without 32-bit wrap.
  std::uint64_t Bytes(unsigned int n) const {
    return static_cast<std::uint64_t>(m_elementSize) * n;
  }
  // Shared body of the element families: copy out / replace by count elements.
  // nullIsNoOp: a null buffer (GetData) with capacity 0, or null data with
  // count 0 (SetData), succeeds without effect instead of being judged.
  int CopyOut(void* buffer, unsigned int capacity, bool nullIsNoOp);
  int Replace(const void* data, unsigned int count, bool nullIsNoOp, bool alwaysArray);
  const unsigned char* ValueBytes() const;

  int m_tag;
  unsigned int m_type;
  unsigned int m_count;
  union {
    alignas(8) unsigned char inl[8];
    void* ptr;
  } m_value;
  unsigned int m_elementSize;
};

// The element families share one body and differ only in their settings:
// element size; whether a null buffer with capacity 0 (GetData) or null data
// with count 0 (SetData) is a no-op (the wider types) or judged like any other
// call (the byte types: a null SetData empties the value); and whether values
// always live in an array (rationals and dates).
template <unsigned int Type, unsigned int Size, bool NullIsNoOp, bool AlwaysArray>
class CDirectoryEntryFamily : public CDirectoryEntry {
 public:
  explicit CDirectoryEntryFamily(int tag) : CDirectoryEntry(tag) {
    m_type = Type;
    m_elementSize = Size;
  }
  int GetData(void* buffer, unsigned int capacity) override { return CopyOut(buffer, capacity, NullIsNoOp); }
  int SetData(const void* data, unsigned int count) override {
    return Replace(data, count, NullIsNoOp, AlwaysArray);
  }
};

// Bytes; inline for counts 0 to 4.
class CDirectoryEntryUINT8 : public CDirectoryEntryFamily<TDFF_TYPE_UINT8, 1, false, false> {
 public:
  explicit CDirectoryEntryUINT8(int tag) : CDirectoryEntryFamily(tag) {}
};
class CDirectoryEntrySINT8 : public CDirectoryEntryUINT8 {
 public:
  explicit CDirectoryEntrySINT8(int tag) : CDirectoryEntryUINT8(tag) { m_type = TDFF_TYPE_SINT8; }
};
// Count includes the terminator. SetData with count 0 takes the text's
// length plus one, so the terminator is stored with the text.
class CDirectoryEntrySTR : public CDirectoryEntrySINT8 {
 public:
  explicit CDirectoryEntrySTR(int tag) : CDirectoryEntrySINT8(tag) { m_type = TDFF_TYPE_STR; }
  int SetData(const void* data, unsigned int count) override;
};
class CDirectoryEntryUNDEFINE : public CDirectoryEntryUINT8 {
 public:
  explicit CDirectoryEntryUNDEFINE(int tag) : CDirectoryEntryUINT8(tag) { m_type = TDFF_TYPE_UNDEFINE; }
};

// 16-bit elements; inline for counts 0 to 2.
class CDirectoryEntryUINT16 : public CDirectoryEntryFamily<TDFF_TYPE_UINT16, 2, true, false> {
 public:
  explicit CDirectoryEntryUINT16(int tag) : CDirectoryEntryFamily(tag) {}
};
class CDirectoryEntrySINT16 : public CDirectoryEntryUINT16 {
 public:
  explicit CDirectoryEntrySINT16(int tag) : CDirectoryEntryUINT16(tag) { m_type = TDFF_TYPE_SINT16; }
};

// 32-bit elements; inline for counts 0 and 1.
class CDirectoryEntryUINT32 : public CDirectoryEntryFamily<TDFF_TYPE_UINT32, 4, true, false> {
 public:
  explicit CDirectoryEntryUINT32(int tag) : CDirectoryEntryFamily(tag) {}
};
class CDirectoryEntrySINT32 : public CDirectoryEntryUINT32 {
 public:
  explicit CDirectoryEntrySINT32(int tag) : CDirectoryEntryUINT32(tag) { m_type = TDFF_TYPE_SINT32; }
};

// Elements of two 32-bit words; always out of line.
class CDirectoryEntryURATIONAL32 : public CDirectoryEntryFamily<TDFF_TYPE_URATIONAL32, 8, true, true> {
 public:
  explicit CDirectoryEntryURATIONAL32(int tag) : CDirectoryEntryFamily(tag) {}
};
class CDirectoryEntrySRATIONAL32 : public CDirectoryEntryURATIONAL32 {
 public:
  explicit CDirectoryEntrySRATIONAL32(int tag) : CDirectoryEntryURATIONAL32(tag) {
    m_type = TDFF_TYPE_SRATIONAL32;
  }
};

// VALUEDATE elements; always out of line. Only count 1 can be written.
class CDirectoryEntryDATE : public CDirectoryEntryFamily<TDFF_TYPE_DATE, 12, true, true> {
 public:
  explicit CDirectoryEntryDATE(int tag) : CDirectoryEntryFamily(tag) {}
};

// A sub-directory. Its count is the byte size of the sub-directory's image;
// GetData writes that image (little-endian, offsets relative to the buffer);
// SetData loads such an image into a new sub-directory, which replaces the
// old one only when the whole image loaded.
class CDirectoryEntryOFFSET : public CDirectoryEntry {
 public:
  explicit CDirectoryEntryOFFSET(int tag);
  ~CDirectoryEntryOFFSET() override;
  unsigned int GetCount() override;
  int GetData(void* buffer, unsigned int capacity) override;
  int SetData(const void* data, unsigned int count) override;
  // The owned sub-directory; null only when it could not be made.
  CDataFileDirectoryEdit* GetDirectory() const { return m_directory; }

 private:
  CDataFileDirectoryEdit* m_directory = nullptr;
};

// One entry as a plain record: tag, type, count and an owned copy of the value
// bytes in host byte order. Copies are deep.
class CEntryData {
 public:
  CEntryData() = default;
  CEntryData(const CEntryData& other);
  CEntryData& operator=(const CEntryData& other);
  virtual ~CEntryData();

  // Sets tag, type and count and makes a buffer of type size x count bytes
  // (contents undefined). TDFF_ERR_PARAM when that size does not fit 32 bits,
  // TDFF_ERR_ALLOC_MEM when memory is short; the record is unchanged then.
  int SetInfo(int tag, unsigned int type, unsigned int count);
  int GetTag() const { return m_tag; }
  unsigned int GetType() const { return m_type; }
  unsigned int GetCount() const { return m_count; }
  void* GetValuePtr() { return m_value; }
  const void* GetValuePtr() const { return m_value; }
  unsigned int GetByteSize() const { return m_byteSize; }
  // Copies the value bytes; capacity in bytes. Capacity 0 copies nothing and
  // succeeds; a null buffer or too small a capacity is
  // TDFF_ERR_INSUFFICENT_BUFFER.
  int GetValue(void* buffer, unsigned int capacity) const;

 private:
  int m_tag = 0;
  unsigned int m_type = TDFF_TYPE_UNDEFINE;
  unsigned int m_count = 0;
  unsigned int m_byteSize = 0;
  unsigned char* m_value = nullptr;
};

ZR_TDFF_END
