/*
 * Supplies memory blocks, byte streams and grid lookups to the rest of the module. Both allocation
 * families draw on ecMem_Alloc and give back through ecMem_Free, which share a live count; a
 * failure countdown and a fill byte steer the allocations. Opening a source picks the memory or
 * file back end and stores its functions in the stream, so callers work through those pointers and
 * end with close. Interpolation has a floating-point form that reads a table directly and integer
 * forms, of which the four-input ones need a context filled by PVKCM_HSIPrepare first.
 */
#include "cmm/platform/CmPlatform.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- allocator

namespace {
std::atomic<int32_t> g_failCountdown{0};
std::atomic<int64_t> g_live{0};
std::atomic<int32_t> g_fill{-1};
}  // namespace

void ecMem_FailAllocationAt(int32_t n) { g_failCountdown.store(n); }
void ecMem_FillUnclearedBlocks(int32_t byte) { g_fill.store(byte >= 0 && byte <= 255 ? byte : -1); }
int64_t ecMem_LiveBlocks() { return g_live.load(); }

void* ecMem_Alloc(uint32_t size, int32_t zero) {
  if (size == 0) return nullptr;
  int32_t left = g_failCountdown.load();
  // Takes one step off the countdown atomically, so that of several threads only one sees the
  // value 1. A failed exchange reloads left. Set to 3, successive calls see 3, 2 and 1: the third
  // fails and the counter rests at 0.
  while (left > 0 && !g_failCountdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) return nullptr;
  void* p = zero == 1 ? std::calloc(1, size) : std::malloc(size);
  if (p == nullptr) return nullptr;
  ++g_live;
  const int32_t fill = g_fill.load();
  if (zero != 1 && fill >= 0) std::memset(p, fill, size);
  return p;
}

void* ecMem_Lock(void* handle) { return handle; }
int32_t ecMem_Unlock(void*) { return 0; }

int32_t ecMem_Free(void* handle) {
  if (handle != nullptr) {
    --g_live;
    std::free(handle);
  }
  return 0;
}

int32_t ecMem_Copy(void* destination, const void* source, uint32_t n) {
  // memmove allows overlapping ranges, and the test on n lets an empty copy pass null pointers.
  if (n > 0) std::memmove(destination, source, n);
  return 0;
}

int32_t ecMem_Clear(void* address, uint32_t n) {
  if (n > 0) std::memset(address, 0, n);
  return 0;
}

// ---------------------------------------------------------------- memory

void* PVKCM_Heap_Alloc(uint32_t count, uint32_t size) {
  // Eight extra bytes in front of the caller's block hold the handle. The sum is formed in 64 bits
  // because ecMem_Alloc takes only 32. A count of 0 still yields a non-null pointer that must be
  // freed.
  const uint64_t bytes = uint64_t{count} * size + sizeof(uint64_t);
  if (bytes > 0xFFFFFFFFull) return nullptr;
  void* handle = ecMem_Alloc(static_cast<uint32_t>(bytes), 0);
  if (handle == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(ecMem_Lock(handle));
  const uint64_t word = reinterpret_cast<uintptr_t>(handle);
  std::memcpy(block, &word, sizeof word);
  return block + sizeof(uint64_t);
}

void PVKCM_Heap_Free(void* pointer) {
  if (pointer == nullptr) return;
  uint64_t word;
  // Steps back over the prefix to recover the handle, so only an unshifted pointer from
  // PVKCM_Heap_Alloc may come here.
  std::memcpy(&word, static_cast<unsigned char*>(pointer) - sizeof word, sizeof word);
  void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
  ecMem_Unlock(handle);
  ecMem_Free(handle);
}

uint64_t PVKCM_Mem_Alloc(uint32_t count, uint32_t size) {
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes == 0 || bytes > 0xFFFFFFFFull) return 0;
  return reinterpret_cast<uintptr_t>(ecMem_Alloc(static_cast<uint32_t>(bytes), 0));
}

