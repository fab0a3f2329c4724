#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "halftone/calibfile/YCalibFile.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/derived/FakeDerivedStore.h"
#include "testkit/cmm/RecipeProfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kIllegalMedia = "CALIB:Media Profile is illegal data.!\n";
const std::string kIllegalSpace = "CALIB:Media Profile is illegal data(color spase).!\n";
const std::string kDateDiffers = "CALIB:Create date of Profile is different in Calib Resouce and Profile!\n";
const std::string kNameDiffers = "CALIB:File name of Profile is different in Calib Resouce and Profile!\n";

Bytes CalibDataFor(const Bytes& profile, const char* name) {
  const Bytes resource(64, 0x5A);
  Bytes data;
  EXPECT_EQ(CYCalibFile::MakeCalibData(profile.data(), static_cast<int>(profile.size()), name, resource.data(),
                                       static_cast<int>(resource.size()), data),
            0);
  return data;
}

class CalibCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    store.set.Declare(1612, PRT_KIND_BYTES);
    store.set.Declare(1622, PRT_KIND_BYTES);
    store.set.SetInts(285, {2, 0, -2});
    store.set.SetInt(1623, 7);
    printer = MakeTestProfile(PrinterCmykRecipe());
    ASSERT_FALSE(printer.empty());
  }
  int Set(PARAM_ID id, const Bytes& v) {
    store.set.SetBytes(id, v);
    return derived.CheckYCalibData(id);
  }

  FakeDerivedStore store;
  CDerivedParams derived{store};
  Bytes printer;
};

// The calibration data against the media profile: a profile made for it
// passes; one that differs in a header field or its description does not,
// and the set's message says which.
TEST_F(CalibCheck, MatchesAndMismatches) {
  const std::string name = PrinterCmykRecipe().description;
  TestProfileRecipe later = PrinterCmykRecipe();
  later.date[0] += 1;
  TestProfileRecipe renamed = PrinterCmykRecipe();
  renamed.description[0] = 'g';  // same length: same profile size
  const struct {
    const char* what;
    Bytes calib;
    Bytes profile;
    int status;
    std::string message;
  } rows[] = {
      {"made for this profile", CalibDataFor(printer, name.c_str()), printer, 1, ""},
      {"other creation date", CalibDataFor(printer, name.c_str()), MakeTestProfile(later), 0, kDateDiffers},
      {"other description", CalibDataFor(printer, name.c_str()), MakeTestProfile(renamed), 0, kNameDiffers},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    store.message.clear();
    ASSERT_EQ(Set(1612, r.calib), 0);
    ASSERT_EQ(Set(1622, r.profile), 0);
    EXPECT_EQ(store.set.Int(1623), r.status);
    EXPECT_EQ(store.message, r.message);
  }
}

TEST_F(CalibCheck, RefusedDataAndProfiles) {
  // Not calibration data: refused when it is what was just set.
  const Bytes junk(800, 0x11);
  EXPECT_EQ(Set(1612, junk), 0x03000000);
  EXPECT_FALSE(store.message.empty());
  EXPECT_EQ(store.set.Int(1623), 0);

  // Setting the profile then goes on without calibration: no status.
  store.message.clear();
  store.set.SetInt(1623, 7);
  EXPECT_EQ(Set(1622, printer), 0);
  EXPECT_EQ(store.set.Int(1623), 0);
  EXPECT_EQ(store.message, "");

  // A display profile is no media profile.
  TestProfileRecipe display = PrinterCmykRecipe();
  display.device_class = cmsSigDisplayClass;
  display.color_space = cmsSigRgbData;
  EXPECT_EQ(Set(1622, MakeTestProfile(display)), 0x03000000);
  EXPECT_EQ(store.message, kIllegalMedia);

  // A CMYK profile needs a channel of magnitude 2 in 285.
  store.message.clear();
  store.set.SetInts(285, {1, -1, 0});
  EXPECT_EQ(Set(1622, printer), 0x03000000);
  EXPECT_EQ(store.message, kIllegalSpace);
  // ... but only refuses when the profile was what was just set.
  store.message.clear();
  store.set.SetBytes(1612, CalibDataFor(printer, "x"));
  EXPECT_EQ(derived.CheckYCalibData(1612), 0);
  EXPECT_EQ(store.set.Int(1623), 0);

  // Calibration data without a profile: nothing to check.
  store.set.SetBytes(1622, {});
  store.set.SetInt(1623, 7);
  EXPECT_EQ(derived.CheckYCalibData(1612), 0);
  EXPECT_EQ(store.set.Int(1623), 0);
}

