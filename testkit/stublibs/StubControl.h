/* Control of the stand-in halftone, microweave and ink-consumption libraries
 * used by tests and by the command-line host.
 *
 * Every stand-in function records its call and returns a scripted result.
 * Script keys: a function name ("HTIF_DoHalftone") gives the result of every
 * call, "name@n" the result of the n-th call only (counting from 1, and
 * winning over the plain name); other keys ("HTIF.ink_num" ...) are values
 * that the stand-ins read, listed in their sources. Unscripted results are 0.
 *
 * Out of process, ZR_STUB_SCRIPT holds "key=value" entries separated by ';'
 * or ',' (values in C notation, 0x... allowed) and ZR_STUB_LOG names a file
 * to which every call is appended as one line. Both are read at first use and
 * at Stub_Reset. */
#ifndef ZR_STUB_CONTROL_H
#define ZR_STUB_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_EXPORT __attribute__((visibility("default")))

/* Forgets the log, the call counts and the script, then reads the environment again. */
STUB_EXPORT void Stub_Reset(void);
STUB_EXPORT void Stub_Set(const char* key, long long value);
STUB_EXPORT long long Stub_Get(const char* key, long long fallback);
/* Adds delta to a value (absent counts as 0) and returns the new value. */
STUB_EXPORT long long Stub_Add(const char* key, long long delta);
/* Records a call as "name" or "name detail" and returns its scripted result. */
STUB_EXPORT int32_t Stub_Enter(const char* name, const char* detail);
/* Calls of name since the last reset. */
STUB_EXPORT int Stub_Calls(const char* name);
/* The log, one call per line, cut to fit and always terminated when size > 0;
 * returns the full length. */
STUB_EXPORT int Stub_CopyLog(char* buffer, int size);

/* Byte strings the stand-ins hand out (such as "HTIF.slut.<layer>"): a
 * copy is kept until the key is set again or the next reset; the pointer
 * returned by Stub_GetBytes is null when the key has none. */
STUB_EXPORT void Stub_SetBytes(const char* key, const void* data, int size);
STUB_EXPORT const uint8_t* Stub_GetBytes(const char* key, int* size);

/* The byte that the stand-in halftone library writes, with "HTIF.fill" set,
 * at byte x of line y (page line) of its k-th output ink. */
static inline uint8_t StubOutputByte(int k, int y, int x) { return (uint8_t)((k * 7 + y * 3 + x) % 100 + 1); }

#ifdef __cplusplus
}
#endif

#endif
