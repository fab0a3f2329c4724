// The result codes and error texts with which the owners of the three
// bindings report a library that cannot be bound, kept in one table so that
// the three owners report alike.
#pragma once
#include <cstdint>
#include <string>

enum class BoundLibrary { Halftone, Microweave, InkConsumption };

enum class BindFailure {
  NullPath,    // the library path parameter is missing
  NoMemory,    // the binding object cannot be allocated
  PathWrong,   // Open gave -1
  ModuleWrong  // Open gave -2
};

struct BindError {
  int32_t code;
  // printf form with at most one %s (the library path); null: nothing logged.
  const char* format;
};

BindError GetBindError(BoundLibrary library, BindFailure failure);

// The failure behind a non-zero result of Open.
inline BindFailure BindFailureOfOpen(int open_result) {
  return open_result == -1 ? BindFailure::PathWrong : BindFailure::ModuleWrong;
}

// The error text for the debug log, with the path filled in (a null path
// reads as empty); empty when the failure has no text.
std::string FormatBindError(BoundLibrary library, BindFailure failure, const char* path);
