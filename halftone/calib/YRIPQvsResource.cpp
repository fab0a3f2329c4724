/*
 * Keeps a resource in memory as a header, a table of signature and offset pairs and an array of
 * owned records, where table entry i and slot i belong together. Reading takes the header first,
 * then the table, then the records, because the header's version goes to the record factory.
 * Writing takes two passes: _get_write_b_size stores the offsets in the table and _write_b_mem
 * follows them, so a change to the entries or to a record's size needs a new sizing pass first.
 */
#include "halftone/calib/YRIPQvsResource.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t kHeaderSize = 20;

// Two 4-byte words per tag; the count is widened before doubling so that it cannot wrap at 32
// bits.
std::uint64_t CfTags(const CYRIPTagData* r, int) { return r ? std::uint64_t{r->Element(0)} * 2 : 0; }

std::uint32_t RoundUp4(std::uint64_t v) { return static_cast<std::uint32_t>((v + 3) & ~std::uint64_t{3}); }

}  // namespace

CYRIPRsrcHeader::CYRIPRsrcHeader() {
  if (!ResizeAllocTable(5)) return;
  const std::uint32_t counts[5] = {2, 12, 1, 1, 4};
  for (int i = 0; i < 5; ++i) SetAllocTable(i, 1, counts[i], nullptr, nullptr);
  if (CalcAllocTable(0)) Reset();
}

void CYRIPRsrcHeader::Reset() {
  // The literal is split because an octal escape takes up to three digits: joined up, the last \0
  // would swallow the 3 and the first 5. That 5 lands at byte 15, which _read_b_mem checks.
  if (std::uint8_t* p = GetDataBuffer(0, kHeaderSize)) std::memcpy(p, "ZR\0\0\0\0\0\0\0\0\0\0\0\0" "355100", kHeaderSize);
  ResizeTagBuffer(kHeaderSize);
}

const char* CYRIPRsrcHeader::Version() const {
  return reinterpret_cast<const char*>(GetDataBuffer(GetAllocTableOffset(4), 4));
}

CYRIPRsrcTagTable::CYRIPRsrcTagTable() {
  if (!ResizeAllocTable(2)) return;
  SetAllocTable(0, 4, 1, nullptr, nullptr);
  SetAllocTable(1, 4, 0, CfTags, nullptr);
  CalcAllocTable(0);
}

bool CYRIPRsrcTagTable::SetOffset(int i, std::uint32_t offset) {
  return i >= 0 && SetElement(1, 2u * static_cast<std::uint32_t>(i) + 1, offset);
}

bool CYRIPRsrcTagTable::SetCount(std::uint32_t n) {
  // The number is stored first because CfTags derives the length of the pair run from it.
  return SetElement(0, 0, n) && SetAllocTableCount(1, 0);
}

int CYRIPRsrcTagTable::search(std::uint32_t sig) const {
  for (int i = static_cast<int>(Count()) - 1; i >= 0; --i)
    if (Signature(i) == sig) return i;
  return -1;
}

int CYRIPRsrcTagTable::add(std::uint32_t sig) {
  const int found = search(sig);
  if (found >= 0) {
    SetOffset(found, 0);
    return found;
  }
  const std::uint32_t n = Count();
  if (n >= static_cast<std::uint32_t>(kMaxTags) || !SetCount(n + 1)) {
    SetCount(n);
    return -1;
  }
  SetElement(1, 2 * n, sig);
  SetElement(1, 2 * n + 1, 0);
  return static_cast<int>(n);
}

// Closes the gap by moving later pairs down one place: with 4 entries, deleting 1 moves pairs 2
// and 3. The slots have to move in step, which CYRIPQvsResource::remove does.
void CYRIPRsrcTagTable::del(int index) {
  const std::uint32_t n = Count();
  if (index < 0 || static_cast<std::uint32_t>(index) >= n) return;
  for (std::uint32_t i = static_cast<std::uint32_t>(index); i + 1 < n; ++i) {
    SetElement(1, 2 * i, Element(1, 2 * i + 2));
    SetElement(1, 2 * i + 1, Element(1, 2 * i + 3));
  }
  SetCount(n - 1);
}

CYRIPQvsResource::CYRIPQvsResource() = default;
CYRIPQvsResource::~CYRIPQvsResource() = default;

void CYRIPQvsResource::clear() {
  for (auto& s : slots_) s.reset();
  table_.SetCount(0);
  header_.Reset();
}

int CYRIPQvsResource::count() const { return static_cast<int>(table_.Count()); }

std::uint32_t CYRIPQvsResource::list(int index) const {
  return index >= 0 && index < count() ? table_.Signature(index) : 0;
}

CYRIPRsrcTagBase* CYRIPQvsResource::tag(std::uint32_t sig) const {
  const int i = table_.search(sig);
  return i >= 0 && i < kSlots ? slots_[i].get() : nullptr;
}

