/*
 * Keeps the byte image of a record in step with a table of runs that lie back to back in it. The
 * table is sized with ResizeAllocTable and its runs described with SetAllocTable before
 * ReadTagData is called. Reading then goes through the runs in table order: a count callback sees
 * the earlier runs already swapped and post-read, CalcAllocTable turns the new count into offsets
 * and a buffer size, and the run is swapped in its turn. SetAllocTableCount uses the same layout
 * step to resize one run later.
 */
#include "halftone/calib/YRIPTagData.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
}

CYRIPTagData::CYRIPTagData() = default;

// Any derived part is already gone when this body runs, so the call names this class's own
// version.
CYRIPTagData::~CYRIPTagData() { CYRIPTagData::_Destroy(); }

// Leaves an empty record that can be used again; byteOrder_ and limit_ keep their values.
void CYRIPTagData::_Destroy() {
  delete[] buffer_;
  delete[] table_;
  buffer_ = nullptr;
  table_ = nullptr;
  capacity_ = size_ = 0;
  tableCapacity_ = tableCount_ = 0;
}

// Assigning a record to itself would free the buffer before it is copied, hence the test. When
// memory runs out CopyCommon leaves this record empty.
CYRIPTagData& CYRIPTagData::operator=(const CYRIPTagData& other) {
  if (this != &other) {
    _Destroy();
    CopyCommon(other);
  }
  return *this;
}

