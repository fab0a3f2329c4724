// Extra output-type tables: process-wide tables that, when set, would take the
// place of the colour manager's built-in output-type tables. Nothing in the
// system fills them, so they stay empty and every lookup answers "not set" or
// "not found"; each engine build has its own set. They are read by engine
// instances on several threads, so a set is installed and read as one pointer.
#pragma once
#include <atomic>
#include <cstdint>

#include "halftone/engine/EngineBuild.h"

namespace zr::hte {

// One table: a row count and its rows (34 words: output type, count, 32
// values; the dot-size table 35 words: output type, dot mode, count, 32 values).
struct CgrExtraTable {
  uint32_t rows;
  const uint32_t* data;
};

struct CgrExtraTables {
  uint32_t flag;  // 0: not set; 9 or 31: set
  CgrExtraTable base_output, special_output, special_halftone, lut, special_dot_size;
};

template <class B>
struct ExtraOutputTables {
  // 0 while not set, 1 when set (flag 9 or 31), 0xFFFFFFFF for another flag.
  static uint32_t Check();
  // The count word of the first row for the output type, or null.
  static const uint32_t* BaseOutput(uint32_t outputType);
  static const uint32_t* SpecialOutput(uint32_t outputType);
  static const uint32_t* SpecialHalftone(uint32_t outputType);
  static const uint32_t* Lut(uint32_t outputType);
  static const uint32_t* SpecialDot(uint32_t outputType, uint32_t dotMode);
  // Installs tables the caller keeps alive until Reset (diagnostic builds and
  // tests only; the host never does). Null empties them.
  static void Set(const CgrExtraTables* tables);
  static void Reset() { Set(nullptr); }

 private:
  // One pointer, so that every reader sees one consistent set.
  static const uint32_t* Lookup(CgrExtraTable CgrExtraTables::*which, uint32_t outputType, const uint32_t* dotMode);
  static std::atomic<const CgrExtraTables*> tables_;
};

extern template struct ExtraOutputTables<CprBuild>;
extern template struct ExtraOutputTables<Q8Build>;

// The 16-colour build clears its tables when an instance is deleted.
void QVSResetExtraOutputTypeTable();

}  // namespace zr::hte
