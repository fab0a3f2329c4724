// A resource file of one photo print mode of the 16-colour engine's test
// resources (1 bit per ink; ordered dither, or hybrid for halftone type 5),
// as the library suites of both generations load it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "testkit/tdff/TdffWriter.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::testkit {

inline void WritePhotoModeFile(const std::string& path, int htType = 3) {
  namespace q8 = zr::hte::q8test;
  constexpr int kResourceDir = 0x40000015;
  q8::ModeLine mode = q8::PhotoMode();
  mode["OUT_BIT"] = "1";
  mode["Halftone"] = htType == 5 ? "hybrid" : "dither";
  const std::string index = q8::IndexOf({mode});
  const std::map<int, Bytes> res = {
      {10, q8::Lut17()}, {20, q8::Rate()}, {30, q8::Sml256()}, {40, q8::PlainDither(16, 2, 1000)}, {41, q8::RhOffsets()}};
  TdffWriter w;
  w.Raw({kResourceDir, 0}, std::vector<uint8_t>(index.begin(), index.end()));
  for (const auto& [id, bytes] : res) w.Raw({kResourceDir, id}, bytes);
  w.WriteFile(path);
}

}  // namespace zr::testkit
