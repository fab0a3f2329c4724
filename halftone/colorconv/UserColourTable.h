// The job's user-colour table as its builder hands it to the converter: 256
// entries of packed ink values, with the layout they were packed in, so that a
// table is never read with entries of another width.
#pragma once
#include <cstdint>

struct CnvUserColourTable {
  const std::uint32_t* entries;
  std::uint32_t inkCount;   // inks per entry
  std::uint32_t valueSize;  // 1: 8-bit values, ceil(N/4) words an entry; 2: 16-bit values, ceil(N/2) words
};
