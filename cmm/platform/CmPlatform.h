// The colour-management module's platform layer: memory (plain heap blocks
// and handle blocks), byte streams over a memory block or a file, a few
// maths wrappers and the two grid interpolations other layers share. Every
// allocation of the module goes through the allocator primitives here, which
// tests can make fail at the n-th call.
#pragma once
#include <cstdint>

// Where a profile comes from.
struct PVK_CMMIO {
  uint32_t type;  // 0 memory block, 1 file path (2: memory as well)
  void* data;     // first byte of the block, or a NUL-terminated path
  int32_t size;   // bytes of the block (memory only)
  uint64_t reserved;
};

// ---- allocator primitives (a handle is the block's address)
void* ecMem_Alloc(uint32_t size, int32_t zero);
void* ecMem_Lock(void* handle);
int32_t ecMem_Unlock(void* handle);
int32_t ecMem_Free(void* handle);
int32_t ecMem_Copy(void* destination, const void* source, uint32_t n);
int32_t ecMem_Clear(void* address, uint32_t n);
// Test seam: the n-th allocation from now fails (1: the next one); 0 none.
void ecMem_FailAllocationAt(int32_t n);
// Blocks allocated and not yet freed (for leak checks in suites).
int64_t ecMem_LiveBlocks();
// Test seam: blocks asked for without zero-fill come filled with `byte`
// (0..255), so that a read of bytes nobody wrote shows; -1 leaves them as
// the system allocator gives them.
void ecMem_FillUnclearedBlocks(int32_t byte);

// ---- memory
void* PVKCM_Heap_Alloc(uint32_t count, uint32_t size);
void PVKCM_Heap_Free(void* pointer);
uint64_t PVKCM_Mem_Alloc(uint32_t count, uint32_t size);
void* PVKCM_Mem_Lock(uint64_t handle);
int32_t PVKCM_Mem_Unlock(uint64_t handle);
int32_t PVKCM_Mem_Free(uint64_t handle);
void* PVKCM_MemCopy(void* destination, const void* source, uint32_t n);
void* PVKCM_MemSet(void* destination, uint32_t value, uint32_t n);
void* PVKCM_MemClear(void* destination, uint32_t n);

// `count` cleared elements of T from the module heap, or null.
template <typename T>
T* PVKCM_HeapZeroed(uint32_t count) {
  auto* p = static_cast<T*>(PVKCM_Heap_Alloc(count, sizeof(T)));
  if (p != nullptr) PVKCM_MemClear(p, count * static_cast<uint32_t>(sizeof(T)));
  return p;
}

// ---- streams
struct PVKCM_Stream {
  void* state;
  void* unused;
  int32_t (*close)(PVKCM_Stream* stream);
  int32_t (*read)(PVKCM_Stream* stream, void* buffer, int32_t count);
  int32_t (*write)(PVKCM_Stream* stream, const void* buffer, int32_t count);
  int32_t (*seek)(PVKCM_Stream* stream, int32_t offset, uint32_t whence);
  void* reserved[3];
};
// Seek origins of both back ends.
enum : uint32_t { PVKCM_SEEK_START = 0, PVKCM_SEEK_END = 1, PVKCM_SEEK_CURRENT = 2 };

PVKCM_Stream* PVKCM_fileio_open(const PVK_CMMIO* source, uint32_t readable, uint32_t writable);

// ---- maths
double PVKCM_Pow(double x, double y);
int32_t PVKCM_Abs(int32_t x);
double PVKCM_fabs(double x);
double PVKCM_Sqrt(double x);
double PVKCM_Floor(double x);
inline double cm_max(double a, double b) { return a > b ? a : b; }
inline double cm_min(double a, double b) { return a < b ? a : b; }

// ---- grid interpolation
struct PVKCM_InterpTable {
  uint32_t type;        // 0 u8, 1 u16, 2 signed 32-bit samples
  uint32_t gridPoints;  // per input channel, at least 2
  uint32_t bits;        // samples range 0 .. 2^bits - 1
  const void* table;
};
// Kinds: 0 3->3, 1 4->4, 2 4->3, 3 3->4.
void PVKCM_Interpolate(uint32_t kind, const PVKCM_InterpTable* table, const double* in, double* out);

struct PVKCM_HSIContext {
  PVKCM_InterpTable table;
  uint32_t corner[16];
  uint32_t stride[4];
};
void PVKCM_HSIPrepare(uint32_t kind, const PVKCM_InterpTable* table, PVKCM_HSIContext* context);
void PVKCM_HSI_4chU16To3chU16(const PVKCM_HSIContext* context, const uint32_t* in, uint32_t* out);
void PVKCM_HSI_4chU16To4chU16(const PVKCM_HSIContext* context, const uint32_t* in, uint32_t* out);

struct PVKCM_Curve {
  int32_t count;
  const uint32_t* entries;
};
void PVKCM_HSI_1chU15To1chU15(const PVKCM_Curve* curve, int32_t n, const uint32_t* in, uint32_t* out);
