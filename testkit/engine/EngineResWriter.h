// Writers of the engine's binary resources (rate-change, rate, SML-change,
// SML, plain and UBEC dither, dither offset) for tests and fuzz seeds. Nothing
// in the product writes these resources; the writers lay them out the way the
// engine reads them, little-endian, with the tables right behind the headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr::testkit {

using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes& b, size_t at, uint16_t v);
void PutLe32(Bytes& b, size_t at, uint32_t v);

// ---- rate-change and rate -------------------------------------------------

struct RateChgArea {
  int32_t colorControl = 1;
  int32_t colorBase = 1;
  int32_t precisionCorrection = 1;
  int16_t rateId = -1;
};
// Head (signature at 4, version 1, header offset 16), the area header at 16,
// then the three flag arrays and the rate identifiers.
Bytes WriteRateChgRes(const std::vector<RateChgArea>& areas);

struct RatePointPair {
  int16_t x0, y0, x1, y1;
};
struct RateRow {
  int16_t colorCode;
  std::vector<RatePointPair> columns;  // one pair per column
};
struct RateRes {
  int16_t headerValue = 0;
  uint8_t format = 1;
  uint8_t columns = 0;
  std::vector<RateRow> rows;
};
// Header, the row table at 32, then the point pairs in row order.
Bytes WriteRateRes(const RateRes& res);

// ---- SML-change and SML ---------------------------------------------------

// Head (signature at 4, version 1, header offset 16), at 16 the flag, the
// area count and the identifier offsets, then the identifiers.
Bytes WriteSmlChgRes(uint32_t addDotRate, const std::vector<int16_t>& smlIds);

struct SmlColor {
  uint8_t code;
  uint16_t maxValue;
  std::vector<int16_t> weights;  // stored values, one per dot
  uint16_t dblGamma0;
  uint16_t dblGamma255;
  std::vector<uint16_t> rates;   // gradations per dot, dot after dot
};
struct SmlRes {
  uint16_t gradations;
  std::vector<SmlColor> colors;
};
// Header (directory at 20), a directory of four tables (colour, generation
// rate, dot information, double gamma; one entry per colour each), then per
// colour its record and its three blocks.
Bytes WriteSmlRes(const SmlRes& res);

// ---- dither and dither offset ---------------------------------------------

struct PlainDither {
  uint16_t width;
  uint16_t height;
  bool packed12 = false;  // 12-bit thresholds, two in three bytes
  uint16_t shift = 0;
  uint8_t horizontal = 1;  // shift direction
  std::vector<uint16_t> thresholds;  // row by row
};
Bytes WritePlainDither(const PlainDither& d);

struct UbecDither {
  uint32_t width;
  uint32_t height;
  uint32_t blockWidth;
  uint32_t blockHeight;
  uint32_t entries;  // per block
  int32_t shiftH = 0;
  int32_t shiftV = 0;
  std::vector<uint16_t> words;  // threshold | order << 12, block after block
};
Bytes WriteUbecDither(const UbecDither& d);

struct DitherOffsetEntry {
  uint8_t hMul, hDiv, hAdd, vMul, vDiv, vAdd;
};
Bytes WriteDitherOffset(uint32_t kind, const std::vector<DitherOffsetEntry>& entries);

}  // namespace zr::testkit
