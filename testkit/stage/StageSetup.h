// What the halftone stage reads of a print mode, set in the in-memory store
// over the print mode of PrintModeSetup.h, and a resource file that passes the
// stage's halftone-resource check.
#pragma once
#include <cstdint>
#include <string>

#include "testkit/params/FakePrtInfoSet.h"
#include "testkit/params/PrintModeSetup.h"
#include "testkit/pmindex/PmIndexModel.h"

namespace zr::testkit {

struct StageParams {
  std::string module;    // halftone library
  std::string resource;  // halftone resource file
  int32_t workers = 1;
  int32_t out_resolution = 360;
  int32_t subtype_base = 0;
  int32_t subtype_modulus = 1;
  int32_t subtype_shift = 0;
};

inline void SetupStage(FakePrtInfoSet& p, const StageParams& s) {
  SetupPrintMode(p);
  p.SetInt(1566, s.out_resolution);
  p.SetInt(1567, s.out_resolution);
  p.SetInt(289, s.workers);
  p.SetString(263, s.module);
  p.SetString(264, s.resource);
  p.SetInt(1560, s.subtype_base);
  p.SetInt(1571, s.subtype_modulus);
  p.SetInt(1583, s.subtype_shift);
  p.SetInt(1584, 0);
  p.SetInt(1044, 0);
  p.SetInt(1568, 1);
  p.SetInt(308, 0);
}

// A file with the halftone resource's signature (its content is the
// reference print-mode model).
inline void WriteHalftoneResource(const std::string& path) {
  PmIndexModel m = SampleModel();
  m.signature = "JAR";
  WritePmIndexFile(m, path);
}

}  // namespace zr::testkit
