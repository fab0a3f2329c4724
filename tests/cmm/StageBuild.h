// Profiles for the colour-management suites and the build of one profile
// direction down to its stage descriptions.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cmm/object/ObjParam.h"
#include "cmm/object/SamplingGrids.h"
#include "testkit/cmm/IccTestProfiles.h"
#include "testkit/cmm/StageChain.h"
#include "tests/cmm/IccBytes.h"
#include "tests/cmm/TagBytes.h"

namespace {

uint32_t S15(double v) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))); }

Bytes XYZTag(double x, double y, double z) { return Tag("XYZ ").U32(S15(x)).U32(S15(y)).U32(S15(z)).b; }

inline Bytes CurvTag(const std::vector<uint16_t>& entries) {
  Tag t("curv");
  t.U32(static_cast<uint32_t>(entries.size()));
  for (uint16_t e : entries) t.U16(e);
  return t.Pad4().b;
}

struct Opened {
  Bytes bytes;
  PVK_CMMIO io{};
  PVKPS_Profile* p = nullptr;
  int32_t code = 0;
  explicit Opened(Bytes b) : bytes(std::move(b)) {
    io = PVK_CMMIO{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
    code = mg_open_profile(&io, &p);
  }
  ~Opened() {
    if (p != nullptr) mg_close_profile(p);
  }
};

inline Bytes Standard(const std::string& name) {
  for (auto& profile : zr::testkit::StandardTestProfiles()) {
    if (profile.name == name) return profile.bytes;
  }
  ADD_FAILURE() << name;
  return {};
}

// The 2x3x5 "mAB " profile; its "grdi" curve is 0, 128, 255, or the
// identity 0, 255.
inline Bytes GridProfile(bool identityGradation = false) {
  const Bytes grdi = identityGradation ? Tag("grdi").U16(1).U16(2).U16(2).U16(0).U16(255).b
                                       : Tag("grdi").U16(1).U16(2).U16(3).U16(0).U16(128).U16(255).b;
  Bytes ebbp = Tag("ebbp").b;
  ebbp.resize(104, 0);
  return zr::testkit::GridProfile(grdi, ebbp);
}

// An RGB matrix-shaper profile with 256-entry tone curves.
inline Bytes MatrixProfile(const std::vector<uint16_t>& curve, bool withWhite) {
  IccBytes p;
  p.device_class = "mntr";
  p.colour_space = "RGB ";
  p.pcs = "XYZ ";
  p.tags = {{"rXYZ", XYZTag(0.4361, 0.2225, 0.0139)}, {"gXYZ", XYZTag(0.3851, 0.7169, 0.0971)},
            {"bXYZ", XYZTag(0.1431, 0.0606, 0.7141)}, {"rTRC", CurvTag(curve)},
            {"gTRC", CurvTag(curve)},                 {"bTRC", CurvTag(curve)}};
  if (withWhite) p.tags.push_back({"wtpt", XYZTag(0.9505, 1.0, 1.089)});
  return p.Build();
}

inline std::vector<uint16_t> Ramp(size_t n, double gamma) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(std::lround(65535.0 * std::pow(i / (n - 1.0), gamma)));
  return v;
}

// Profile record, graph and stages of one profile direction, released as a
// colour-matching object's builder releases them.
struct Stages {
  std::vector<ObjParam> stages;
  int32_t code = 0;
  ~Stages() {
    for (ObjParam& s : stages) mg_free_obj_param(&s);
  }
};

inline void Build(PVKPS_Profile* source, PVKPS_Profile* profile, uint32_t direction, uint32_t intent, Stages* out) {
  out->code = zr::testkit::BuildStages(source, profile, direction, intent, &out->stages);
}

// The builders' grids shrunk to a few points per axis (as a fuzz harness
// builds) while it lives; the product's grids again after.
struct ShrunkenGrids {
  static constexpr SamplingGrids kSmall{3, 5, 5, 10, 9, 3};
  int32_t code = mg_set_sampling_grids(&kSmall);
  ~ShrunkenGrids() { mg_set_sampling_grids(nullptr); }
};

inline std::vector<uint32_t> ElementKinds(const ProfileParam& p) {
  std::vector<uint32_t> kinds;
  for (int32_t i = 0; i < p.elementCount; ++i) kinds.push_back(p.elements[i].kind);
  return kinds;
}

}  // namespace
