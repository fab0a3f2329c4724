// One S-LUT block for all stacked layers: the conversion instance's block
// with its first dither matrix replaced by one dither matrix per layer and,
// when asked for, a second 4-dimensional LUT behind its own.
//
// A block is a sequence of sections (little-endian uint32 id, uint32 data
// length, data) closed by a header with id 0. Blocks come from the
// halftone library and are checked before anything is copied.
#pragma once
#include <cstdint>
#include <vector>

namespace zr::stage {

struct SlutSource {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct SlutOptions {
  int32_t layers = 1;  // S: blocks 0..S-1 are the layers', block S the conversion instance's
  // The page asks for a second LUT (taken from block S + 1) in front of
  // the conversion instance's.
  bool insert_second_lut = false;
  // The conversion instance itself holds the second LUT: its LUT section
  // is marked as such.
  bool conversion_is_second_lut = false;
};

// The synthesized block in *out (0), or 0x0A000000 for a block that lacks
// what the synthesis needs or that is not well formed (a section crossing
// the block's end, no closing header, more than 255 sections before the
// first dither matrix); *out is then left as it was.
int SynthesizeSlutBlock(const std::vector<SlutSource>& blocks, const SlutOptions& options, std::vector<uint8_t>* out);

}  // namespace zr::stage
