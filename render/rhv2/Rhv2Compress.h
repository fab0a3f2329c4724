// RHv2 row coder: each row of each plane of an image group becomes a bit
// stream of run and difference tokens (or its raw bytes when coding does not
// pay), and its coded size goes into a table ahead of the data.
#pragma once
#include <cstdint>

// One compression call. The strip encoder sets width, rows, layout and
// stride; the other fields keep the values it always passes.
struct Rhv2Params {
  int32_t width = 0;            // pixels per row
  int32_t rows = 0;
  int32_t layout = 0;           // 0 or 14: four bytes a pixel, four planes; 6: one byte, raw
  int32_t shift = 0;            // bit shift of the samples (only 0)
  int32_t advanceByStride = 1;  // rows lie stride bytes apart (only 1)
  int32_t padTo8 = 0;           // zero padding of row planes to 8 bytes (only 0)
  int32_t stride = 0;           // bytes from one row to the next
  int32_t vertical = 0;         // vertical prediction (only off)
  int32_t rawFallback = 1;      // a row plane that does not shrink is stored raw
  int64_t bound = 0;            // most data bytes to write; 0: no bound
};

// Planes per pixel of a layout, 0 for a layout this coder does not know.
int Rhv2PlanesOf(int32_t layout);

// Work bytes one call needs for a row of width pixels of the layout.
int64_t Rhv2WorkSize(int32_t layout, int32_t width);

// Compresses p.rows rows of src into dst (data) and table (rows x planes
// big-endian 32-bit sizes). work holds Rhv2WorkSize bytes. *dataSize receives
// the bytes written to dst. 0, or -1 for a layout this coder does not know,
// parameters it does not support, a missing work area or an exceeded bound.
int Vip2Rhv2Compress(const uint8_t* src, uint8_t* dst, uint8_t* table, uint8_t* work, const Rhv2Params& p,
                     int64_t* dataSize);

// The difference code of a signed byte s (-128 .. 127) or, for s = 128, the
// escape: its bits in the order written (the first in bit 0) and its length.
void Rhv2DifferenceCode(int s, uint32_t* bits, int* length);