// Length decides before content, so three bytes FF FF FF sort before four zero bytes. Two empty
// records are equal without memcmp seeing their buffers, which may be null.
int CYRIPTagData::CompareTagData(const CYRIPTagData& other) const {
  if (size_ < other.size_) return -1;
  if (size_ > other.size_) return 1;
  if (size_ == 0) return 0;
  const int c = std::memcmp(buffer_, other.buffer_, size_);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Grows the allocation when needed but does not shrink it; DietBuffer does that. If the allocation
// fails, the old bytes and sizes stay. Growing replaces the buffer, so pointers from GetDataBuffer
// or RunData no longer hold.
int CYRIPTagData::ResizeTagBuffer(std::uint32_t n) {
  if (capacity_ < n) {
    auto* nb = new (std::nothrow) std::uint8_t[n];
    if (nb == nullptr) return 0;
    std::memset(nb, 0, n);
    if (buffer_ != nullptr && size_ != 0) std::memcpy(nb, buffer_, std::min(size_, capacity_));
    delete[] buffer_;
    buffer_ = nb;
    capacity_ = n;
  }
  // Bytes behind a smaller size stay in the buffer. SetAllocTableCount relies on this when it
  // shrinks a run, as it moves the later bytes after the resize.
  size_ = n;
  return 1;
}

int CYRIPTagData::DietBuffer() {
  if (size_ >= capacity_) return 1;
  if (size_ == 0) {
    delete[] buffer_;
    buffer_ = nullptr;
    capacity_ = 0;
    return 1;
  }
  auto* nb = new (std::nothrow) std::uint8_t[size_];
  if (nb == nullptr) return 0;
  std::memcpy(nb, buffer_, size_);
  delete[] buffer_;
  buffer_ = nb;
  capacity_ = size_;
  return 1;
}

// Clears the full capacity, so a later growth within it also starts from zeros.
void CYRIPTagData::FillBufferZero() {
  if (buffer_ != nullptr) std::memset(buffer_, 0, capacity_);
}

std::uint8_t* CYRIPTagData::GetDataBuffer(std::uint32_t offset, std::uint32_t bytes) const {
  // The sum is taken in 64 bits: 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass.
  if (buffer_ == nullptr || std::uint64_t{offset} + bytes > capacity_) return nullptr;
  return buffer_ + offset;
}

std::uint8_t* CYRIPTagData::GetDataBuffer(std::uint32_t stride, std::uint32_t index,
                                          std::uint32_t offset, std::uint32_t bytes) const {
  // Stride 4, index 3 and offset 10 give byte 22. With the four arguments at 0xFFFFFFFF, at +
  // bytes comes to exactly 2^64 - 1, so neither sum can wrap.
  const std::uint64_t at = std::uint64_t{stride} * index + offset;
  if (buffer_ == nullptr || at + bytes > capacity_) return nullptr;
  return buffer_ + at;
}

std::uint32_t CYRIPTagData::GetAllocTableSize(int i) const {
  return i >= 0 && i < tableCount_ ? table_[i].elementSize : 0;
}

std::uint32_t CYRIPTagData::GetAllocTableCount(int i) const {
  return i >= 0 && i < tableCount_ ? table_[i].count : 0;
}

std::uint32_t CYRIPTagData::GetAllocTableOffset(int i) const {
  return i >= 0 && i < tableCount_ ? table_[i].offset : 0;
}

std::uint32_t CYRIPTagData::GetAllocTableEod(int i) const {
  // Index -1 means the last run, whose end is the length of the whole table as placed.
  if (i < 0) i += tableCount_;
  if (i < 0 || i >= tableCount_) return 0;
  // CalcAllocTable keeps every run end inside 32 bits.
  return table_[i].offset + table_[i].elementSize * table_[i].count;
}

// Describes a run but leaves its offset alone; CalcAllocTable has to place it afterwards. A null
// countCallback marks the count as fixed.
int CYRIPTagData::SetAllocTable(int i, std::uint32_t elementSize, std::uint32_t count,
                                CountCallback countCallback, PostReadCallback postRead) {
  if (table_ == nullptr || i < 0 || i >= tableCount_) return 0;
  table_[i].elementSize = elementSize;
  table_[i].count = count;
  table_[i].countCallback = countCallback;
  table_[i].postRead = postRead;
  return 1;
}

int CYRIPTagData::ResizeAllocTable(int n) {
  if (n < 0) return 0;
  if (n > tableCapacity_) {
    auto* nt = new (std::nothrow) AllocTableEntry[n];
    // Unlike ResizeTagBuffer, a failed growth drops the old table as well.
    if (nt == nullptr) {
      delete[] table_;
      table_ = nullptr;
      tableCapacity_ = tableCount_ = 0;
      return 0;
    }
    // Zeroed entries have no callbacks and no elements, so a new run takes no bytes until it is
    // described.
    std::memset(static_cast<void*>(nt), 0, sizeof(AllocTableEntry) * n);
    if (tableCount_ > 0) std::memcpy(static_cast<void*>(nt), table_, sizeof(AllocTableEntry) * tableCount_);
    delete[] table_;
    table_ = nt;
    tableCapacity_ = n;
  }
  tableCount_ = n;
  return 1;
}

std::uint64_t CYRIPTagData::ComputedLength() const {
  std::uint64_t end = 0;
  // The product needs 64 bits: 4 * 0x40000000 is 0x100000000, which would be 0 in 32 bits.
  for (int i = 0; i < tableCount_; ++i) end += std::uint64_t{table_[i].elementSize} * table_[i].count;
  return end;
}

// Places the runs from start on behind their predecessors and sizes the buffer to the whole table.
// Runs of 1 x 4, 3 x 2 and 5 x 1 bytes get offsets 0, 4 and 10 and a length of 15.
int CYRIPTagData::CalcAllocTable(int start) {
  if (tableCount_ == 0) return 1;
  if (start < 0) start = 0;
  // Offsets of the runs before `start` are already placed; a run end that
  // leaves 32 bits, or the bytes being read, is refused.
  const std::uint64_t length = ComputedLength();
  // Tested before an offset changes, so a refused length leaves the layout as it was. limit_ can
  // exceed kMaxRecordBytes when the source is large, so both are checked.
  if (length > kU32Max || length > limit_ || length > kMaxRecordBytes) return 0;
  for (int i = start; i < tableCount_; ++i)
    table_[i].offset = i == 0 ? 0 : table_[i - 1].offset + table_[i - 1].elementSize * table_[i - 1].count;
  return ResizeTagBuffer(static_cast<std::uint32_t>(length));
}

// Counts that depend on fields not yet read start at 0, which leaves the fixed runs as the first
// layout.
int CYRIPTagData::InitAllocTable(int start) {
  for (int i = std::max(start, 0); i < tableCount_; ++i)
    if (table_[i].countCallback != nullptr) table_[i].count = 0;
  return CalcAllocTable(0);
}

// Reverses the bytes of each element, 12 34 56 78 becoming 78 56 34 12. Doing it twice restores
// the run, so reading and writing share it; other widths stay untouched.
void CYRIPTagData::SwapRun(std::uint8_t* image, const AllocTableEntry& e) const {
  const std::uint32_t w = e.elementSize;
  if (w != 2 && w != 4 && w != 8) return;
  for (std::uint32_t k = 0; k < e.count; ++k) std::reverse(image + e.offset + k * w, image + e.offset + (k + 1) * w);
}

// Settles the counts for an image that is already in the buffer. The order within the loop
// matters: the count fixes the extent of the run, the swap needs that extent, and postRead sees
// swapped values.
int CYRIPTagData::SetAllocTable(int start) {
  for (int i = std::max(start, 0); i < tableCount_; ++i) {
    AllocTableEntry& e = table_[i];
    if (e.countCallback != nullptr) {
      const std::uint64_t c = e.countCallback(this, i);
      if (c > kU32Max) return 0;
      e.count = static_cast<std::uint32_t>(c);
      if (!CalcAllocTable(i)) return 0;
    }
    if (byteOrder_ != 0) SwapRun(buffer_, e);
    if (e.postRead != nullptr) e.postRead(this);
  }
  return 1;
}

// The callback turns n into the new count; a run with a fixed count is left alone and reports
// success. Counts of later runs are not computed again.
int CYRIPTagData::SetAllocTableCount(int i, int n) {
  if (i < 0 || i >= tableCount_) return 0;
  AllocTableEntry& e = table_[i];
  if (e.countCallback == nullptr) return 1;
  const std::uint32_t oldCount = e.count;
  const std::uint32_t oldEnd = GetAllocTableEod(i);
  const std::uint64_t c = e.countCallback(this, n);
  if (c > kU32Max) return 0;
  e.count = static_cast<std::uint32_t>(c);
  // Tested before GetAllocTableEod is called again, because that works in 32 bits.
  if (std::uint64_t{e.offset} + std::uint64_t{e.elementSize} * e.count > kU32Max) {
    e.count = oldCount;
    return 0;
  }
  const std::uint32_t newEnd = GetAllocTableEod(i);
  if (newEnd == oldEnd) return 1;
  if (!CalcAllocTable(i)) {
    e.count = oldCount;  // the record stays as it was
    // Puts back the offsets and size_, which have already changed if it was the buffer growth that
    // failed.
    CalcAllocTable(i);
    return 0;
  }
  // Counting from the farther end keeps both ranges inside the buffer. If a run end goes from 14
  // to 10 with capacity 24, the 10 bytes at 14 move to 10.
  const std::uint32_t from = std::max(oldEnd, newEnd);
  if (from < capacity_) std::memmove(buffer_ + newEnd, buffer_ + oldEnd, capacity_ - from);
  return 1;
}

int CYRIPTagData::ReadTagData(const std::uint8_t* src, std::uint32_t n, std::size_t srcSize) {
  if (src == nullptr) return 0;
  if (n == 0) {
    limit_ = srcSize;
    int ok = InitAllocTable(0);
    for (int i = 0; ok && i < tableCount_; ++i) {
      AllocTableEntry& e = table_[i];
      if (e.countCallback != nullptr) {
        // The callback gets 0 as its argument here, but the run index in the whole-image read.
        const std::uint64_t c = e.countCallback(this, 0);
        if (c > kU32Max) {
          ok = 0;
          break;
        }
        e.count = static_cast<std::uint32_t>(c);
        if (!CalcAllocTable(i)) {
          ok = 0;
          break;
        }
      }
      // CalcAllocTable has kept the whole record inside srcSize.
      const std::uint32_t bytes = e.elementSize * e.count;
      if (bytes) std::memcpy(buffer_ + e.offset, src + e.offset, bytes);
      if (byteOrder_ != 0) SwapRun(buffer_, e);
      if (e.postRead != nullptr) e.postRead(this);
    }
    // Restored on failure too, which is why the loop breaks instead of returning; later resizes
    // must not be bound by this source.
    limit_ = kMaxRecordBytes;
    if (!ok) return 0;
    // CalcAllocTable returns early for an empty table, so this is what sets size_ to 0 in that
    // case.
    size_ = static_cast<std::uint32_t>(ComputedLength());
    return 1;
  }
  if (n > srcSize || !ResizeTagBuffer(n)) return 0;
  std::memcpy(buffer_, src, n);
  if (!SetAllocTable(0)) return 0;
  // CalcAllocTable may have set size_ to the length of the runs; the record keeps the n bytes it
  // was given.
  return ResizeTagBuffer(n);
}

// The byte order is converted in dst after copying, so the record's own buffer stays readable by
// Element.
int CYRIPTagData::WriteTagData(std::uint8_t* dst, std::size_t dstSize) const {
  if (dst == nullptr || dstSize < size_) return 0;
  if (size_ != 0) std::memcpy(dst, buffer_, size_);
  return ConvertByteOrder(dst, 0);
}

int CYRIPTagData::ConvertByteOrder(std::uint8_t* image, int start) const {
  if (image == nullptr) return 0;
  if (byteOrder_ == 0) return 1;
  // A run ending behind size_ is skipped, since the image holds size_ bytes.
  for (int i = std::max(start, 0); i < tableCount_; ++i)
    if (GetAllocTableEod(i) <= size_) SwapRun(image, table_[i]);
  return 1;
}

// Copies up to the capacities, not just the used parts, then corrects size_ and tableCount_, which
// the two resizes have set to those capacities. Running out of memory empties this record.
int CYRIPTagData::CopyCommon(const CYRIPTagData& src) {
  if (&src == this) return 1;
  if (!ResizeTagBuffer(src.capacity_)) {
    _Destroy();
    return 0;
  }
  if (src.capacity_ != 0) std::memcpy(buffer_, src.buffer_, src.capacity_);
  size_ = src.size_;
  if (!ResizeAllocTable(src.tableCapacity_)) {
    _Destroy();
    return 0;
  }
  if (src.tableCapacity_ > 0)
    std::memcpy(static_cast<void*>(table_), src.table_, sizeof(AllocTableEntry) * src.tableCapacity_);
  tableCount_ = src.tableCount_;
  byteOrder_ = src.byteOrder_;
  return 1;
}

std::uint8_t* CYRIPTagData::RunData(int run) const {
  if (run < 0 || run >= tableCount_) return nullptr;
  const AllocTableEntry& e = table_[run];
  return GetDataBuffer(e.offset, e.elementSize * e.count);
}

std::uint32_t CYRIPTagData::Element(int run, std::uint32_t index) const {
  if (run < 0 || run >= tableCount_) return 0;
  const AllocTableEntry& e = table_[run];
  if (index >= e.count || (e.elementSize != 1 && e.elementSize != 2 && e.elementSize != 4)) return 0;
  const std::uint8_t* p = GetDataBuffer(e.elementSize, index, e.offset, e.elementSize);
  if (p == nullptr) return 0;
  std::uint32_t v = 0;
  // Built by shifts, so the host's byte order plays no part: bytes 34 12 give 0x1234.
  for (std::uint32_t k = 0; k < e.elementSize; ++k) v |= std::uint32_t{p[k]} << (8 * k);
  return v;
}

// High bytes that do not fit the width are dropped: 0x12345 in a 2-byte run stores 45 23. Counts
// that depend on the field are not computed again.
bool CYRIPTagData::SetElement(int run, std::uint32_t index, std::uint32_t value) {
  if (run < 0 || run >= tableCount_) return false;
  const AllocTableEntry& e = table_[run];
  if (index >= e.count || (e.elementSize != 1 && e.elementSize != 2 && e.elementSize != 4)) return false;
  std::uint8_t* p = GetDataBuffer(e.elementSize, index, e.offset, e.elementSize);
  if (p == nullptr) return false;
  for (std::uint32_t k = 0; k < e.elementSize; ++k) p[k] = static_cast<std::uint8_t>(value >> (8 * k));
  return true;
}
