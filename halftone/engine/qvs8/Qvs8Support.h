// The services the halftone library puts into a 16-colour engine instance's
// callback record: memory and strings over the shared support helpers, and
// the library frame's resource controller for the resources.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// The frame's resource `id` and its byte count in *size; null without a context.
void* QVS_GetResource(void* context, uint32_t* size, int id, int type);
void QVS_FreeResource(void* context, void* p);

void* QVS_Calloc(size_t count, size_t size);  // null when either exceeds a 32-bit int
void QVS_Free(void* p);
void* QVS_Memcpy(void* dst, const void* src, size_t n);
void* QVS_Memset(void* dst, int value, size_t n);
int QVS_Memcmp(const void* a, const void* b, size_t n);
char* QVS_Strcpy(char* dst, const char* src);  // null when either is missing
int QVS_Strcmp(const char* a, const char* b);
int QVS_Strncmp(const char* a, const char* b, size_t n);
size_t QVS_Strlen(const char* s);  // 0 for none
int QVS_Atoi(const char* s);

}  // extern "C"
