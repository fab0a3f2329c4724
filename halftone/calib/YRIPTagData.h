// One record of a LUT resource held as its exact file image, described by an
// ordered table of element runs. A run's count is fixed or computed by a
// callback from fields that lie before it, so a record can be read from
// memory without knowing its length, and one run can grow or shrink in place
// while the runs behind it move.
//
// No operation throws; results are 1 for success and 0 for failure.
#pragma once
#include <cstddef>
#include <cstdint>

class CYRIPTagData {
 public:
  // Counts are computed in 64 bits; a count above 32 bits, or a record that
  // would outgrow the bytes it is read from, is refused instead of wrapping.
  using CountCallback = std::uint64_t (*)(const CYRIPTagData* record, int arg);
  using PostReadCallback = int (*)(CYRIPTagData* record);

  struct AllocTableEntry {
    std::uint32_t offset;
    std::uint32_t elementSize;
    std::uint32_t count;
    CountCallback countCallback;
    PostReadCallback postRead;
  };

  // No record of the system comes near this; it keeps a corrupt count from
  // asking for gigabytes.
  static constexpr std::uint64_t kMaxRecordBytes = 0x40000000;

  CYRIPTagData();
  virtual ~CYRIPTagData();
  CYRIPTagData(const CYRIPTagData&) = delete;
  CYRIPTagData& operator=(const CYRIPTagData& other);

  virtual void _Destroy();
  virtual int CompareTagData(const CYRIPTagData& other) const;
  virtual std::uint32_t GetSize() const { return size_; }
  virtual int ResizeTagBuffer(std::uint32_t n);
  virtual int DietBuffer();
  virtual void FillBufferZero();
  // Pointer to `bytes` bytes at offset; null unless all of them lie inside
  // the buffer (bytes 0 allows the position just behind the buffer).
  virtual std::uint8_t* GetDataBuffer(std::uint32_t offset, std::uint32_t bytes = 0) const;
  // Element `index` of an array of `stride`-byte items starting at offset.
  virtual std::uint8_t* GetDataBuffer(std::uint32_t stride, std::uint32_t index,
                                      std::uint32_t offset, std::uint32_t bytes) const;
  // n == 0: streaming read, the length follows from the record's own fields;
  // n > 0: whole-image read of n bytes. Either way nothing is read at or past
  // src + srcSize.
  virtual int ReadTagData(const std::uint8_t* src, std::uint32_t n, std::size_t srcSize);
  // Writes GetSize() bytes; 0 when dst is null or smaller.
  virtual int WriteTagData(std::uint8_t* dst, std::size_t dstSize) const;
  virtual std::uint32_t GetAllocTableSize(int index) const;
  virtual std::uint32_t GetAllocTableCount(int index) const;
  virtual std::uint32_t GetAllocTableOffset(int index) const;
  virtual std::uint32_t GetAllocTableEod(int index) const;
  virtual int SetAllocTable(int index, std::uint32_t elementSize, std::uint32_t count,
                            CountCallback countCallback, PostReadCallback postRead);
  virtual int SetAllocTableCount(int index, int n);
  virtual int ResizeAllocTable(int n);
  virtual int CalcAllocTable(int start);
  virtual int InitAllocTable(int start);
  virtual int SetAllocTable(int start);
  virtual int ConvertByteOrder(std::uint8_t* image, int start) const;
  int CopyCommon(const CYRIPTagData& source);

  int GetAllocTableEntries() const { return tableCount_; }
  std::uint32_t Capacity() const { return capacity_; }
  // Element `index` of run `run` as an unsigned little-endian value (widths
  // 1, 2 and 4); 0 when it does not exist.
  std::uint32_t Element(int run, std::uint32_t index = 0) const;
  // Writes element `index` of run `run`; false when it does not exist.
  bool SetElement(int run, std::uint32_t index, std::uint32_t value);
  // First byte of run `run` with all of its elements inside the buffer.
  std::uint8_t* RunData(int run) const;

 protected:
  void SetByteOrderFlag(std::uint32_t flag) { byteOrder_ = flag; }

 private:
  std::uint64_t ComputedLength() const;
  void SwapRun(std::uint8_t* image, const AllocTableEntry& e) const;

  std::uint32_t capacity_ = 0;
  std::uint32_t size_ = 0;
  std::uint8_t* buffer_ = nullptr;
  int tableCapacity_ = 0;
  int tableCount_ = 0;
  AllocTableEntry* table_ = nullptr;
  std::uint32_t byteOrder_ = 0;
  // While a record is streamed in: the bytes the source holds from its start.
  std::uint64_t limit_ = kMaxRecordBytes;
};
