// The process's list of loaded images over the ELF loader: which file a code
// address or a library handle belongs to. Nothing here opens a library, so no
// loader reference is ever taken (and none can be left behind).
#pragma once
#include <cstdint>
#include <string>

struct DYLD_IMAGE_INFO {
  // The loader's record of the file path; "" for the main program.
  const char* name;
  // Load bias: what was added to the file's addresses when it was mapped.
  std::uintptr_t slide;
  // First byte of the image's first executable segment; null when it has none.
  const void* code_start;
  // The image's dynamic section, which tells images apart; null when it has none.
  const void* dynamic;
};

// Calls visit for every loaded image, in load order, until visit returns
// non-zero; returns that value, or 0 when every image was visited. The record
// and its name are only valid during the call.
int Dyld_ForEachImage(int (*visit)(const DYLD_IMAGE_INFO& image, void* context), void* context);

// Path of the file whose loaded image contains address; the main program is
// reported by its absolute path. Empty when no loaded image contains it.
std::string Dyld_PathOfAddress(const void* address);

// Path of the file behind a live handle from dlopen (the main program's
// handle gives its absolute path). Empty for a null handle or when the handle's
// image is not in the loaded-image list.
std::string Dyld_PathOfHandle(void* handle);
