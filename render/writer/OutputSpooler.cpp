/*
 * Moves command bytes from the print-data writers to the host callback, either directly or through
 * a memory ring drained by a second thread. COutputSpooler::Start swaps the command callback and
 * its context for the ring's entry points and End puts the host's back, so SendRASTELData reads
 * the same in both cases. In the ring a record is a 4-byte length followed by its bytes, wrapping
 * at the capacity. Writer and thread copy and send without the lock, and m_used, changed under
 * m_mutex, hands bytes one way and room the other. A refusal by the host sets m_healthy to 0,
 * which the next waiting call reports and resets.
 */
#include "render/writer/OutputSpooler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render/params/IPrtInfoSet.h"

namespace {

constexpr PARAM_ID kIdRasterStarted = 2323;  // set when raster output begins a page

// Holds the mutex to the end of the enclosing block, so the early returns inside the wait loops
// release it too.
struct Lock {
  explicit Lock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~Lock() { pthread_mutex_unlock(m_); }
  pthread_mutex_t* m_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Ring.

COutputBuffer::COutputBuffer() {
  pthread_mutex_init(&m_mutex, nullptr);
  pthread_cond_init(&m_filled, nullptr);
  pthread_cond_init(&m_drained, nullptr);
}

// The thread has to be joined before its ring, mutex and condition variables go away.
COutputBuffer::~COutputBuffer() {
  EndThread();
  ReleaseMemory();
  pthread_cond_destroy(&m_drained);
  pthread_cond_destroy(&m_filled);
  pthread_mutex_destroy(&m_mutex);
}

// The thread reads these fields without the lock, so they have to be set before BeginThread.
void COutputBuffer::SetHost(int spool_type, void* command, void* command_phase, void* ctx) {
  m_spoolType = spool_type;
  m_command = reinterpret_cast<SpoolCommandFn>(command);
  m_commandPhase = reinterpret_cast<SpoolPhaseFn>(command_phase);
  m_ctx = ctx;
}

// A custom allocate needs its matching release, because a block without one goes to operator
// delete. Clearing the pointer makes a second call harmless, and a capacity of 0 tells Start that
// there is no ring.
void COutputBuffer::ReleaseMemory() {
  if (m_ring != nullptr) {
    if (m_memory.release != nullptr)
      m_memory.release(m_ring);
    else
      ::operator delete(m_ring, std::nothrow);
  }
  m_ring = nullptr;
  m_capacity = m_write = m_read = m_used = 0;
}

// A null pointer or a size of 0 leaves things as they are and succeeds. Otherwise the old ring is
// freed first, so its thread must have ended. If 130 units fail, 80 and then 30 are tried; 30 is
// below 51, so the search ends there with an error.
int COutputBuffer::AllocateMemory(int* size_in_mb) {
  if (size_in_mb == nullptr || *size_in_mb == 0) return ZRHR_OK;
  ReleaseMemory();
  int s = std::min(*size_in_mb, kMaxSizeMB);
  if (s < 0) {
    *size_in_mb = 0;
    return ZRHR_ERR_MEMORY;
  }
  const uint32_t unit = m_memory.unit > 0 ? m_memory.unit : 1;
  while (true) {
    // Computed in 64 bits: a product beyond the 32-bit capacity counts as a failed attempt and the
    // next smaller size is tried.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(s)} * unit;
    void* block = nullptr;
    if (bytes <= 0xFFFFFFFFu)
      block = m_memory.allocate != nullptr ? m_memory.allocate(bytes) : ::operator new(bytes, std::nothrow);
    if (block != nullptr) {
      m_ring = static_cast<uint8_t*>(block);
      m_capacity = static_cast<uint32_t>(bytes);
      break;
    }
    if (s < 51) {
      *size_in_mb = 0;
      return ZRHR_ERR_MEMORY;
    }
    s -= 50;
  }
  *size_in_mb = s;
  Lock lock(&m_mutex);
  m_write = m_read = m_used = 0;
  // A failure or cancel left from an earlier job must not be reported to the new one.
  m_healthy = 1;
  m_cancel = 0;
  return ZRHR_OK;
}

// Expects at below the capacity and size within it. With a capacity of 10, 5 bytes at position 8
// become 2 at the end and 3 at the start.
void COutputBuffer::CopyIn(uint32_t at, const void* data, uint32_t size) {
  const uint32_t first = std::min(size, m_capacity - at);
  std::memcpy(m_ring + at, data, first);
  if (size > first) std::memcpy(m_ring, static_cast<const uint8_t*>(data) + first, size - first);
}

void COutputBuffer::CopyOut(uint32_t at, void* data, uint32_t size) const {
  const uint32_t first = std::min(size, m_capacity - at);
  std::memcpy(data, m_ring + at, first);
  if (size > first) std::memcpy(static_cast<uint8_t*>(data) + first, m_ring, size - first);
}

// Reading the health flag also resets it, which is why a failure is reported once. needed must not
// exceed the capacity, or the wait could not end. The room found stays valid after the lock is
// released, because the thread can only add to it.
bool COutputBuffer::WaitForRoom(uint32_t needed) {
  Lock lock(&m_mutex);
  while (true) {
    const bool healthy = m_healthy != 0;
    m_healthy = 1;
    if (!healthy) return false;
    if (m_capacity - m_used >= needed) return true;
    // Nobody drains a ring without its thread.
    if (m_running == 0) return false;
    pthread_cond_wait(&m_drained, &m_mutex);
  }
}

int COutputBuffer::WriteToBuffer(const signed char* data, int size) {
  // An empty chunk must not enter the ring: the thread takes a length of 0 for a marker.
  if (size <= 0) return 1;
  if (m_ring == nullptr || m_running == 0) return 0;
  const uint64_t record = uint64_t{static_cast<uint32_t>(size)} + 4;
  if (record > m_capacity) {
    // A chunk the ring can never hold goes to the host directly once
    // everything before it has been sent.
    if (Flush() == 0) return 0;
    // After the flush the thread has returned from its last host call, so this direct call keeps
    // the order and does not overlap another one.
    return SendToHost(const_cast<signed char*>(data), size);
  }
  if (!WaitForRoom(static_cast<uint32_t>(record))) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  uint32_t at;
  {
    Lock lock(&m_mutex);
    at = m_write;
  }
  // Only the producer writes free space; the count published under the
  // lock hands the bytes to the consumer.
  CopyIn(at, &length, 4);
  CopyIn((at + 4) % m_capacity, data, length);
  Lock lock(&m_mutex);
  // The position read earlier still holds, as the thread never moves m_write. m_used is added to
  // rather than set, since the thread may have lowered it meanwhile.
  m_write = static_cast<uint32_t>((uint64_t{at} + record) % m_capacity);
  m_used += static_cast<uint32_t>(record);
  pthread_cond_signal(&m_filled);
  return 1;
}

// A marker is four bytes without a payload and marks the point where a pending cancel takes
// effect. Without a running ring there is nothing to mark and the call succeeds.
int COutputBuffer::WriteMarker(uint32_t marker) {
  if (m_running == 0 || m_ring == nullptr) return 1;
  if (!WaitForRoom(4)) return 0;
  uint32_t at;
  {
    Lock lock(&m_mutex);
    at = m_write;
  }
  CopyIn(at, &marker, 4);
  Lock lock(&m_mutex);
  m_write = (at + 4) % m_capacity;
  m_used += 4;
  pthread_cond_signal(&m_filled);
  return 1;
}

// Health is checked before the fill level because a failure also empties the ring, which would
// otherwise look like success. m_used falls after the host call returns, so 0 means delivered.
int COutputBuffer::Flush() {
  if (m_ring == nullptr) return 1;
  Lock lock(&m_mutex);
  while (true) {
    const bool healthy = m_healthy != 0;
    m_healthy = 1;
    if (!healthy) return 0;
    if (m_used == 0) return 1;
    if (m_running == 0) return 0;
    pthread_cond_wait(&m_drained, &m_mutex);
  }
}

// The thread keeps sending up to the next marker and drops what follows it. With A, marker, B in
// the ring, the host gets A and B is discarded.
int COutputBuffer::Cancel() {
  if (m_ring == nullptr) return 1;
  int result = 1;
  Lock lock(&m_mutex);
  m_cancel = 1;
  pthread_cond_signal(&m_filled);
  while (true) {
    if (m_healthy == 0) {
      m_healthy = 1;
      result = 0;
      break;
    }
    if (m_used == 0 || m_running == 0) break;
    pthread_cond_wait(&m_drained, &m_mutex);
  }
  // A request that met no marker must not drop a later call's output.
  m_cancel = 0;
  return result;
}

// Records do not carry their phase; the thread passes m_phase as it stands when it sends. Bytes of
// the old phase must therefore be out before it changes.
int COutputBuffer::SetPhase(int phase) {
  if (m_running != 0 && phase != m_phase && Flush() == 0) return kOutputRefused;
  m_phase = phase;
  return 1;
}

int COutputBuffer::BeginThread() {
  {
    Lock lock(&m_mutex);
    // Cleared before the thread starts, since a leftover stop would make it return at once.
    m_stop = 0;
  }
  m_thread = CTHREAD_STRUCT_tag{};
  m_thread.entry = [](void* ring) -> void* {
    CallBackThread(ring);
    return nullptr;
  };
  m_thread.argument = this;
  const int r = ht_begin_thread(&m_thread);
  if (r == ZRHR_OK) {
    Lock lock(&m_mutex);
    m_running = 1;
  }
  return r;
}

int COutputBuffer::EndThread() {
  if (m_running == 0) {
    ReleaseMemory();
    return ZRHR_OK;
  }
  // Stopping makes the thread leave after its current record, so pending output is flushed first.
  // A failed flush takes precedence over the thread's own result.
  const int flushed = Flush();
  {
    Lock lock(&m_mutex);
    m_stop = 1;
    pthread_cond_signal(&m_filled);
  }
  // Waits without the lock, because the thread needs the mutex to see m_stop. The ring is freed
  // after this.
  int r = ht_wait_multi_thread(&m_thread, 1);
  if (r == ZRHR_OK) r = ht_close_handle(&m_thread, 1);
  {
    Lock lock(&m_mutex);
    m_running = 0;
    pthread_cond_broadcast(&m_drained);
  }
  ReleaseMemory();
  if (flushed == 0) return kOutputRefused;
  return r;
}

int COutputBuffer::SendToHost(signed char* data, int size) {
  if (m_spoolType == 1) return m_commandPhase != nullptr ? m_commandPhase(m_ctx, data, size, m_phase) : 0;
  return m_command != nullptr ? m_command(m_ctx, data, size) : 0;
}

int COutputBuffer::SpoolFunc(void* ring, signed char* data, int size) {
  auto* r = static_cast<COutputBuffer*>(ring);
  if (r == nullptr) return 1;
  return r->m_ring != nullptr ? r->WriteToBuffer(data, size) : r->SendToHost(data, size);
}

// The phase argument is ignored, as the ring adds its own m_phase when it calls the host.
int COutputBuffer::SpoolFuncCommand(void* ring, signed char* data, int size, int) {
  return SpoolFunc(ring, data, size);
}

// Moves the read position up to the write position, so unsent records are lost. With healthy false
// the failure stays on record for the next writer that waits.
void COutputBuffer::Drop(bool healthy) {
  m_read = m_write;
  m_used = 0;
  m_cancel = 0;
  m_healthy = healthy ? 1 : 0;
  pthread_cond_broadcast(&m_drained);
}

// A chunk that wraps reaches the host in two calls. With a capacity of 100, 30 bytes at position
// 90 go out as 10 and then 20.
bool COutputBuffer::SendData(uint32_t position, uint32_t length) {
  const uint32_t first = std::min(length, m_capacity - position);
  if (SendToHost(reinterpret_cast<signed char*>(m_ring + position), static_cast<int>(first)) == 0) return false;
  if (length > first && SendToHost(reinterpret_cast<signed char*>(m_ring), static_cast<int>(length - first)) == 0)
    return false;
  return true;
}

// Works through the bytes published when the caller looked; later records wait for the next round.
// The host is called without the lock, so writers can go on filling free space meanwhile.
void COutputBuffer::SendFromBuffer(uint32_t position, uint32_t bytes) {
  while (bytes >= 4) {
    uint32_t length = 0;
    CopyOut(position, &length, 4);
    const uint32_t data_at = (position + 4) % m_capacity;
    if (length != kMarker && length != 0) {
      // The length is checked before use: it must fit an int and lie within the published bytes. A
      // bad length is handled like a refusal by the host.
      if (length > 0x7FFFFFFFu || uint64_t{length} + 4 > bytes || !SendData(data_at, length)) {
        Lock lock(&m_mutex);
        Drop(false);
        return;
      }
      Lock lock(&m_mutex);
      m_read = static_cast<uint32_t>((uint64_t{position} + 4 + length) % m_capacity);
      m_used -= length + 4;
      pthread_cond_broadcast(&m_drained);
      position = m_read;
      bytes -= length + 4;
      if (m_stop != 0) return;
      continue;
    }
    Lock lock(&m_mutex);
    m_read = data_at;
    m_used -= 4;
    pthread_cond_broadcast(&m_drained);
    position = m_read;
    bytes -= 4;
    // Cancel is looked at here alone, so a chunk ahead of the marker is still delivered.
    if (m_cancel != 0) {
      Drop(true);
      return;
    }
    if (m_stop != 0) return;
  }
}

void COutputBuffer::CallBackThread(void* argument) {
  auto* r = static_cast<COutputBuffer*>(argument);
  uint32_t position, used;
  int32_t stop;
  {
    Lock lock(&r->m_mutex);
    position = r->m_read;
    used = r->m_used;
    stop = r->m_stop;
  }
  while (stop == 0) {
    if (used > 0) r->SendFromBuffer(position, used);
    // The wait rechecks its condition, as a condition variable may wake without a signal. After a
    // failure the thread comes back here and stays ready for later output.
    Lock lock(&r->m_mutex);
    while (r->m_used == 0 && r->m_stop == 0) pthread_cond_wait(&r->m_filled, &r->m_mutex);
    position = r->m_read;
    used = r->m_used;
    stop = r->m_stop;
  }
}

// ---------------------------------------------------------------------------
// Spooler.

COutputSpooler::COutputSpooler(int spool_type, void* callback, void* ctx)
    : m_spoolType(spool_type), m_host(callback), m_ctx(ctx), m_commandCtx(ctx) {
  // Types 2 and 3 take planes and keep the command callbacks null; other types send commands, with
  // type 1 also receiving the phase.
  switch (spool_type) {
    case 2:
      m_inkAmount = reinterpret_cast<SpoolPlaneFn>(callback);
      break;
    case 3:
      m_halftone = reinterpret_cast<SpoolPlaneFn>(callback);
      break;
    default:
      UseHost();
      m_ring.SetHost(spool_type, spool_type == 1 ? nullptr : callback, spool_type == 1 ? callback : nullptr, ctx);
      break;
  }
}

// Function and context must change together, because the ring's entry points cast their context to
// COutputBuffer.
void COutputSpooler::UseHost() {
  if (m_spoolType == 1)
    m_commandPhase = reinterpret_cast<SpoolPhaseFn>(m_host);
  else
    m_command = reinterpret_cast<SpoolCommandFn>(m_host);
  m_commandCtx = m_ctx;
}

COutputSpooler::~COutputSpooler() { End(); }

int COutputSpooler::SendRASTELData(signed char* data, int size) {
  if (m_spoolType == 1) return m_commandPhase != nullptr ? m_commandPhase(m_commandCtx, data, size, m_phase) : 0;
  return m_command != nullptr ? m_command(m_commandCtx, data, size) : 0;
}

int COutputSpooler::SendHalftoneData(signed char** planes, int ink_num, int* ink_order, ZRHR_RECT* rect,
                                     int bit_per_pixel, int bytes_for_next_line, int layer_number) {
  if (rect == nullptr || m_halftone == nullptr) return 0;
  return m_halftone(m_ctx, planes, ink_num, ink_order, rect, bit_per_pixel, bytes_for_next_line, layer_number);
}

int COutputSpooler::SendInkAmountData(signed char** planes, int ink_num, int* ink_order, ZRHR_RECT* rect,
                                      int bit_per_pixel, int bytes_for_next_line, int layer_number) {
  if (rect == nullptr || m_inkAmount == nullptr) return 0;
  return m_inkAmount(m_ctx, planes, ink_num, ink_order, rect, bit_per_pixel, bytes_for_next_line, layer_number);
}

int COutputSpooler::SpoolOut(void* spooler, signed char* data, int size) {
  auto* s = static_cast<COutputSpooler*>(spooler);
  if (s == nullptr) return 0;
  // A chunk that begins with ESC 'i' marks the start of raster output in the parameter store, even
  // while chunks are held back.
  if (size >= 2 && data != nullptr && data[0] == 0x1B && data[1] == 'i' && s->m_prt != nullptr) {
    int32_t one = 1;
    s->m_prt->SetValue(kIdRasterStarted, &one, 1, 0);
  }
  if (s->m_reserve != 0) {
    try {
      s->m_reserved.emplace_back(data, data + std::max(size, 0));
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  }
  return s->SendRASTELData(data, size);
}

// Switching off sends the held chunks in the order they came; the list is cleared once all have
// been accepted.
int COutputSpooler::ReserveMWCommand(int on) {
  m_reserve = on;
  if (on != 0) return 1;
  for (auto& chunk : m_reserved) {
    const int r = SendRASTELData(chunk.data(), static_cast<int>(chunk.size()));
    if (r != 1) return r;
  }
  m_reserved.clear();
  return 1;
}

int COutputSpooler::SetPhase(int phase) {
  m_phase = phase;
  return m_ring.SetPhase(phase);
}

int COutputSpooler::Start(int* size_in_mb) {
  if (m_spoolType == 2 || m_spoolType == 3 || size_in_mb == nullptr || *size_in_mb == 0) return ZRHR_OK;
  // A thread left running by a job that ended in failure is ended before
  // its ring is replaced.
  End();
  int r = m_ring.AllocateMemory(size_in_mb);
  if (r != ZRHR_OK) return ZRHR_ERR_MEMORY;
  if (m_ring.Capacity() == 0) return ZRHR_OK;
  // The callbacks are swapped after the thread has started, so on an error output still goes
  // straight to the host.
  r = m_ring.BeginThread();
  if (r != ZRHR_OK) {
    m_ring.EndThread();
    return r;
  }
  if (m_spoolType == 1)
    m_commandPhase = &COutputBuffer::SpoolFuncCommand;
  else
    m_command = &COutputBuffer::SpoolFunc;
  m_commandCtx = &m_ring;
  return ZRHR_OK;
}

int COutputSpooler::End() {
  const int r = m_ring.EndThread();
  if (m_spoolType != 2 && m_spoolType != 3) UseHost();
  return r;
}