// The microweave block from a halftone resource file generated for the test.
class Microweave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("zr_derived_mw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / "ht.tdf").string();
    zr::testkit::TdffWriter w;
    w.Str({0x40000001}, "JAR")
        .Raw({0x40000019, 0x400012BC}, one_layer)
        .Raw({0x40000019, 0x400012BD}, variant0)
        .U16({0x40000019, 0x400012BE}, {0x0102, 0xA0B0});
    w.WriteFile(path, TDFF_ENDIAN_BIG);
    store.set.SetString(264, path);
    store.set.SetInt(277, 1);
    store.set.Declare(2314, PRT_KIND_BYTES);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  const Bytes one_layer{1, 2, 3, 4, 5, 0, 0xFE};
  const Bytes variant0{0x10, 0x20};
  std::filesystem::path dir;
  std::string path;
  FakeDerivedStore store;
  CDerivedParams derived{store};
};

TEST_F(Microweave, BlockByLayerCount) {
  ASSERT_EQ(derived.SetMWParameters(0), 0);
  EXPECT_EQ(store.Bytes(2314), one_layer);

  store.set.SetInt(791, 2);
  store.set.SetInt(1044, 0);
  ASSERT_EQ(derived.SetMWParameters(2), 0);
  EXPECT_EQ(store.Bytes(2314), variant0);

  // A 16-bit entry of a big-endian file arrives in the machine's order.
  store.set.SetInt(1044, 1);
  ASSERT_EQ(derived.SetMWParameters(2), 0);
  const uint16_t words[] = {0x0102, 0xA0B0};
  EXPECT_EQ(store.Bytes(2314), Bytes(reinterpret_cast<const uint8_t*>(words),
                                     reinterpret_cast<const uint8_t*>(words) + sizeof words));

  int size = 1;
  unsigned char small[1];
  EXPECT_EQ(derived.GetIracResource(0x400012BC, small, &size), 0x02603100);
  EXPECT_EQ(size, 7);
}

TEST_F(Microweave, RefusalsAndMissingPieces) {
  const std::string empty = (dir / "empty.tdf").string();
  { std::ofstream touch(empty); }
  const struct {
    const char* what;
    std::function<void(RangedFakeSet&)> setup;
    int layers;
    int result;
  } rows[] = {
      {"no microweave", [](RangedFakeSet& s) { s.SetInt(277, 0); }, 1, 0},
      {"no microweave value", [](RangedFakeSet& s) { s.Remove(277); }, 1, 0},
      {"layers differ from the print mode's", [](RangedFakeSet& s) { s.SetInt(791, 2); }, 1, 0x03000000},
      {"default layer count is 1", [](RangedFakeSet&) {}, 2, 0x03000000},
      {"no variant", [](RangedFakeSet& s) { s.SetInt(791, 2); }, 2, 0x7F000000},
      {"bad variant", [](RangedFakeSet& s) { s.SetInt(791, 3), s.SetInt(1044, 2); }, 3, 0x7F000000},
      {"no resource path", [](RangedFakeSet& s) { s.Remove(264); }, 1, 0x7F000000},
      {"missing file", [](RangedFakeSet& s) { s.SetString(264, "/nonexistent/ht.tdf"); }, 1, 0x06601100},
      {"resource not in the file",
       [empty](RangedFakeSet& s) { s.SetInt(791, 2), s.SetInt(1044, 1), s.SetString(264, empty); }, 2,
       0x07601200},
      {"refused store", [](RangedFakeSet& s) { s.FailSet(2314, 0x03000000); }, 1, 0x03000000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    FakeDerivedStore fresh;
    fresh.set = store.set;
    r.setup(fresh.set);
    CDerivedParams d{fresh};
    EXPECT_EQ(d.SetMWParameters(r.layers), r.result);
    if (r.result != 0) {
      EXPECT_TRUE(fresh.Bytes(2314).empty());
    }
  }
}

// A file written byte by byte, big-endian: header, a root directory with one
// sub-directory entry, and the sub-directory with one 7-byte raw entry whose
// value lies in its data area.
TEST_F(Microweave, HandWrittenFile) {
  Bytes f;
  const auto u32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(v >> shift));
  };
  f = {'T', 'D', 'F', 'F', 0x11, 0x11, 0x01, 0x00};
  u32(28);
  f.resize(28, 0);
  u32(1);  // root: one entry
  u32(0x40000019), u32(71), u32(27), u32(20);
  u32(1);  // sub-directory at 28 + 20: one entry
  u32(0x400012BC), u32(99), u32(7), u32(20);
  for (uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02}) f.push_back(b);
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  ASSERT_EQ(derived.SetMWParameters(1), 0);
  EXPECT_EQ(store.Bytes(2314), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02}));
}

TEST_F(Microweave, ResourceMissingFromTheFile) {
  zr::testkit::TdffWriter w;
  w.Str({0x40000001}, "JAR").Raw({0x40000019, 0x400012BD}, {1});
  w.WriteFile(path);
  EXPECT_EQ(derived.SetMWParameters(1), 0x03603200);
}

}  // namespace
