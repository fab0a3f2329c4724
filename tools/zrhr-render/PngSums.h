// The check values of the page reader's PNG road, in the wide instructions
// where the processor has them (else zlib's): CRC-32 of the chunks, Adler-32
// of the decoded stream.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zrpng {

// Both as zlib's crc32_z and adler32_z: `crc` (`adler`) the value of the
// bytes before, 0 (1) at the start.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace zrpng
