// A LUT resource: a 20-byte header ("ZR", reserved zeros, layout "3", "5",
// version "5100"), a tag table of signature and offset pairs, and one record
// per tag, each written at a multiple of 4 bytes with zero padding.
#pragma once
#include <cstdint>
#include <memory>

#include "halftone/calib/YRIPRsrcTags.h"

class CYRIPRsrcHeader : public CYRIPTagData {
 public:
  CYRIPRsrcHeader();
  void Reset();  // "ZR", zeros, "3", "5", "5100"
  const char* Version() const;  // the four version characters
};

class CYRIPRsrcTagTable : public CYRIPTagData {
 public:
  static constexpr int kMaxTags = 64;

  CYRIPRsrcTagTable();
  std::uint32_t Count() const { return Element(0); }
  std::uint32_t Signature(int i) const { return Element(1, 2u * static_cast<std::uint32_t>(i)); }
  std::uint32_t Offset(int i) const { return Element(1, 2u * static_cast<std::uint32_t>(i) + 1); }
  bool SetOffset(int i, std::uint32_t offset);
  // Index of the last entry with that signature, or -1.
  int search(std::uint32_t sig) const;
  // Index of the existing entry (offset reset to 0) or of a new entry at the
  // end; -1 when the table is full or cannot grow.
  int add(std::uint32_t sig);
  // Removes an entry; out-of-range indexes are ignored.
  void del(int index);
  bool SetCount(std::uint32_t n);
};

class CYRIPQvsResource {
 public:
  static constexpr int kSlots = CYRIPRsrcTagTable::kMaxTags;

  CYRIPQvsResource();
  virtual ~CYRIPQvsResource();
  CYRIPQvsResource(const CYRIPQvsResource&) = delete;
  CYRIPQvsResource& operator=(const CYRIPQvsResource&) = delete;

  // Results: 1 success, 0 failure.
  virtual int read(const char* path, int mode);
  virtual int read(std::uint32_t size, const std::uint8_t* data, int mode);
  virtual int write(const char* path, int mode);
  // The record for `typeSig`'s class, entered under `sig`; replaces a record
  // already there. Null when it cannot be made or the table is full.
  virtual CYRIPRsrcTagBase* create(std::uint32_t sig, std::uint32_t typeSig);
  // New count, or -1 when no entry has that signature.
  virtual int remove(std::uint32_t sig);
  virtual void clear();
  virtual int count() const;
  virtual std::uint32_t list(int index) const;
  virtual CYRIPRsrcHeader* header() { return &header_; }
  virtual CYRIPRsrcTagBase* tag(std::uint32_t sig) const;

  // The two halves of writing: the size (which also assigns the record
  // offsets) and the image into a caller's buffer of at least that size.
  int _get_write_b_size(std::uint32_t* size);
  int _write_b_mem(std::uint32_t size, std::uint8_t* buffer);
  int _read_b_mem(std::uint32_t size, const std::uint8_t* data);

  const CYRIPRsrcTagTable& table() const { return table_; }

 private:
  CYRIPRsrcHeader header_;
  CYRIPRsrcTagTable table_;
  std::unique_ptr<CYRIPRsrcTagBase> slots_[kSlots];
};