void* PVKCM_Mem_Lock(uint64_t handle) { return ecMem_Lock(reinterpret_cast<void*>(static_cast<uintptr_t>(handle))); }
int32_t PVKCM_Mem_Unlock(uint64_t handle) {
  return ecMem_Unlock(reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
}
int32_t PVKCM_Mem_Free(uint64_t handle) { return ecMem_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(handle))); }

void* PVKCM_MemCopy(void* destination, const void* source, uint32_t n) {
  ecMem_Copy(destination, source, n);
  return destination;
}

void* PVKCM_MemSet(void* destination, uint32_t value, uint32_t n) {
  if (n > 0) std::memset(destination, static_cast<int>(value & 0xFF), n);
  return destination;
}

void* PVKCM_MemClear(void* destination, uint32_t n) {
  ecMem_Clear(destination, n);
  return destination;
}

// ---------------------------------------------------------------- streams

namespace {

// State of a memory stream. The data block is borrowed: MemClose does not free it, and it must
// outlive the stream.
struct MemoryState {
  unsigned char* data;
  uint32_t size;
  uint32_t position;
  uint32_t readable;
  uint32_t writable;
};

MemoryState* Mem(PVKCM_Stream* s) { return static_cast<MemoryState*>(s->state); }

int32_t MemClose(PVKCM_Stream* s) {
  PVKCM_Heap_Free(s->state);
  PVKCM_Heap_Free(s);
  return 0;
}

int32_t MemRead(PVKCM_Stream* s, void* buffer, int32_t count) {
  MemoryState* m = Mem(s);
  // Testing position against size first keeps the subtraction below from wrapping after a seek
  // past the end.
  if (count <= 0 || m->position >= m->size || buffer == nullptr) return 0;
  const uint32_t n = static_cast<uint32_t>(count) < m->size - m->position ? static_cast<uint32_t>(count)
                                                                            : m->size - m->position;
  std::memcpy(buffer, m->data + m->position, n);
  m->position += n;
  return static_cast<int32_t>(n);
}

int32_t MemWrite(PVKCM_Stream* s, const void* buffer, int32_t count) {
  MemoryState* m = Mem(s);
  // A write never grows the block: 10 bytes at position 95 of 100 store 5 and return 5.
  if (m->writable == 0 || count <= 0 || m->position >= m->size || buffer == nullptr) return 0;
  const uint32_t n = static_cast<uint32_t>(count) < m->size - m->position ? static_cast<uint32_t>(count)
                                                                            : m->size - m->position;
  std::memcpy(m->data + m->position, buffer, n);
  m->position += n;
  return static_cast<int32_t>(n);
}

int32_t MemSeek(PVKCM_Stream* s, int32_t offset, uint32_t whence) {
  MemoryState* m = Mem(s);
  int64_t target;
  switch (whence) {
    case PVKCM_SEEK_START:
      if (offset < 0) return -1;
      target = offset;
      break;
    case PVKCM_SEEK_END:
      target = int64_t{m->size} + offset;
      break;
    case PVKCM_SEEK_CURRENT:
      target = int64_t{m->position} + offset;
      break;
    default:
      return -1;
  }
  // A target past the end is accepted if it fits 32 bits; reads and writes there return 0.
  if (target < 0 || target > 0xFFFFFFFFll) return -1;
  m->position = static_cast<uint32_t>(target);
  return 0;
}

FILE* File(PVKCM_Stream* s) { return static_cast<FILE*>(s->state); }

int32_t FileClose(PVKCM_Stream* s) {
  std::fclose(File(s));
  PVKCM_Heap_Free(s);
  return 0;
}

int32_t FileRead(PVKCM_Stream* s, void* buffer, int32_t count) {
  if (count <= 0 || buffer == nullptr) return 0;
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), File(s)));
}

int32_t FileWrite(PVKCM_Stream* s, const void* buffer, int32_t count) {
  if (count <= 0 || buffer == nullptr) return 0;
  return static_cast<int32_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), File(s)));
}

