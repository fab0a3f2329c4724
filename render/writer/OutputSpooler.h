// Everything a print-data writer hands to the host leaves through its output
// spooler, which holds the host's one spool callback and calls it in the
// shape of the spool function type. For command output a memory ring can
// sit between the writers and the host: writers append length-prefixed
// chunks and return, and a callback thread drains the ring. Both sides wait
// on condition variables: the thread wakes as soon as a chunk lands and a
// writer waiting for room wakes as soon as the host has taken a chunk.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/stage/StageThreads.h"

class IPrtInfoSet;

// The host refused output or the ring failed.
constexpr int kOutputRefused = ZRHR_ERR_OUTPUT;

// Host callbacks by spool function type; each returns non-zero on success.
using SpoolCommandFn = int (*)(void* ctx, signed char* data, int size);
using SpoolPhaseFn = int (*)(void* ctx, signed char* data, int size, int phase);
using SpoolPlaneFn = int (*)(void* ctx, signed char** planes, int ink_num, int* ink_order, ZRHR_RECT* rect,
                             int bit_per_pixel, int bytes_for_next_line, int layer_number);

// Output phases passed to a type-1 host.
enum : int {
  kPhaseJob = 100,
  kPhaseRepeat = 200,
  kPhasePageStart = 210,
  kPhasePage = 220,
  kPhaseRaster = 221,
};

// Where the ring's memory comes from; tests install failing allocators or a
// smaller unit than a megabyte.
struct RingMemory {
  void* (*allocate)(size_t bytes) = nullptr;  // null: operator new (nothrow)
  void (*release)(void* block) = nullptr;
  uint32_t unit = 1u << 20;  // bytes per size unit (a megabyte)
};

class COutputBuffer {
 public:
  static constexpr uint32_t kMarker = 0xFFFFFFFFu;
  // The capacity is a 32-bit byte count: sizes stop below 4096 MB.
  static constexpr int kMaxSizeMB = 4095;

  COutputBuffer();
  virtual ~COutputBuffer();
  COutputBuffer(const COutputBuffer&) = delete;
  COutputBuffer& operator=(const COutputBuffer&) = delete;

  void SetHost(int spool_type, void* command, void* command_phase, void* ctx);
  void SetMemory(const RingMemory& memory) { m_memory = memory; }

  // Ring of *size_in_mb units, falling back by 50 at a time; the size
  // obtained is written back (0 on failure). 0 or 0x09000000.
  int AllocateMemory(int* size_in_mb);
  // Producer side: 1 on success, 0 after a failure of the callback thread
  // (reported once; later output is tried again).
  int WriteToBuffer(const signed char* data, int size);
  int WriteMarker(uint32_t marker);
  int Flush();
  int Cancel();
  int SetPhase(int phase);
  int BeginThread();
  // Flushes, stops and joins the thread, releases the ring.
  int EndThread();
  bool Running() const { return m_running != 0; }
  uint32_t Capacity() const { return m_capacity; }

  // Entry points that replace the host callbacks while the ring runs.
  static int SpoolFunc(void* ring, signed char* data, int size);
  static int SpoolFuncCommand(void* ring, signed char* data, int size, int phase);

 private:
  static void CallBackThread(void* ring);
  void SendFromBuffer(uint32_t position, uint32_t bytes);
  bool SendData(uint32_t position, uint32_t length);
  int SendToHost(signed char* data, int size);
  // Waits for `needed` free bytes; false after a failure of the thread.
  bool WaitForRoom(uint32_t needed);
  void Drop(bool healthy);  // empties the ring (caller holds the lock)
  void ReleaseMemory();
  void CopyIn(uint32_t at, const void* data, uint32_t size);
  void CopyOut(uint32_t at, void* data, uint32_t size) const;

  int m_spoolType = 0;
  SpoolCommandFn m_command = nullptr;
  SpoolPhaseFn m_commandPhase = nullptr;
  void* m_ctx = nullptr;
  uint8_t* m_ring = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_write = 0;
  uint32_t m_used = 0;
  uint32_t m_read = 0;
  CTHREAD_STRUCT_tag m_thread;
  int32_t m_stop = 0;
  int32_t m_running = 0;
  int32_t m_cancel = 0;
  int32_t m_healthy = 1;
  int32_t m_phase = 0;
  pthread_mutex_t m_mutex;
  pthread_cond_t m_filled;   // bytes, a cancel or a stop for the thread
  pthread_cond_t m_drained;  // room, a failure or the end for the writers
  RingMemory m_memory;
};

class COutputSpooler {
 public:
  COutputSpooler(int spool_type, void* callback, void* ctx);
  virtual ~COutputSpooler();
  COutputSpooler(const COutputSpooler&) = delete;
  COutputSpooler& operator=(const COutputSpooler&) = delete;

  void SetPRTInfoSet(IPrtInfoSet* prt) { m_prt = prt; }
  int SpoolType() const { return m_spoolType; }
  COutputBuffer& Ring() { return m_ring; }

  // Command bytes: the callback's result, 0 without a command callback.
  int SendRASTELData(signed char* data, int size);
  int SendHalftoneData(signed char** planes, int ink_num, int* ink_order, ZRHR_RECT* rect, int bit_per_pixel,
                       int bytes_for_next_line, int layer_number);
  int SendInkAmountData(signed char** planes, int ink_num, int* ink_order, ZRHR_RECT* rect, int bit_per_pixel,
                        int bytes_for_next_line, int layer_number);
  // Raster output of the microweave library.
  static int SpoolOut(void* spooler, signed char* data, int size);
  int ReserveMWCommand(int on);
  // Ends holding back and drops what was held (a page start that failed).
  void DiscardMWCommand() {
    m_reserve = 0;
    m_reserved.clear();
  }
  int SetPhase(int phase);
  int Phase() const { return m_phase; }

  // Job start: the ring of *size_in_mb megabytes and its thread (command
  // spool types only). 0, 0x09000000 or the thread start's error; output
  // stays synchronous after a failure.
  int Start(int* size_in_mb);
  int End();
  int Flush() { return m_ring.Flush(); }
  int Cancel() { return m_ring.Cancel(); }
  int SetEnterApiMaker() { return m_ring.WriteMarker(COutputBuffer::kMarker); }

 private:
  void UseHost();  // command output straight to the host callback

  int m_spoolType;
  void* m_host;  // the host's callback as given
  SpoolCommandFn m_command = nullptr;
  SpoolPhaseFn m_commandPhase = nullptr;
  SpoolPlaneFn m_inkAmount = nullptr;
  SpoolPlaneFn m_halftone = nullptr;
  void* m_ctx;
  void* m_commandCtx;  // the host's context, or the ring while it runs
  IPrtInfoSet* m_prt = nullptr;
  int m_phase = 0;
  COutputBuffer m_ring;
  int m_reserve = 0;
  std::vector<std::vector<signed char>> m_reserved;
};
