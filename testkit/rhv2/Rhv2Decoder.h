// An RHv2 strip reader written from the format description alone, for tests:
// it undoes the strip header, the size tables, the raw-row marker and the
// token stream of every row plane, and refuses anything malformed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zr::testkit {

struct Rhv2Strip {
  int type = 0;          // header byte 1
  int channels = 0;      // header byte 2 (4 x groups)
  int flags = 0;         // header byte 3
  uint32_t rows = 0;
  int planesPerGroup = 0;
  // sizes[g][row][plane] from the tables; planes[g][plane][row] the decoded
  // bytes of that row plane.
  std::vector<std::vector<std::vector<uint32_t>>> sizes;
  std::vector<std::vector<std::vector<std::vector<uint8_t>>>> planes;
  size_t bytes = 0;  // bytes the strip took
};

// Reads a strip of rows of width pixels. planesPerGroup is 1 for one-byte
// images (stored raw), else 4. An empty string means success, else the reason.
std::string DecodeRhv2Strip(const uint8_t* data, size_t size, int width, Rhv2Strip* strip);

// Decodes one coded row plane of width bytes (no raw marker handling).
std::string DecodeRhv2RowPlane(const uint8_t* data, size_t size, int width, std::vector<uint8_t>* row);

}  // namespace zr::testkit