int32_t FileSeek(PVKCM_Stream* s, int32_t offset, uint32_t whence) {
  // Indexed by the PVKCM_SEEK values, which put the end before the current position, so the order
  // here must follow that enum.
  static const int kOrigin[3] = {SEEK_SET, SEEK_END, SEEK_CUR};
  if (whence > 2) return -1;
  return std::fseek(File(s), offset, kOrigin[whence]) == 0 ? 0 : -1;
}

}  // namespace

PVKCM_Stream* PVKCM_fileio_open(const PVK_CMMIO* source, uint32_t readable, uint32_t writable) {
  if (source == nullptr || (readable == 0 && writable == 0)) return nullptr;
  if (source->type == 0 || source->type == 2) {
    if (source->data == nullptr || source->size < 0) return nullptr;
    auto* state = static_cast<MemoryState*>(PVKCM_Heap_Alloc(1, sizeof(MemoryState)));
    auto* stream = static_cast<PVKCM_Stream*>(PVKCM_Heap_Alloc(1, sizeof(PVKCM_Stream)));
    // PVKCM_Heap_Free accepts null, so one branch releases whichever of the two allocations
    // succeeded.
    if (state == nullptr || stream == nullptr) {
      PVKCM_Heap_Free(state);
      PVKCM_Heap_Free(stream);
      return nullptr;
    }
    *state = MemoryState{static_cast<unsigned char*>(source->data), static_cast<uint32_t>(source->size), 0,
                         readable, writable};
    *stream = PVKCM_Stream{state, nullptr, &MemClose, &MemRead, &MemWrite, &MemSeek, {nullptr, nullptr, nullptr}};
    return stream;
  }
  if (source->type != 1 || source->data == nullptr) return nullptr;
  // Reading and writing together need an existing file and keep its contents; write-only creates
  // the file or empties it.
  const char* mode = readable != 0 ? (writable != 0 ? "rb+" : "rb") : "wb";
  FILE* f = std::fopen(static_cast<const char*>(source->data), mode);
  if (f == nullptr) return nullptr;
  auto* stream = static_cast<PVKCM_Stream*>(PVKCM_Heap_Alloc(1, sizeof(PVKCM_Stream)));
  if (stream == nullptr) {
    std::fclose(f);
    return nullptr;
  }
  *stream = PVKCM_Stream{f, nullptr, &FileClose, &FileRead, &FileWrite, &FileSeek, {nullptr, nullptr, nullptr}};
  return stream;
}

// ---------------------------------------------------------------- maths

double PVKCM_Pow(double x, double y) { return std::pow(x, y); }
// Negating the lowest int32_t would overflow, so the work is done unsigned; that one value comes
// back unchanged, still negative.
int32_t PVKCM_Abs(int32_t x) { return x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x; }
double PVKCM_fabs(double x) { return std::fabs(x); }
double PVKCM_Sqrt(double x) { return std::sqrt(x); }
double PVKCM_Floor(double x) { return std::floor(x); }

// ---------------------------------------------------------------- interpolation

