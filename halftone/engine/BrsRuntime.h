// The run-time BRS state of a runtime SML record: per nozzle key and colour a
// 256-point curve that corrects the colour's ink weights line by line. Both
// engine builds' runtime SML records hold one and run it through these
// functions. Entries reach the state only through the binarize setup, which
// fills none, and a host record with content is refused: the correction is
// never switched on and every line prints uncorrected.
#pragma once
#include <cstdint>

namespace zr::hte {

inline constexpr int kR2BrsEntries = 32;

struct R2BrsEntry {
  uint32_t code;  // low byte compared
  uint32_t key;
  const uint32_t* curve;  // 256 values
};

// A BRS record of the host: entry count and entries (null: no BRS).
struct R2BrsRecord {
  int32_t count;
  const R2BrsEntry* entries;
};

struct R2BrsRuntime {
  uint32_t on;
  uint32_t second;
  int32_t count;
  R2BrsEntry entry[kR2BrsEntries];
  uint32_t curve[256];  // the selected curve, each value << 4
};

// Switches the correction off: 0; 1, with nothing changed, for a null state
// or a host record with content.
uint32_t R2s_ResetBrsRuntime(R2BrsRuntime* brs, bool recordHasContent);
// 1 while the correction is on (or for a null state), else 0.
uint32_t R2s_BrsRuntimeOn(const R2BrsRuntime* brs);
// The curve of the entry whose code (low byte) and key match, copied into the
// state's curve buffer with each value shifted left by 4; null when the state
// holds no such entry.
const uint32_t* R2s_SelectBrsCurve(R2BrsRuntime* brs, uint32_t code, int32_t key);

}  // namespace zr::hte
