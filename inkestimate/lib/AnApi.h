/* Exported interface of the ink-consumption library. Every function returns
 * 0, 1 (invalid resource), 2 (invalid argument), 4 (not allowed in the
 * current state) or -1 (any other failure). */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AN_EXPORT __attribute__((visibility("default")))

typedef uint32_t AnParamId;
typedef void* AnHandle;

AN_EXPORT int32_t AnCreateInstance(AnHandle* handle, const char* resourcePath);
AN_EXPORT int32_t AnDeleteInstance(AnHandle handle);
AN_EXPORT int32_t AnStartJob(AnHandle handle);
AN_EXPORT int32_t AnEndJob(AnHandle handle);
AN_EXPORT int32_t AnStartPage(AnHandle handle);
AN_EXPORT int32_t AnEndPage(AnHandle handle);
AN_EXPORT int32_t AnSetValue(AnHandle handle, AnParamId id, const void* data, int32_t count);
AN_EXPORT int32_t AnGetValue(AnHandle handle, AnParamId id, void* data, int32_t* count);
/* Three counts per host ink, in the host's ink order: the counts of pixel
 * values 1, 2 and 3 (dot sizes 3, 2 and 1). */
AN_EXPORT int32_t AnAddDotCount(AnHandle handle, int32_t inkCount, const unsigned long long* counts);
AN_EXPORT int32_t AnStartRepeatMode(AnHandle handle);
AN_EXPORT int32_t AnEndRepeatMode(AnHandle handle);

#ifdef __cplusplus
}
#endif
