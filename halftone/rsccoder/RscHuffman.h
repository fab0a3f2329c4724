// Code builder shared by the encoder and the decoder: both sides must derive
// the same code from the same counts, so there is exactly one implementation.
#pragma once
#include <cstdint>

#include "halftone/rsccoder/RscCoder.h"

namespace zr::rsc::detail {

inline constexpr std::uint32_t kInitialCounter = 3000;
inline constexpr std::uint32_t kRebuildAt = 4096;

// Builds code lengths (1..12) and canonical codes from `count`, then resets
// every count to 1 and `counter` to the symbol count. False only when the
// lengths cannot be limited to 12 bits, which a complete tree never needs.
bool MakeCode(std::uint32_t* count, std::uint8_t* length, std::uint16_t* code,
              std::uint32_t& counter, CodeScratch& s);

}  // namespace zr::rsc::detail
