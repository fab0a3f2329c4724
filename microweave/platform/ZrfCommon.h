// The engine's platform table: memory, zero-byte search, command output, model
// resources and a debug print. The engine calls nothing of the runtime, the
// file system or its caller except through this table, so a host (or a test)
// can replace any of it.
#pragma once
#include <cstdint>

#include "microweave/api/MWIF_API.h"
#include "microweave/platform/MwGeneration.h"

// Twenty pointer-sized entries (nineteen in the older generation); the order
// is part of the engine's contract.
struct ZRF_COMMON {
  void* (*Malloc)(std::int32_t size);
  void* (*Realloc)(void* block, std::int32_t size);
  void (*Free)(void* block);
  void* (*Memcpy)(void* dst, const void* src, std::int32_t count);
  void* (*Memmove)(void* dst, const void* src, std::int32_t count);
  void (*Memset)(void* block, std::int8_t value, std::int32_t count);
  std::int32_t (*Memsearch)(const void* block, std::int32_t count);
  std::int32_t (*Memrsearch)(const void* block, std::int32_t count);
  std::int32_t (*SendData)(void* context, const std::uint8_t* data, std::int32_t size, std::int8_t flag);
  void* sendContext;
  // Hands out a resource block and its size in bytes (null and 0 when the
  // resource is missing), so that parsers can bound every read.
  const std::uint8_t* (*GetResource)(void* context, std::int32_t id, std::uint32_t* size);
  void* resourceContext;
  void (*FreeResource)(void* context, const void* block);
  void (*DebugLog)(const char* format, ...) __attribute__((format(printf, 1, 2)));
  void* reserved1[4];
  void* resourceContext2;
#if !ZR_MWQ3
  void* reserved2;  // the older generation's table ends one slot earlier
#endif
};
static_assert(sizeof(ZRF_COMMON) == (ZR_MWQ3 ? 19 : 20) * sizeof(void*),
              "the platform table has twenty entries (nineteen in the older generation)");

// Where SendData delivers: the caller's output callback and its context.
struct ZRF_OUTPUT_CONTEXT {
  MW_RASTER_OUT_FUNC rasterOut = nullptr;
  void* rasterOutParam = nullptr;
};

void* IRAC_ZRF_malloc(std::int32_t size);
void* IRAC_ZRF_realloc(void* block, std::int32_t size);
void IRAC_ZRF_free(void* block);
void* IRAC_ZRF_memcpy(void* dst, const void* src, std::int32_t count);
void* IRAC_ZRF_memmove(void* dst, const void* src, std::int32_t count);
void IRAC_ZRF_memset(void* block, std::int8_t value, std::int32_t count);
std::int32_t IRAC_ZRF_memsearch(const void* block, std::int32_t count);
std::int32_t IRAC_ZRF_memrsearch(const void* block, std::int32_t count);
// Passes the bytes to the context's rasterOut; its byte result widened with
// its sign (0 = refused; also 0 for a context without a callback).
std::int32_t IRAC_ZRF_SendData(void* context, const std::uint8_t* data, std::int32_t size, std::int8_t flag);
// Store access through a CIRACResourceData; null (size 0) for a null store.
const std::uint8_t* IRAC_ZRF_GetResource(void* store, std::int32_t id, std::uint32_t* size);
void IRAC_ZRF_FreeResource(void* store, const void* block);
// Formats into a buffer of the call's own (long messages are cut) and writes
// the text to standard output.
void IRAC_ZRF_DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Leading and trailing zero bytes of a block (the count when all are zero, 0
// for a null block or a count below 1). Aligned words are compared four bytes
// at a time; the result equals a plain byte scan.
std::int32_t Mem_Search(const void* block, std::int32_t count);
std::int32_t Mem_Rsearch(const void* block, std::int32_t count);
void* Mem_Realloc(void* block, std::int32_t size);
void* Mem_Move(void* dst, const void* src, std::int32_t count);

// The table with every function entry filled and the contexts null.
ZRF_COMMON MakeZrfCommon();
