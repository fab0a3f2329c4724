// Writes command-resource files for tests and fuzz seeds, from a plain
// model, field by field as the file format lays them out (little-endian
// int32 fields, one-byte flags), independently of the plug-in's reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zr::testkit {

struct ComResElement {
  int32_t kind = 0;       // 0 direct, 1 reference, 2 calculated, 3 repetition
  int32_t data_type = 6;
  int32_t out_type = 0;   // written for versions 101 and 110
  int32_t byte_order = 0; // written for version 110
  std::vector<uint8_t> bytes;  // direct and repetition
  int32_t repeat = 0;          // repetition
  int32_t param_id = 0, length = 0;
  int8_t fixed = 0, fill = 0;  // reference
  int32_t calc = 0, first = 0, last = 0;  // calculated

  static ComResElement Direct(std::vector<uint8_t> b, int32_t out_type = 0);
  static ComResElement Repeat(std::vector<uint8_t> b, int32_t count);
  static ComResElement Reference(int32_t id, int32_t type, int32_t order = 0, int32_t length = 0, int8_t fixed = 0,
                                 int8_t fill = 0, int32_t out_type = 0);
  static ComResElement Calc(int32_t calc, int32_t type, int32_t first, int32_t last, int32_t order = 0);
};

using ComResCommand = std::vector<ComResElement>;

struct ComResPhase {
  int32_t type = 0;
  std::vector<ComResCommand> commands;
};

struct ComResFile {
  std::string version = "110";
  std::vector<ComResPhase> phases;
};

std::vector<uint8_t> WriteComRes(const ComResFile& file);
void WriteComResFile(const ComResFile& file, const std::string& path);

}  // namespace zr::testkit