namespace {

double Sample(const PVKCM_InterpTable& t, uint64_t index, bool* known) {
  *known = true;
  switch (t.type) {
    case 0: return static_cast<const uint8_t*>(t.table)[index];
    case 1: return static_cast<const uint16_t*>(t.table)[index];
    case 2: return static_cast<const int32_t*>(t.table)[index];
    default: *known = false; return 0;
  }
}

// Multilinear interpolation between the 2^In corners of the grid cell around the input, with 0 to
// 1 as the scale of inputs and results. With fewer than two grid points, no table or an unknown
// sample type, out keeps its previous values.
template <int In, int Out>
void Interpolate(const PVKCM_InterpTable& t, const double* in, double* out) {
  const uint64_t g = t.gridPoints;
  if (g < 2 || t.table == nullptr) return;
  uint64_t stride[In];
  uint64_t s = Out;
  // The last input varies fastest and the Out samples of a point lie together: with 17 points,
  // three inputs and three outputs the strides are 867, 51 and 3.
  for (int c = In - 1; c >= 0; --c) {
    stride[c] = s;
    s *= g;
  }
  double w0[In], w1[In];
  uint64_t base = 0;
  for (int c = 0; c < In; ++c) {
    const double x = in[c] * static_cast<double>(g - 1);
    int64_t i = static_cast<int64_t>(x);
    double f = x - static_cast<double>(i);
    // The last grid point has no upper neighbour, so it is taken as the top end of the last cell.
    // With 17 points an input of 1 gives i = 16, which becomes i = 15 with f = 1.
    if (i > static_cast<int64_t>(g) - 2) {
      i = static_cast<int64_t>(g) - 2;
      f = 1.0;
    } else if (f > 1.0) {
      f = 1.0;
    }
    // Inputs below 0 are held at the first cell.
    if (i < 0) {
      i = 0;
      f = 0.0;
    }
    w1[c] = f;
    w0[c] = 1.0 - f;
    base += static_cast<uint64_t>(i) * stride[c];
  }
  const double scale = static_cast<double>((uint64_t{1} << t.bits) - 1);
  double sum[Out] = {};
  // Bit c of k picks the lower or upper grid point along input c, and the corner's weight is the
  // product of the chosen fractions.
  for (int k = 0; k < (1 << In); ++k) {
    double w = (k & 1) ? w1[0] : w0[0];
    uint64_t offset = (k & 1) ? stride[0] : 0;
    for (int c = 1; c < In; ++c) {
      const bool up = (k >> c) & 1;
      w *= up ? w1[c] : w0[c];
      offset += up ? stride[c] : 0;
    }
    for (int o = 0; o < Out; ++o) {
      bool known = false;
      const double v = Sample(t, base + offset + static_cast<uint64_t>(o), &known);
      if (!known) return;
      sum[o] += w * (v / scale);
    }
  }
  for (int o = 0; o < Out; ++o) out[o] = sum[o];
}

void Strides(uint32_t kind, uint32_t g, uint32_t* stride, int* inputs) {
  switch (kind) {
    case 0: stride[0] = 3 * g * g; stride[1] = 3 * g; stride[2] = 3; *inputs = 3; break;
    case 1: stride[0] = 4 * g * g * g; stride[1] = 4 * g * g; stride[2] = 4 * g; stride[3] = 4; *inputs = 4; break;
    case 2: stride[0] = 3 * g * g * g; stride[1] = 3 * g * g; stride[2] = 3 * g; stride[3] = 3; *inputs = 4; break;
    case 3: stride[0] = 4 * g * g; stride[1] = 4 * g; stride[2] = 4; *inputs = 3; break;
    default: *inputs = 0; break;
  }
}

// Integer four-input interpolation in which a weight of 32768 stands for 1. Entries are read as
// 32-bit words whatever the table's type says, and the context must have been prepared for the
// same number of outputs.
template <int Out>
void Hsi4(const PVKCM_HSIContext* ctx, const uint32_t* in, uint32_t* out) {
  const uint32_t g = ctx->table.gridPoints;
  const auto* entries = static_cast<const uint32_t*>(ctx->table.table);
  if (g < 2 || entries == nullptr) return;
  uint32_t w[4][2];
  uint32_t base = 0;
  for (int c = 0; c < 4; ++c) {
    // The bits from 16 up are the cell, the 15 below them the fraction. With 17 points, 65535
    // gives cell 15 and fraction 32760, just short of the last point; 65536 gives cell 16, moved
    // back to 15 with the full 32768.
    const uint32_t p = in[c] * (g - 1);
    int32_t i = static_cast<int32_t>(p >> 16);
    uint32_t f = (p >> 1) & 0x7FFF;
    if (i > static_cast<int32_t>(g) - 2) {
      i = static_cast<int32_t>(g) - 2;
      f = 32768;
    }
    w[c][1] = f;
    w[c][0] = 32768 - f;
    base += static_cast<uint32_t>(i) * ctx->stride[c];
  }
  uint32_t pair01[2][2], pair23[2][2];
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      pair01[a][b] = (w[0][a] * w[1][b]) >> 15;
      pair23[a][b] = (w[2][a] * w[3][b]) >> 15;
    }
  }
  uint32_t sum[Out] = {};
  for (int k = 0; k < 16; ++k) {
    // Bit c of k must select the same corner here as in PVKCM_HSIPrepare, which built corner[k].
    // The truncated weights total at most 32768, so 16-bit entries cannot overflow the 32-bit sum.
    const uint32_t weight = (pair23[(k >> 2) & 1][(k >> 3) & 1] * pair01[k & 1][(k >> 1) & 1]) >> 15;
    const uint32_t index = base + ctx->corner[k];
    for (int o = 0; o < Out; ++o) sum[o] += weight * entries[index + static_cast<uint32_t>(o)];
  }
  for (int o = 0; o < Out; ++o) out[o] = (sum[o] + 16384) >> 15;
}

}  // namespace

