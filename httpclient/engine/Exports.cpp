// The library's twelve exported functions: each checks its handle and
// arguments and hands over to the handle; nothing leaves as an exception.
#include <new>

#include "httpclient/api/ZRHTTPLib.h"
#include "httpclient/engine/KNSHTTP.h"

extern "C" {

ZRHTTPLibHandle ZRHTTPLib_Initialize(const ZRHTTPLibInitParam* param) {
  if (param == nullptr) return nullptr;
  try {
    // Only the list pointer is kept, so param itself may go after this call. Construction can
    // throw, and null is how a C caller learns of it.
    return new KNSHTTP(param->authList);
  } catch (...) {
    return nullptr;
  }
}

// A null handle is a no-op. With a request running, the destructor cancels it and joins its
// worker, so this call can block.
void ZRHTTPLib_Terminate(ZRHTTPLibHandle handle) { delete handle; }

int32_t ZRHTTPLib_Open(ZRHTTPLibHandle handle) { return handle ? handle->Open() : -1; }

int32_t ZRHTTPLib_Close(ZRHTTPLibHandle handle) { return handle ? handle->Close() : -1; }

int32_t ZRHTTPLib_Cancel(ZRHTTPLibHandle handle) { return handle ? handle->Cancel() : -1; }

uint8_t ZRHTTPLib_IsCancel(ZRHTTPLibHandle handle) { return handle ? handle->IsCancel() : 255; }

int32_t ZRHTTPLib_RequestStart(ZRHTTPLibHandle handle, const char* url, const char* method,
                               const ZRHTTPLibHeaders* headers, const void* body, int64_t bodySize,
                               bool isChunked, int64_t timeoutMilliSec, bool /*compress: never compressed*/) {
  if (handle == nullptr) return -1;
  try {
    // A streamed request sends body as its first chunk and waits until the ring has taken it. The
    // bytes are copied either way, so the caller may free them on return.
    return handle->RequestStart(url, method, headers, body, bodySize, isChunked, timeoutMilliSec);
  } catch (...) {
    return -1;
  }
}

int32_t ZRHTTPLib_WriteChunk(ZRHTTPLibHandle handle, const void* data, int64_t size, int64_t timeoutMilliSec) {
  if (handle == nullptr) return -1;
  try {
    // Data enters the ring in pieces of at most 16384 bytes: 40000 bytes into an empty ring become
    // 16384, 16384 and 7232.
    return handle->WriteChunk(data, size, timeoutMilliSec);
  } catch (...) {
    return -1;
  }
}

int32_t ZRHTTPLib_RequestEnd(ZRHTTPLibHandle handle, int64_t timeoutMilliSec) {
  if (handle == nullptr) return -1;
  try {
    // After 1 the request still occupies the handle, so call again until 0 before starting
    // another. A failed transfer also ends with 0 and shows response code 0.
    return handle->RequestEnd(timeoutMilliSec);
  } catch (...) {
    return -1;
  }
}

int32_t ZRHTTPLib_GetHttpResponseCode(ZRHTTPLibHandle handle, int32_t* code) {
  return handle ? handle->GetHttpResponseCode(code) : -1;
}

const ZRHTTPLibHeaders* ZRHTTPLib_GetResponseHeader(ZRHTTPLibHandle handle) {
  return handle ? handle->GetResponseHeader() : nullptr;
}

int32_t ZRHTTPLib_CreateReadBody(ZRHTTPLibHandle handle, uint8_t** body, int32_t* size) {
  if (handle == nullptr) return -1;
  return handle->CreateReadBody(body, size);
}

}  // extern "C"
