/* HTTP client library used by the printer communication plug-in: one
 * handle sends one request at a time, with a whole or streamed (chunked)
 * body, and answers server-trust and HTTP Basic challenges.
 *
 * Results: 0 success, -1 failure or null handle; ZRHTTPLib_RequestEnd gives 1
 * when its wait timed out; ZRHTTPLib_IsCancel gives 255 for a null handle.
 * Strings are UTF-8. Nothing is logged and nothing is thrown. */
#ifndef ZRHTTPLIB_H
#define ZRHTTPLIB_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRHTTPLIB_API __attribute__((visibility("default")))

/* One authentication record of the caller's list. The library reads it and
 * writes only answerBuffer (during a call of ask) and attemptCount. */
typedef struct KIOXPrnAuthParamPriv KIOXPrnAuthParamPriv;
struct KIOXPrnAuthParamPriv {
  int32_t kind;                                /* 1 is used; else 10001 */
  int32_t (*supply)(KIOXPrnAuthParamPriv*);    /* must be set for ask to be called; never called */
  void* supplyContext;
  char (*storedCredentials)[256];              /* [0] user name, [1] password; or null */
  char* answerBuffer;                          /* 512 bytes during ask: user at 0, password at 256 */
  char credentials[2][256];                    /* not read */
  KIOXPrnAuthParamPriv* next;
  int32_t attemptCount;
  int32_t (*ask)(KIOXPrnAuthParamPriv*);       /* 0 when it filled answerBuffer */
  void* askContext;
};

typedef struct ZRHTTPLibInitParam {
  KIOXPrnAuthParamPriv* authList; /* must outlive the handle; null for none */
} ZRHTTPLibInitParam;

/* Header fields: a plain list of name/value pairs. Only text values are
 * sent; number values are accepted and skipped, as are fields named
 * Content-Length or Transfer-Encoding (the library sets those itself). */
enum { ZRHTTPLIB_VALUE_TEXT = 0, ZRHTTPLIB_VALUE_NUMBER = 1 };
typedef struct ZRHTTPLibHeaderField {
  const char* name;
  int32_t type;
  const char* text;
  double number;
} ZRHTTPLibHeaderField;
typedef struct ZRHTTPLibHeaders {
  int32_t count;
  const ZRHTTPLibHeaderField* fields;
} ZRHTTPLibHeaders;

typedef struct KNSHTTP* ZRHTTPLibHandle;

ZRHTTPLIB_API ZRHTTPLibHandle ZRHTTPLib_Initialize(const ZRHTTPLibInitParam* param);
ZRHTTPLIB_API void ZRHTTPLib_Terminate(ZRHTTPLibHandle handle);
ZRHTTPLIB_API int32_t ZRHTTPLib_Open(ZRHTTPLibHandle handle);
ZRHTTPLIB_API int32_t ZRHTTPLib_Close(ZRHTTPLibHandle handle);
ZRHTTPLIB_API int32_t ZRHTTPLib_Cancel(ZRHTTPLibHandle handle);
ZRHTTPLIB_API uint8_t ZRHTTPLib_IsCancel(ZRHTTPLibHandle handle);
ZRHTTPLIB_API int32_t ZRHTTPLib_RequestStart(ZRHTTPLibHandle handle, const char* url, const char* method,
                                             const ZRHTTPLibHeaders* headers, const void* body,
                                             int64_t bodySize, bool isChunked, int64_t timeoutMilliSec,
                                             bool compress);
ZRHTTPLIB_API int32_t ZRHTTPLib_WriteChunk(ZRHTTPLibHandle handle, const void* data, int64_t size,
                                           int64_t timeoutMilliSec);
ZRHTTPLIB_API int32_t ZRHTTPLib_RequestEnd(ZRHTTPLibHandle handle, int64_t timeoutMilliSec);
ZRHTTPLIB_API int32_t ZRHTTPLib_GetHttpResponseCode(ZRHTTPLibHandle handle, int32_t* code);
/* Owned by the handle; valid until the next RequestStart, Open or Close. */
ZRHTTPLIB_API const ZRHTTPLibHeaders* ZRHTTPLib_GetResponseHeader(ZRHTTPLibHandle handle);
/* A copy of the body for the caller to free(); null and 0 when empty. */
ZRHTTPLIB_API int32_t ZRHTTPLib_CreateReadBody(ZRHTTPLibHandle handle, uint8_t** body, int32_t* size);

#ifdef __cplusplus
}
#endif

#endif