void PVKCM_Interpolate(uint32_t kind, const PVKCM_InterpTable* table, const double* in, double* out) {
  if (table == nullptr || in == nullptr || out == nullptr) return;
  switch (kind) {
    case 0: Interpolate<3, 3>(*table, in, out); break;
    case 1: Interpolate<4, 4>(*table, in, out); break;
    case 2: Interpolate<4, 3>(*table, in, out); break;
    case 3: Interpolate<3, 4>(*table, in, out); break;
    default: break;
  }
}

// Copies the table's description but not its samples, which must stay in place while the context
// is used. Kind 2 fits the three-output function, kind 1 the four-output one.
void PVKCM_HSIPrepare(uint32_t kind, const PVKCM_InterpTable* table, PVKCM_HSIContext* context) {
  if (table == nullptr || context == nullptr) return;
  *context = PVKCM_HSIContext{};
  context->table = *table;
  int inputs = 0;
  Strides(kind, table->gridPoints, context->stride, &inputs);
  // Adds up each corner's strides once, ahead of the lookups. For kind 2 with 17 points the
  // strides are 14739, 867, 51 and 3, so corner[5], with bits 0 and 2 set, is 14790.
  for (int k = 0; k < (1 << inputs); ++k) {
    uint32_t offset = 0;
    for (int c = 0; c < inputs; ++c) {
      if ((k >> c) & 1) offset += context->stride[c];
    }
    context->corner[k] = offset;
  }
}

void PVKCM_HSI_4chU16To3chU16(const PVKCM_HSIContext* context, const uint32_t* in, uint32_t* out) {
  if (context != nullptr && in != nullptr && out != nullptr) Hsi4<3>(context, in, out);
}

void PVKCM_HSI_4chU16To4chU16(const PVKCM_HSIContext* context, const uint32_t* in, uint32_t* out) {
  if (context != nullptr && in != nullptr && out != nullptr) Hsi4<4>(context, in, out);
}

void PVKCM_HSI_1chU15To1chU15(const PVKCM_Curve* curve, int32_t n, const uint32_t* in, uint32_t* out) {
  if (curve == nullptr || curve->entries == nullptr || curve->count < 2 || in == nullptr || out == nullptr) return;
  const uint64_t last = static_cast<uint64_t>(curve->count) - 2;
  for (int32_t k = 0; k < n; ++k) {
    // On input 32768 stands for 1. With two entries, 16384 gives cell 0 and weight 8192 of 16384,
    // the midpoint; 32768 gives cell 1, moved back to cell 0 with full weight, which returns the
    // last entry exactly.
    const uint64_t p = static_cast<uint64_t>(curve->count - 1) * in[k];
    uint64_t i = p >> 15;
    uint64_t f = (p >> 1) & 0x3FFF;
    if (i > last) {
      i = last;
      f = 16384;
    }
    out[k] = static_cast<uint32_t>((f * curve->entries[i + 1] + (16384 - f) * curve->entries[i]) >> 14);
  }
}
