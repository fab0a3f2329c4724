// Guarded memory and string helpers shared by every deliverable.
// C-style, int sizes, never throwing; failures are return values.
#pragma once
#include <cstddef>

void* Mem_Alloc(int size);
void* Mem_Calloc(int count, int size);
int Mem_Free(void* p);
void Mem_Copy(void* dst, const void* src, int n);
void Mem_OrCopy(void* dst, const void* src, int n);
int Mem_Comp(const void* a, const void* b, int n);
void Mem_Zero(void* p, int n);
void* Mem_Set(void* p, int value, unsigned int n);

// Texts that do not fit the destination capacity are cut at the capacity and
// always terminated; nothing is written beyond `size` bytes.
char* Str_Strcpy(char* dst, unsigned long size, const char* src);
void Str_Strcat(char* dst, unsigned long size, const char* src);
int Str_Sprintf(char* dst, unsigned long size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int Str_GetLength(const char* s, int* length, int max);
int Str_Comp(const char* a, const char* b);
int Str_NComp(const char* a, const char* b, int n);
// Decimal text to int; saturates at INT_MIN / INT_MAX instead of overflowing.
int Str_Atoi(const char* s);