CYRIPRsrcTagBase* CYRIPQvsResource::create(std::uint32_t sig, std::uint32_t typeSig) {
  // Made before the table is touched, so a failure here leaves an existing record in place.
  std::unique_ptr<CYRIPRsrcTagBase> t = YRIPNewTagType(typeSig, header_.Version());
  if (!t) return nullptr;
  const int i = table_.add(sig);
  if (i < 0 || i >= kSlots) return nullptr;
  // Destroys the record held here before, so pointers to it from an earlier tag() or create() end
  // here.
  slots_[i] = std::move(t);
  return slots_[i].get();
}

int CYRIPQvsResource::remove(std::uint32_t sig) {
  const int i = table_.search(sig);
  if (i < 0) return -1;
  table_.del(i);
  if (i < kSlots) {
    for (int k = i; k + 1 < kSlots; ++k) slots_[k] = std::move(slots_[k + 1]);
    // Needed for the last slot, index 63, where the loop above makes no move.
    slots_[kSlots - 1].reset();
  }
  return count();
}

int CYRIPQvsResource::_read_b_mem(std::uint32_t size, const std::uint8_t* data) {
  if (size < 1 || data == nullptr) return 0;
  if (size <= kHeaderSize || data[0] != 'Z' || data[1] != 'R' || data[15] != '5') return 0;
  // The old contents go only once the marks in the header have matched; a failure after this point
  // can leave some entries and records behind for the caller to clear.
  clear();
  if (!header_.ReadTagData(data, 0, size) || header_.GetSize() >= size) return 0;
  if (!table_.ReadTagData(data + kHeaderSize, 0, size - kHeaderSize)) return 0;
  // More tags than slots would leave records without an owner.
  if (table_.Count() > static_cast<std::uint32_t>(kSlots)) {
    table_.SetCount(0);
    return 0;
  }
  for (int i = 0; i < count(); ++i) {
    const std::uint32_t off = table_.Offset(i);
    if (off >= size) return 0;
    // Reads just the signature, so the layout follows from the record itself and not from the
    // signature in the table.
    CYRIPRsrcTagBase probe;
    if (!probe.ReadTagData(data + off, 0, size - off)) return 0;
    std::unique_ptr<CYRIPRsrcTagBase> t = YRIPNewTagType(probe.Signature(), header_.Version());
    if (!t) return 0;
    const int ok = t->ReadTagData(data + off, 0, size - off);
    slots_[i] = std::move(t);
    if (!ok) return 0;
  }
  return 1;
}

int CYRIPQvsResource::read(std::uint32_t size, const std::uint8_t* data, int mode) {
  if (mode != 0) return 0;
  return _read_b_mem(size, data);
}

int CYRIPQvsResource::read(const char* path, int mode) {
  if ((mode & 1) != 0 || path == nullptr) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  std::vector<std::uint8_t> bytes;
  long len = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) len = std::ftell(f);
  bool ok = len > 0 && len <= 0x7FFFFFFF && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    try {
      bytes.resize(static_cast<std::size_t>(len));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ok = ok && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  return ok ? _read_b_mem(static_cast<std::uint32_t>(bytes.size()), bytes.data()) : 0;
}

int CYRIPQvsResource::_get_write_b_size(std::uint32_t* size) {
  if (size == nullptr) return 0;
  std::uint64_t off = std::uint64_t{header_.GetSize()} + table_.GetSize();
  for (int i = 0; i < count(); ++i) {
    if (off > 0xFFFFFFFFu) return 0;
    table_.SetOffset(i, static_cast<std::uint32_t>(off));
    // A 6-byte record at 40 ends at 46, so the next one starts at 48.
    if (i < kSlots && slots_[i]) off = RoundUp4(off + slots_[i]->GetSize());
  }
  if (off == 0 || off > 0xFFFFFFFFu) return 0;
  *size = static_cast<std::uint32_t>(off);
  return 1;
}

int CYRIPQvsResource::_write_b_mem(std::uint32_t size, std::uint8_t* buffer) {
  if (size < 1 || buffer == nullptr) return 0;
  // The zeros also supply the padding between records.
  std::memset(buffer, 0, size);
  if (header_.GetSize() >= size || !header_.WriteTagData(buffer, size)) return 0;
  if (!table_.WriteTagData(buffer + header_.GetSize(), size - header_.GetSize())) return 0;
  for (int i = 0; i < count(); ++i) {
    const std::uint32_t off = table_.Offset(i);
    if (off >= size) return 0;
    if (i < kSlots && slots_[i] && !slots_[i]->WriteTagData(buffer + off, size - off)) return 0;
  }
  return 1;
}

int CYRIPQvsResource::write(const char* path, int mode) {
  if ((mode & 1) != 0 || path == nullptr) return 0;
  std::uint32_t size = 0;
  if (!_get_write_b_size(&size)) return 0;
  std::vector<std::uint8_t> image;
  try {
    image.resize(size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The image is finished before fopen, since "wb" empties an existing file.
  if (!_write_b_mem(size, image.data())) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 0;
  const bool ok = std::fwrite(image.data(), 1, size, f) == size;
  // fclose comes first in the test so that the file is closed even after a short write, and its
  // result counts because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok ? 1 : 0;
}
