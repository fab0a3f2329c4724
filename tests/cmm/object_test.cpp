/*
 * Tests a colour-management library from profile bytes to finished conversion stages. Profiles are
 * built in memory and opened, queries pick the tags that apply, and a profile parameter lists them
 * as ordered elements. Builders turn those elements into filter-graph nodes owned by an arena, and
 * a conversion pass flattens the graph into stage records that own their data. Some tests enter
 * midway with hand-made elements, whose tag pointers borrow the decoded record, so that record has
 * to outlive the graph building. The allocation-failure setting and the live-block count are
 * shared by the whole process, so a test that arms a failure sets it back to 0.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <string>
#include <vector>

#include "cmm/object/CmInterface.h"
#include "cmm/object/ObjParam.h"
#include "testkit/cmm/IccTestProfiles.h"
#include "tests/cmm/StageBuild.h"


// ---------------------------------------------------------------- queries

TEST(CmQueries, HeaderChecks) {
  struct Case {
    const char* device_class;
    const char* space;
    int32_t code;
  } cases[] = {
      {"prtr", "CMYK", CM_OK}, {"mntr", "FCLR", CM_OK}, {"prtr", "XYZ ", CM_ERR_NOT_SUPPORTED},
      {"prtr", "2CLR", CM_ERR_NOT_SUPPORTED}, {"nmcl", "CMYK", CM_ERR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    // Taken before the inner block so that the profile and its bytes are gone again when the count
    // is compared. A refused header must release what it had allocated, just as an accepted one
    // does on close.
    const int64_t live = ecMem_LiveBlocks();
    {
      IccBytes b;
      b.device_class = c.device_class;
      b.colour_space = c.space;
      Opened o(b.Build());
      EXPECT_EQ(o.code, c.code) << c.device_class << " " << c.space;
      // A refused open has to hand back a null profile, so callers can test either the code or the
      // pointer.
      EXPECT_EQ(o.p == nullptr, c.code != CM_OK);
    }
    EXPECT_EQ(ecMem_LiveBlocks(), live);
  }
  EXPECT_EQ(get_color_info("YCbr"), 7u);
  // The leading character of an nCLR space is a hexadecimal digit, so F gives 15 channels.
  EXPECT_EQ(get_channel_num(get_color_info("FCLR")), 15);
  // A code the library knows passes through unchanged, while one it does not know collapses to
  // CM_ERR_OTHER.
  EXPECT_EQ(convert_ps_ret_code(-1201), -1201);
  EXPECT_EQ(convert_ps_ret_code(-1), CM_ERR_OTHER);
}

TEST(CmQueries, MatchTypesAndLutTags) {
  const Bytes lut = CurvTag({0, 65535});  // any tag body will do for presence
  struct Case {
    std::vector<std::string> tags;
    uint32_t direction;
    // The rows pin the order of preference. A LUT needs table 0 of the asked direction, so A2B1
    // alone or A2B0 asked for direction 1 gives nothing. A LUT wins over kTRC, three colorants win
    // over kTRC, and with bXYZ absent the answer drops to gray. A direction other than 0 or 1
    // matches nothing.
    uint32_t match;
  } cases[] = {
      {{"A2B1"}, 0, kMatchNone},
      {{"A2B0"}, 0, kMatchLut},
      {{"A2B0"}, 1, kMatchNone},
      {{"B2A0", "kTRC"}, 1, kMatchLut},
      {{"rXYZ", "gXYZ", "bXYZ", "kTRC"}, 0, kMatchMatrix},
      {{"rXYZ", "gXYZ", "kTRC"}, 0, kMatchGray},
      {{"A2B0"}, 2, kMatchNone},
  };
  for (const Case& c : cases) {
    IccBytes b;
    for (const auto& t : c.tags) b.tags.push_back({t, lut});
    Opened o(b.Build());
    ASSERT_EQ(o.code, CM_OK);
    EXPECT_EQ(check_match_type(o.p, c.direction), c.match) << c.tags[0] << " " << c.direction;
  }
  // Four characters and the terminator, the exact size the names need.
  char a2b[5], b2a[5];
  // Intent 3, the absolute one, has no table of its own and shares the tables of intent 1, hence
  // the suffix 1 in both names.
  get_tag_table_name(3, a2b, b2a);
  EXPECT_STREQ(a2b, "A2B1");
  EXPECT_STREQ(b2a, "B2A1");
  Opened cmyk(Standard("CMYK lut16"));
  EXPECT_EQ(is_clut(cmyk.p, 0, 0), 1);
  EXPECT_EQ(is_clut(cmyk.p, 1, 1), 0);  // no BToA1
}

TEST(CmQueries, WhitePoint) {
  Rational w[3];
  // The flag decides whether the profile carries a white point. Without one the call still
  // succeeds and reports D50: 0xF6D6 / 0x10000 is about 0.9642 and 0xD32D / 0x10000 about 0.8249.
  Opened without(MatrixProfile(Ramp(256, 2.2), false));
  ASSERT_EQ(get_white_point(without.p, w), CM_OK);
  EXPECT_EQ(w[0].numerator, 0xF6D6);
  EXPECT_EQ(w[1].numerator, 0x10000);
  EXPECT_EQ(w[2].numerator, 0xD32D);
  for (const Rational& r : w) EXPECT_EQ(r.denominator, 0x10000);
  Opened with(MatrixProfile(Ramp(256, 2.2), true));
  ASSERT_EQ(get_white_point(with.p, w), CM_OK);
  EXPECT_EQ(w[0].numerator, static_cast<int32_t>(S15(0.9505)));
  EXPECT_EQ(w[2].numerator, static_cast<int32_t>(S15(1.089)));
  // Without its tag list the white is unknown, not "1, 1, 1".
  ecMem_FailAllocationAt(1);
  EXPECT_EQ(get_white_point(with.p, w), CM_ERR_MEMORY);
  // Zero switches the failure off. Left armed, it would reach into the tests that run afterwards
  // in the same process.
  ecMem_FailAllocationAt(0);
}

// A tag reaching past the data is not recognised before any block of its
// declared size is asked for: with memory short that is still the answer.
TEST(CmQueries, TagPastTheDataUnread) {
  IccBytes b;
  b.tags = {{"wtpt", Bytes(20, 1)}};
  Bytes bytes = b.Build();
  // The size field of the first tag entry: 128 header bytes, 4 for the tag count, then 4 for the
  // signature and 4 for the offset make 140. It is patched after building because the builder
  // writes the true size.
  IccBytes::Put32(bytes, 140, 0x7FFFFF00);  // the tag's size
  Opened o(bytes);
  ASSERT_EQ(o.code, CM_OK);
  // Starts null so that the last check can show that neither refused call stored a pointer.
  void* record = nullptr;
  EXPECT_EQ(get_tag_info(o.p, "wtpt", &record), CM_ERR_NOT_RECOGNISED);
  ecMem_FailAllocationAt(2);  // the first block after the tag list
  EXPECT_EQ(get_tag_info(o.p, "wtpt", &record), CM_ERR_NOT_RECOGNISED);
  ecMem_FailAllocationAt(0);
  EXPECT_EQ(record, nullptr);
}

TEST(CmQueries, ElementOrders) {
  const Bytes srgb = Standard("sRGB"), cmyk = Standard("CMYK lut16"), gray = Standard("gray");
  const Bytes grid = GridProfile();
  struct Case {
    const char* name;
    const Bytes* profile;
    uint32_t direction;
    uint32_t intent;
    // The expected order is the order of processing. From device to connection space, curves come
    // before the matrix and the white point comes last; the other direction is the mirror image.
    // The white point appears only in the rows with intent 3, as the two sRGB rows for direction 0
    // show: intent 3 has three elements, intent 1 has two.
    std::vector<uint32_t> kinds;
  } cases[] = {
      {"A2B LUT", &cmyk, 0, 3, {kElementLut, kElementWhitePoint}},
      {"A2B LUT grdi", &grid, 0, 0, {kElementGradation, kElementLut}},
      {"A2B matrix", &srgb, 0, 3, {kElementRgbCurves, kElementMatrix, kElementWhitePoint}},
      {"A2B matrix", &srgb, 0, 1, {kElementRgbCurves, kElementMatrix}},
      {"A2B gray", &gray, 0, 3, {kElementGrayCurve, kElementWhitePoint}},
      {"B2A LUT", &cmyk, 1, 3, {kElementWhitePoint, kElementLut}},
      {"B2A matrix", &srgb, 1, 3, {kElementWhitePoint, kElementMatrix, kElementRgbCurves}},
      {"B2A gray", &gray, 1, 3, {kElementWhitePoint, kElementGrayCurve}},
  };
  Opened source(srgb);
  for (const Case& c : cases) {
    Opened o(*c.profile);
    ASSERT_EQ(o.code, CM_OK) << c.name;
    const ProfilePair pair{source.p, 0, o.p, c.intent};
    const PVK_CMOPTION options{};
    ProfileParam param{};
    ASSERT_EQ(mg_create_profile_param(&pair, c.direction, &options, &param), CM_OK) << c.name;
    EXPECT_EQ(ElementKinds(param), c.kinds) << c.name;
    for (const ProfileElement& e : std::vector<ProfileElement>(param.elements, param.elements + param.elementCount)) {
      if (e.kind == kElementMatrix || e.kind == kElementRgbCurves) {
        // The inverse flag carries the direction itself, so one set of tags serves both ways and
        // the graph builder learns from the element which to build.
        EXPECT_EQ(e.curves.inverse, c.direction);
      }
    }
    EXPECT_EQ(mg_delete_profile_param(&param), CM_OK);
    // Deleting leaves the parameter in a state that the next delete recognises as empty, so a
    // repeat is reported and does not free twice.
    EXPECT_EQ(mg_delete_profile_param(&param), CM_ERR_NO_RECORD);
  }
  // A LUT profile asked for an intent it has no table for falls back to tag 0.
  Opened lut(cmyk);
  TagSelection sel;
  char name[5];
  EXPECT_EQ(get_a2b_count(lut.p, 2, &sel, kMatchLut, name), 1);
  EXPECT_STREQ(name, "A2B0");
}

// ---------------------------------------------------------------- curves

namespace {

// Owns a filter graph for the length of a test. The constructor starts the arena and makes the
// input node that the builders extend; the destructor clears the arena, so node pointers taken
// from it must not be used after the scope ends.
struct Graph {
  FilterGraph g{};
  FilterGraphNode* entry = nullptr;
  Graph(ColourCode in, ColourCode out) {
    EXPECT_EQ(filter_graph_begin(&g, 2, 4), CM_OK);  // small, so the arena grows
    entry = build_filter_graph_input_node(&g, in, out);
  }
  ~Graph() { clear_arena(&g); }
  // Walks the arena and not the links, so it also counts nodes that no output reaches. The arena
  // holds other items besides nodes; the test of itemKind comes first in the && so that such an
  // item is not read as a node.
  int Count(uint32_t kind) const {
    int n = 0;
    for (int32_t i = 0; i < g.arena.count; ++i) {
      const auto* node = static_cast<const FilterGraphNode*>(g.arena.items[i].pointer);
      n += g.arena.items[i].itemKind == kArenaNode && node->kind == kind ? 1 : 0;
    }
    return n;
  }
};

}  // namespace

TEST(CmCurves, TopLevelCurveForms) {
  struct Case {
    std::vector<uint16_t> entries;
    // No entries means gamma 1, and one entry is a gamma with 8 fraction bits, so 0x0100 is 1.0.
    // For 0x0233 the expected value is 0x23333 / 65536 = 2.19999695, the fraction byte 0x33 taken
    // twice, and not the plain 563 / 256 = 2.19921875. The tolerance of 1e-8 tells the two apart.
    double gamma;  // 0: a sampled curve
  } cases[] = {{{}, 1.0}, {{0x0100}, 1.0}, {{0x0233}, 2.19999695}, {{0, 30000, 65535}, 0}};
  for (const Case& c : cases) {
    const Decoded tag = Decode(CurvTag(c.entries));
    ProfileElement element{};
    element.kind = kElementGrayCurve;
    // The element only borrows the record, so tag has to stay alive until the graph has been
    // built. The cast is needed because the field is not const.
    element.tag = const_cast<uint8_t*>(tag.record.data());
    Graph graph(kColourGray, kColourXYZ);
    FilterGraphNode* join = build_filter_graph_kcurve(graph.entry, &graph.g, kColourGray, kColourXYZ, &element);
    ASSERT_EQ(graph.g.status, CM_OK);
    ASSERT_NE(join, graph.entry);
    const FilterGraphNode* curve = join->inputs[0].node;
    if (c.gamma > 0) {
      ASSERT_EQ(curve->kind, kNodeParametric);
      EXPECT_EQ(curve->parametric.function, 0u);
      EXPECT_NEAR(curve->parametric.params[0], c.gamma, 1e-8) << c.entries.size();
    } else {
      ASSERT_EQ(curve->kind, kNodeSampledCurve);
      EXPECT_EQ(curve->lut.table->values[1], 30000u);
    }
  }
}

// A parametric curve naming a function the curve type does not define is
// function 0 with every parameter 0; a tone-curve tag of another type is a
// curve of no form, which passes its channel on (gamma 1 in a parametric
// set). The profile is accepted, in both directions.
TEST(CmCurves, UndefinedFunctionsAndOtherTypesAreAccepted) {
  IccBytes p;
  p.device_class = "mntr";
  p.colour_space = "RGB ";
  p.pcs = "XYZ ";
  p.tags = {{"rXYZ", XYZTag(0.4361, 0.2225, 0.0139)},
            {"gXYZ", XYZTag(0.3851, 0.7169, 0.0971)},
            {"bXYZ", XYZTag(0.1431, 0.0606, 0.7141)},
            {"rTRC", Tag("para").U16(7).U16(0).U32(0x00020000).U32(0x00010000).b},
            {"gTRC", Tag("sf32").U32(0x00010000).U32(0x00020000).b},
            {"bTRC", Tag("para").U16(0).U16(0).U32(0x0001CCCD).b}};
  Opened o(p.Build());
  ASSERT_EQ(o.code, CM_OK);
  for (uint32_t direction : {0u, 1u}) {
    Stages a;
    // Direction 1 gets a source profile as well, here the same one; direction 0 is built without a
    // source.
    Build(direction == 1 ? o.p : nullptr, o.p, direction, 0, &a);
    ASSERT_EQ(a.code, CM_OK) << direction;
    // The device curves sit at the device end of the chain: first when going from device to
    // connection space, last when coming back.
    const ObjParam& curves = direction == 0 ? a.stages.front() : a.stages.back();
    ASSERT_EQ(curves.kind, kStageParametric) << direction;
    ASSERT_EQ(curves.parametric.channels, 3u);
    const ParametricCurve* c = curves.parametric.curves;
    EXPECT_EQ(c[0].function, 0u);
    for (double v : c[0].params) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(c[1].function, 0u);
    EXPECT_EQ(c[1].params[0], 1.0);
    // 0x0001CCCD is 117965, and 117965 / 65536 is about 1.800003, which is why the check allows
    // 1e-4.
    EXPECT_NEAR(c[2].params[0], 1.8, 1e-4);
    EXPECT_EQ(c[0].inverse, direction);
  }
  // A whole object of it, sampled.
  PVK_CMPROFILE one[1] = {{o.p, 1}};
  const PVK_CMOPTION none{};
  CMObj* object = nullptr;
  ASSERT_EQ(PVK_CMCreateCMObj(one, 1, 1, const_cast<PVK_CMOPTION*>(&none), &object), CM_OK);
  EXPECT_EQ(PVK_CMFreeCMObj(object), CM_OK);
}

TEST(CmCurves, InverseLookup) {
  std::vector<uint16_t> identity(256);
  for (size_t i = 0; i < 256; ++i) identity[i] = static_cast<uint16_t>(257 * i);
  // The last entry stands at full scale.
  EXPECT_EQ(curve_lookup_inverse(identity.data(), 256, 65535), 65535);
  // Entry 128 of 256 holds this value, and its position 128 / 255 of full scale is 32896, the same
  // number.
  EXPECT_EQ(curve_lookup_inverse(identity.data(), 256, 257 * 128), 257 * 128);
  const std::vector<uint16_t> inner = {1000, 2000, 60000};
  // Outside the range of the entries the result clamps: at or below the first entry it is 0, above
  // the last it is 65535.
  EXPECT_EQ(curve_lookup_inverse(inner.data(), 3, 999), 0);
  EXPECT_EQ(curve_lookup_inverse(inner.data(), 3, 1000), 0);
  EXPECT_EQ(curve_lookup_inverse(inner.data(), 3, 60001), 65535);
  // An exact hit on entry 1 of 0..2 lies halfway, and 32767.5 rounds up to 32768.
  EXPECT_EQ(curve_lookup_inverse(inner.data(), 3, 2000), 32768);
  const std::vector<uint16_t> bent = {0, 40000, 20000, 65535};  // not monotonic at 30000
  // 30000 is three quarters of the way through segment 0 of 3, so the position is 0.25 of full
  // scale: 16383.75, rounded to 16384.
  EXPECT_EQ(curve_lookup_inverse(bent.data(), 4, 30000), 16384);  // the first segment that holds it
  // With a count of 1 only the entry 0 is seen, and 500 lies above it, so this is the clamp at the
  // top and no segment is needed.
  EXPECT_EQ(curve_lookup_inverse(bent.data(), 1, 500), 65535);
}

TEST(CmCurves, InverseAgreesWithLittleCms) {
  const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* forms[2] = {cmsBuildGamma(nullptr, 2.2), cmsBuildParametricToneCurve(nullptr, 4, srgb)};
  for (cmsToneCurve* form : forms) {
    for (size_t n : {256u, 1024u}) {
      // The same rounded 16-bit samples feed both sides, so a difference comes from the inversion
      // and not from the source curve.
      std::vector<uint16_t> entries(n);
      for (size_t i = 0; i < n; ++i) {
        entries[i] = cmsEvalToneCurve16(form, static_cast<cmsUInt16Number>(std::lround(i * 65535.0 / (n - 1))));
      }
      cmsToneCurve* sampled = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(n), entries.data());
      const Decoded tag = Decode(CurvTag(entries));
      ProfileElement element{};
      element.kind = kElementRgbCurves;
      // One record serves all three channels; nothing here is written through the pointers.
      for (auto& t : element.curves.tags) t = const_cast<uint8_t*>(tag.record.data());
      element.curves.inverse = 1;
      Graph graph(kColourXYZ, kColourRGB);
      FilterGraphNode* join = build_filter_graph_curve(graph.entry, &graph.g, kColourXYZ, kColourRGB, &element);
      ASSERT_EQ(graph.g.status, CM_OK);
      const LutTable* t = join->inputs[2].node->lut.table;
      // The reversed table has a fifth more points than the curve, in integer division: 256 gives
      // 256 + 51 = 307 and 1024 gives 1024 + 204 = 1228.
      ASSERT_EQ(t->gridPoints[0], n + n / 5);
      // Reversed finely enough that its own sampling adds no error where
      // the inverse is steep.
      cmsToneCurve* reversed = cmsReverseToneCurveEx(16384, sampled);
      // A value held by a flat run of entries has no single inverse.
      auto ambiguous = [&](uint32_t y) {
        for (size_t i = 0; i + 1 < n; ++i) {
          if (entries[i] == y && entries[i + 1] == y) return true;
        }
        return false;
      };
      int worst = 0;
      for (uint32_t j = 0; j < t->gridPoints[0]; ++j) {
        const auto x = static_cast<cmsUInt16Number>(uint64_t{j} * 65535 / (t->gridPoints[0] - 1));
        if (ambiguous(x)) continue;
        const int d = std::abs(static_cast<int>(t->values[j]) - cmsEvalToneCurve16(reversed, x));
        worst = std::max(worst, d);
      }
      EXPECT_LE(worst, 2) << n;
      cmsFreeToneCurve(reversed);
      cmsFreeToneCurve(sampled);
    }
    cmsFreeToneCurve(form);
  }
}

// ---------------------------------------------------------------- graphs

namespace {

// A lut16 tag with 3 inputs, 3 outputs and 2 grid points a side. Both curve sets are two-point
// straight lines and the CLUT has 2 * 2 * 2 * 3 = 24 values, so between two tags made here only
// the matrix differs.
Bytes Lut16Tag(const uint32_t matrix[9]) {
  Tag t("mft2");
  t.U8(3).U8(3).U8(2).U8(0);
  for (int i = 0; i < 9; ++i) t.U32(matrix[i]);
  t.U16(2).U16(2);
  for (int i = 0; i < 3 * 2; ++i) t.U16(i % 2 ? 65535 : 0);
  for (int i = 0; i < 8 * 3; ++i) t.U16(static_cast<uint16_t>(i * 1000));
  for (int i = 0; i < 3 * 2; ++i) t.U16(i % 2 ? 65535 : 0);
  return t.b;
}

// An "mAB " with B curves (gamma 1 "para") and a matrix with offsets.
Bytes MabWithMatrix() {
  Tag t("mAB ");
  t.U8(3).U8(3).U16(0);
  // Offsets count from the start of the tag: 8 bytes of type header, 4 of channel counts and 20 of
  // offsets put the matrix at 32, and its 12 words of 4 bytes put the B curves at 80. A zero
  // offset marks a part as absent.
  t.U32(32 + 48).U32(32).U32(0).U32(0).U32(0);  // B, matrix, M, CLUT, A
  // Words 0, 4 and 8 are the unit diagonal and word 11 is an offset of 0.5 on the third channel,
  // so the matrix is not an identity and cannot be dropped on that ground.
  for (int i = 0; i < 12; ++i) t.U32(i % 4 == 0 && i < 9 ? 0x10000 : i == 11 ? 0x8000 : 0);
  // Each curve takes 16 bytes, so the next one starts on a 4-byte boundary without padding.
  for (int k = 0; k < 3; ++k) t.Raw(Tag("para").U16(0).U16(0).U32(0x10000).b);
  return t.b;
}

}  // namespace

TEST(CmGraphs, NodesLeftOut) {
  const uint32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
  const uint32_t scaled[9] = {0x20000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
  struct Case {
    const char* name;
    Bytes tag;
    ColourCode out;
    // The number of matrix nodes expected. An identity in a lut16 leaves none, and the same mAB
    // tag gets its matrix node for XYZ output but not for Lab.
    int matrices;
  } cases[] = {
      {"lut16 identity", Lut16Tag(identity), kColourLab, 0},
      {"lut16 scaled", Lut16Tag(scaled), kColourLab, 1},
      {"mAB to Lab", MabWithMatrix(), kColourLab, 0},
      {"mAB to XYZ", MabWithMatrix(), kColourXYZ, 1},
  };
  for (const Case& c : cases) {
    const Decoded tag = Decode(c.tag);
    ASSERT_FALSE(tag.record.empty()) << c.name;
    ProfileElement element{};
    element.kind = kElementLut;
    element.tag = const_cast<uint8_t*>(tag.record.data());
    Graph graph(kColourRGB, c.out);
    FilterGraphNode* last = build_filter_graph_3dlut(graph.entry, &graph.g, kColourRGB, c.out, &element);
    EXPECT_EQ(graph.g.status, CM_OK) << c.name;
    EXPECT_NE(last, graph.entry) << c.name;
    EXPECT_EQ(graph.Count(kNodeMatrix), c.matrices) << c.name;
  }
  // Equal whites add nothing; different ones a scaling node.
  Graph graph(kColourXYZ, kColourXYZ);
  const Rational d50[3] = {{0xF6D6, 0x10000}, {0x10000, 0x10000}, {0xD32D, 0x10000}};
  const Rational d65[3] = {{static_cast<int32_t>(S15(0.9505)), 0x10000}, {0x10000, 0x10000}, {static_cast<int32_t>(S15(1.089)), 0x10000}};
  EXPECT_EQ(build_filter_graph_white_point(graph.entry, &graph.g, d50, d50), graph.entry);
  FilterGraphNode* scaling = build_filter_graph_white_point(graph.entry, &graph.g, d50, d65);
  ASSERT_EQ(scaling->kind, kNodeWhiteScaling);
  // The scale is the first white over the second, kept with 16 fraction bits; adding 0.5 before
  // truncation rounds it. For X that is about 0.9642 / 0.9505, or 1.0144.
  EXPECT_EQ(scaling->scale[0].numerator, static_cast<int32_t>(std::trunc(0xF6D6 / double(S15(0.9505)) * 65536 + 0.5)));
  EXPECT_EQ(build_filter_graph_white_point_for_b2a(graph.entry, &graph.g, d50)->scale[1].numerator, 0x10000);
}

TEST(CmGraphs, NestedCurveSets) {
  // B curves only: three empty "curv" add nothing; one table among gamma
  // curves makes the whole set sampled.
  auto mab = [](const std::vector<Bytes>& curves) {
    Tag t("mAB ");
    t.U8(3).U8(3).U16(0).U32(32).U32(0).U32(0).U32(0).U32(0);
    // Curves follow one another on 4-byte boundaries. The one-entry curve takes 14 bytes and the
    // three-entry one 18, so without the padding the next curve would be looked for in the wrong
    // place.
    for (const Bytes& c : curves) t.Raw(c).Pad4();
    return t.b;
  };
  const Bytes empty = CurvTag({}), gamma = CurvTag({0x0233}), table = CurvTag({0, 20000, 65535});
  struct Case {
    std::vector<Bytes> curves;
    int parametric, sampled;
  } cases[] = {
      {{empty, empty, empty}, 0, 0},
      {{empty, gamma, gamma}, 3, 0},
      {{gamma, table, empty}, 0, 3},
  };
  for (const Case& c : cases) {
    const Decoded tag = Decode(mab(c.curves));
    ASSERT_FALSE(tag.record.empty());
    ProfileElement element{};
    element.kind = kElementLut;
    element.tag = const_cast<uint8_t*>(tag.record.data());
    Graph graph(kColourRGB, kColourLab);
    FilterGraphNode* last = build_filter_graph_3dlut(graph.entry, &graph.g, kColourRGB, kColourLab, &element);
    EXPECT_EQ(graph.g.status, CM_OK);
    EXPECT_EQ(graph.Count(kNodeParametric), c.parametric);
    EXPECT_EQ(graph.Count(kNodeSampledCurve), c.sampled);
    if (c.parametric + c.sampled == 0) {
      // With nothing added the builder returns the node it was given, which callers can use as the
      // new end of the chain without a special case.
      EXPECT_EQ(last, graph.entry);
    }
    if (c.sampled == 3) {
      // The gamma curve sampled: 4096 points of x^2.2.
      const LutTable* t = last->inputs[0].node->lut.table;
      ASSERT_EQ(t->gridPoints[0], 4096u);
      EXPECT_NEAR(t->values[2048], 65535 * std::pow(2048 / 4095.0, 2.19999695), 1.0);
      EXPECT_EQ(last->inputs[2].node->lut.table->values[1], 65535u);  // empty curve: identity
    }
  }
}

TEST(CmGraphs, TablesAndRefusals) {
  // Corner offsets follow the true strides when grid counts differ.
  const uint32_t grid[3] = {2, 3, 5};
  LutTable* t = lut_create(3, grid, 3);
  ASSERT_NE(t, nullptr);
  // Bit 0 of the index steps the first channel, bit 1 the second and bit 2 the third. With 3
  // outputs the strides are 3 for the last channel, 5 * 3 = 15 for the middle and 3 * 15 = 45 for
  // the first, so corner 5 is 45 + 3 = 48.
  const uint32_t corners[8] = {0, 45, 15, 60, 3, 48, 18, 63};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(t->cornerOffsets[c], corners[c]) << c;
  lut_free(t);
  const uint32_t huge[4] = {80, 80, 80, 80};
  // 80 to the fourth power times 4 outputs is 163,840,000 values, past the limit, so creation
  // returns null.
  EXPECT_EQ(lut_create(4, huge, 4), nullptr);
  EXPECT_GT(lut_table_bytes(4, huge, 4), kLutTableLimit);
  const uint32_t one[2] = {17, 1};
  EXPECT_EQ(lut_create(2, one, 3), nullptr);

  // A CLUT beyond the size limit fails the graph instead of being skipped.
  alignas(8) uint8_t clut[24] = {80, 80, 80, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  // Laid out by hand like a decoded tag: type index first, then the body with its channel counts
  // and offsets, then the address of the CLUT as eight bytes at body + 40. The clut array must
  // therefore outlive the graph below.
  alignas(8) uint8_t record[kIccTagBodyOffset + 80] = {};
  const uint32_t typeIndex = kIccMAB;
  std::memcpy(record, &typeIndex, 4);
  uint8_t* body = record + kIccTagBodyOffset;
  std::memcpy(body, "mAB ", 4);
  body[8] = body[9] = 4;
  const uint32_t clutOffset = 32;
  std::memcpy(body + 24, &clutOffset, 4);
  const uint64_t clutAddress = reinterpret_cast<uintptr_t>(clut);
  std::memcpy(body + 32 + 8, &clutAddress, 8);
  ProfileElement element{};
  element.kind = kElementLut;
  element.tag = record;
  {
    Graph graph(kColourCMYK, kColourCMYK);
    build_filter_graph_3dlut(graph.entry, &graph.g, kColourCMYK, kColourCMYK, &element);
    EXPECT_EQ(graph.g.status, CM_ERR_NOT_RECOGNISED);
  }
  // A singular colorant matrix cannot be inverted.
  const Decoded zero = Decode(XYZTag(0, 0, 0));
  ProfileElement matrix{};
  matrix.kind = kElementMatrix;
  for (auto& tag : matrix.curves.tags) tag = const_cast<uint8_t*>(zero.record.data());
  matrix.curves.inverse = 1;
  uint32_t words[12] = {};
  EXPECT_EQ(matrix_invert(words, words), 0);
  // Nor can a nearly singular one whose inverse leaves the words' range
  // (1/65536 on the diagonal: an inverse of 65536); 1/2 inverts to 2.
  for (const auto& [fraction, inverted] : {std::pair{1u, 0}, std::pair{0x8000u, 1}}) {
    uint32_t near[12] = {};
    // These words keep the fraction in the upper half and the integer in the lower. A fraction of
    // 1 is thus 1/65536, whose inverse does not fit a signed 16-bit integer part, and 0x8000 is
    // 1/2, whose inverse is the plain word 2.
    for (int i : {0, 4, 8}) near[i] = fraction << 16;
    EXPECT_EQ(matrix_invert(near, near), inverted) << fraction;
    if (inverted) {
      EXPECT_EQ(near[0], 2u);
    }
  }
  Graph graph(kColourXYZ, kColourRGB);
  // On failure the builder returns its input node and leaves the error in the graph's status, so
  // the returned pointer alone does not show that something went wrong.
  EXPECT_EQ(build_filter_graph_matrix(graph.entry, &graph.g, kColourXYZ, kColourRGB, &matrix), graph.entry);
  EXPECT_EQ(graph.g.status, CM_ERR_NOT_SUPPORTED);
}

// ---------------------------------------------------------------- stages

TEST(CmStages, CurvesAndMatrixFlattenToTwo) {
  const std::vector<uint16_t> curve = Ramp(256, 2.2);
  Opened o(MatrixProfile(curve, false));
  ASSERT_EQ(o.code, CM_OK);
  const ProfilePair pair{nullptr, 0, o.p, 0};
  const PVK_CMOPTION options{};
  ProfileParam param{};
  ASSERT_EQ(mg_create_profile_param(&pair, 0, &options, &param), CM_OK);
  FilterGraph graph{};
  ASSERT_EQ(create_filtergraph(&param, 1, &graph), CM_OK);
  // The graph does not lean on the parameter once it is built, so the parameter can go before the
  // conversion starts.
  mg_delete_profile_param(&param);
  int32_t count = 0;
  // Counting comes first so that the caller can size the array. The second argument marks the
  // pass: 0 for the count here and 1 for the filling below, so nodes visited while counting are
  // not taken as already converted.
  convert_filtergraph_count(graph.outputNode, 0, &count);
  EXPECT_EQ(count, 2);
  std::vector<ObjParam> stages(2);
  int32_t index = 0;
  ASSERT_EQ(convert_filtergraph_to_obj_param(graph.outputNode, 1, stages.data(), &index, 2), CM_OK);
  EXPECT_EQ(index, 2);
  // The same pass again makes nothing.
  EXPECT_EQ(convert_filtergraph_to_obj_param(graph.outputNode, 1, stages.data(), &index, 2), CM_OK);
  EXPECT_EQ(index, 2);
  clear_arena(&graph);  // the stages keep their own copies

  ASSERT_EQ(stages[0].kind, kStageCurves);
  EXPECT_EQ(stages[0].inColour, 1u);
  EXPECT_EQ(stages[0].curves.channels, 3);
  EXPECT_EQ(stages[0].curves.role, 2u);
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(stages[0].curves.counts[c], 256u);
    EXPECT_EQ(std::vector<uint32_t>(stages[0].curves.tables[c], stages[0].curves.tables[c] + 256),
              std::vector<uint32_t>(curve.begin(), curve.end()));
  }
  ASSERT_EQ(stages[1].kind, kStageMatrix);
  EXPECT_EQ(stages[1].outColour, 3u);
  EXPECT_EQ(stages[1].matrix.offset, nullptr);
  // Rows are X, Y, Z and columns are the red, green and blue colorants, so [0][1] is the X of
  // green.
  EXPECT_EQ(stages[1].matrix.matrix[0][1].numerator, static_cast<int32_t>(S15(0.3851)));  // gX
  EXPECT_EQ(stages[1].matrix.matrix[2][2].numerator, static_cast<int32_t>(S15(0.7141)));  // bZ
  EXPECT_EQ(stages[1].matrix.matrix[1][0].denominator, 0x10000);
  // Every stage owns its tables and has to be freed separately; clearing the arena did not touch
  // them.
  for (ObjParam& s : stages) mg_free_obj_param(&s);
}

TEST(CmStages, NodeFillers) {
  // This node is made outside an arena, so the test has to free it itself.
  FilterGraphNode* node = filter_graph_create_node_with_data(3, 3);
  node->kind = kNodeMatrix;
  node->matrix[0] = 0x8000FFFF;  // -0.5: integer -1, fraction 0.5
  node->matrix[11] = 0x00000001;
  ObjParam stage{};
  ASSERT_EQ(set_matrix_to_obj_param(node, &stage), CM_OK);
  EXPECT_EQ(stage.matrix.matrix[0][0].numerator, -0x8000);
  ASSERT_NE(stage.matrix.offset, nullptr);
  EXPECT_EQ(stage.matrix.offset[0].numerator, 0);
  // Word 11 has integer part 1 and no fraction, so the third offset is 1.0. One offset that is not
  // zero is enough for the offset array to exist, and the others are then 0.
  EXPECT_EQ(stage.matrix.offset[2].numerator, 0x10000);
  mg_free_obj_param(&stage);
  node->kind = kNodeParametric;
  node->parametric.function = 5;
  // Function numbers beyond those known are refused here, and the same stage record can be filled
  // by the next call.
  EXPECT_EQ(set_parametric_to_obj_param(node, &stage), CM_ERR_REJECTED);
  node->parametric.function = 3;
  node->inputs[0].channel = 1;
  ASSERT_EQ(set_parametric_to_obj_param(node, &stage), CM_OK);
  EXPECT_EQ(stage.parametric.channels, 3u);
  EXPECT_EQ(stage.parametric.curves[1].function, 3u);
  mg_free_obj_param(&stage);
  filter_graph_free_node(node);

  Lut1DInfo* linear = get_1dlut_info_for_linear(3);
  ASSERT_NE(linear, nullptr);
  for (int c = 0; c < 3; ++c) {
    // Entry i holds 257 * i, which spreads 8-bit positions over the 16-bit range: 255 gives 65535
    // and 128 gives 32896.
    EXPECT_EQ(linear->tables[c][255], 65535u);
    EXPECT_EQ(linear->tables[c][128], 32896u);
  }
  Lut1DInfo* copy = get_1dlut_info(linear);
  ASSERT_NE(copy, nullptr);
  // The copy has tables of its own, which is why both records are freed below.
  EXPECT_NE(copy->tables[1], linear->tables[1]);
  EXPECT_EQ(copy->tables[1][200], 200u * 257);
  EXPECT_EQ(mg_free_1dlut_info(copy), CM_OK);
  EXPECT_EQ(mg_free_1dlut_info(linear), CM_OK);
  EXPECT_EQ(mg_free_1dlut_info(nullptr), CM_OK);
  EXPECT_EQ(convert_color(kColourGray), 0u);
  EXPECT_EQ(convert_color(kColourXYZ), 3u);
  EXPECT_EQ(convert_color(1), 1u);
  EXPECT_EQ(mg_get_channel_count(19), 15);
}

TEST(CmStages, MatrixAlgebra) {
  const MAT3 nearSingular = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0.00005}};
  // Filled with 7 so that a write by the refused inversion would show. The output must stay as it
  // was when the result is 0.
  MAT3 out = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  // The determinant is 0.00005, not zero, yet it is small enough to be refused; the matrix m below
  // has determinant 5.
  EXPECT_EQ(mg_MAT3inverse(nearSingular, out), 0);
  for (auto& row : out) {
    for (double v : row) EXPECT_EQ(v, 7.0);
  }
  const MAT3 m = {{2, 1, 0}, {0, 1, 3}, {1, 0, 1}};
  ASSERT_EQ(mg_MAT3inverse(m, out), 1);
  VEC3 v, r;
  mg_VEC3init(v, 1, 2, 3);
  // The product is (4, 11, 4), and solving for it has to return (1, 2, 3).
  mg_MAT3eval(r, m, v);
  VEC3 back;
  ASSERT_EQ(mg_MAT3solve(back, m, r), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], v[i], 1e-12);
  EXPECT_EQ(mg_MAT3solve(back, nearSingular, r), 0);
}

TEST(CmStages, GeneratedProfilesHoldTheirTables) {
  Opened srgb(Standard("sRGB"));
  {
    Opened grid(GridProfile());
    Stages s;
    Build(nullptr, grid.p, 0, 0, &s);
    ASSERT_EQ(s.code, CM_OK);
    const ObjParam* table = nullptr;
    // Keeps the last table stage, wherever it lies in the chain; null means that there was none.
    for (const ObjParam& st : s.stages) table = st.kind == kStageTable ? &st : table;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(table->lut.gridCounts, table->lut.gridCounts + 3), (std::vector<uint32_t>{2, 3, 5}));
    const std::vector<uint16_t> want = zr::testkit::GridClutValues();
    EXPECT_EQ(std::vector<uint32_t>(table->lut.table, table->lut.table + want.size()),
              std::vector<uint32_t>(want.begin(), want.end()));
    EXPECT_EQ(table->lut.gridPositions, nullptr);
    // The gradation curve comes first: 0, 128, 255 as 16-bit values.
    ASSERT_EQ(s.stages[0].kind, kStageCurves);
    EXPECT_EQ(s.stages[0].curves.tables[2][1], 128u * 257);
  }
  Opened cmyk(Standard("CMYK lut16"));
  struct Case {
    uint32_t direction;
    uint32_t grid, inputs, outputs;
    uint16_t (*value)(size_t);
  } cases[] = {
      {0, 5, 4, 3, [](size_t i) { return static_cast<uint16_t>(i * 37); }},
      {1, 9, 3, 4, [](size_t i) { return static_cast<uint16_t>(65535 - i * 11); }},
  };
  for (const Case& c : cases) {
    Stages s;
    Build(srgb.p, cmyk.p, c.direction, 0, &s);
    ASSERT_EQ(s.code, CM_OK);
    const ObjParam* table = nullptr;
    for (const ObjParam& st : s.stages) table = st.kind == kStageTable ? &st : table;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->lut.inChannels, c.inputs);
    ASSERT_EQ(table->lut.outChannels, c.outputs);
    const size_t n = static_cast<size_t>(std::pow(c.grid, c.inputs)) * c.outputs;
    size_t wrong = 0;
    // Mismatches are counted so that a wrong table gives one failure and not thousands of
    // messages.
    for (size_t i = 0; i < n; ++i) wrong += table->lut.table[i] != c.value(i) ? 1 : 0;
    EXPECT_EQ(wrong, 0u) << c.direction;
  }
}

TEST(CmStages, BuildsUnderFailingAllocations) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = Standard("CMYK lut16"), gridBytes = GridProfile(),
              grayBytes = Standard("gray");
  // Opened before a failure is armed, so only the allocations of the build itself are put to the
  // test.
  Opened srgb(srgbBytes), cmyk(cmykBytes), grid(gridBytes), gray(grayBytes);
  struct Case {
    const char* name;
    PVKPS_Profile* source;
    PVKPS_Profile* profile;
    uint32_t direction, intent;
  } cases[] = {
      {"sRGB A2B absolute", nullptr, srgb.p, 0, 3},
      {"sRGB B2A", srgb.p, srgb.p, 1, 3},
      {"CMYK B2A", srgb.p, cmyk.p, 1, 0},
      {"grid A2B", nullptr, grid.p, 0, 0},
      {"gray B2A", srgb.p, gray.p, 1, 3},
  };
  for (const Case& c : cases) {
    int32_t code = CM_ERR_MEMORY;
    int n = 1;
    // Fails the first allocation, then the second, and so on, until a build gets through. The
    // start value only lets the loop begin, and the bound of 4000 ends the test if no build
    // succeeds.
    for (; code != CM_OK && n < 4000; ++n) {
      const int64_t live = ecMem_LiveBlocks();
      {
        ecMem_FailAllocationAt(n);
        Stages s;
        Build(c.source, c.profile, c.direction, c.intent, &s);
        // Disarmed before s goes out of scope, so the cleanup of a half-finished build runs
        // without an injected failure.
        ecMem_FailAllocationAt(0);
        code = s.code;
        EXPECT_TRUE(code == CM_OK || code == CM_ERR_MEMORY) << c.name << " at " << n << ": " << code;
      }
      // Whatever step failed, the blocks obtained before it must all have been released by now.
      EXPECT_EQ(ecMem_LiveBlocks(), live) << c.name << " at " << n;
    }
    EXPECT_EQ(code, CM_OK) << c.name;
    // The loop adds one after the successful build as well, so a value above 5 means that at least
    // the first four attempts really failed. It guards against the injection having no effect.
    EXPECT_GT(n, 5) << c.name;
  }
}
