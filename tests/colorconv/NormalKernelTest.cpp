// Every Normal kernel of the real dispatch tables against the per-ink
// reference model, plus the properties that hold for any correct kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "tests/colorconv/KernelHarness.h"

namespace {

using namespace kernelharness::names;
using cnvfix::Heap;

using kernelharness::kGuard;
using kernelharness::UserTable;

// Checks the kernels found in the dispatch tables' Normal slots against a reference model and
// against properties that need no model. The table walk turns each kernel into a named test
// parameter, and the parameterised tests run that kernel on generated bands, LUTs and user tables.
// Outputs start out filled with guard bytes, so comparisons also see columns a kernel skipped or
// should not have touched. Random LUTs come from a shared one-pair cache, while the plain tests at
// the end build their own small inputs and check index arithmetic and pointer set-up by
// hand-worked numbers.
struct KernelCase {
  std::string name;
  std::uint32_t inks;
  ColorCvtKernel kernel;
  CnvRefOption option;
};

// Every Normal-slot kernel of the RGB 8-bit tables, found by walking them.
std::vector<KernelCase> NormalKernels() {
  // The option travels with each kernel because the kernel takes no option argument: the reference
  // needs it to treat user pixels the same way, and the one-ink comparison uses it to pick the
  // matching table.
  std::vector<KernelCase> cases;
  const struct {
    CnvTableId id;
    CnvRefOption option;
  } tables[] = {{CnvTableId::Color3DFuncTable, CnvRefOption::Plain},
                {CnvTableId::Color3DUserSpecFuncTable, CnvRefOption::UserColour}};
  for (const auto& t : tables) {
    // The names and rows arrays run in parallel, so one index r gives both the kernel and its
    // name. That name becomes the test name, and GoogleTest requires such names to be unique and
    // made of letters, digits and underscores.
    const CnvDispatchTable* table = Cnv_GetDispatchTable(t.id);
    for (std::uint32_t r = 0; r < table->rowCount; ++r)
      if (table->rows[r].normal != nullptr)
        cases.push_back({table->names[r].normal, table->rows[r].inkCount, table->rows[r].normal, t.option});
  }
  return cases;
}

void RunKernel(const KernelCase& k, const Luts& luts, const std::uint32_t* user, Band& band, Output& out,
               const Span& run) {
  const std::uint8_t* planes[6];
  std::copy(band.planes, band.planes + 6, planes);
  ColorCvtInputLines holder{planes};
  k.kernel(luts.table, user, out.interm, run.seed, band.pixelStep, band.bytesPerSample, run.scale, &holder,
           band.intents, band.intentStep, run.first, run.end);
}

// Takes the same band and span as RunKernel, again through copied pointers, so that kernel and
// model see identical input whichever runs first. The ink count and option, fixed inside a kernel,
// are passed here as run-time values.
void RunReference(const KernelCase& k, const Luts& luts, const std::uint32_t* user, Band& band, CnvRefBand& out,
                  const Span& run) {
  const std::uint8_t* planes[6];
  std::copy(band.planes, band.planes + 6, planes);
  ColorCvtInputLines holder{planes};
  CnvRef_Normal3D(k.inks, k.option, luts.table, user, &out, run.seed, band.pixelStep, band.bytesPerSample,
                  run.scale, &holder, band.intents, band.intentStep, run.first, run.end);
}


// The inner braces are scale, first column, end column and seed; the last three values are pixel
// step, bytes per sample and whether both lines are the same. The step counts samples, so step 4
// with 2 bytes puts pixels 8 bytes apart. Odd and even output widths are both present, as are
// single-pixel and empty spans.
const Scenario kScenarios[] = {
    {"S1 mixed", {1, 0, 61, 0x12345678u}, Content::Mixed, Intents::None, 3, 1, false},
    {"S1 offset odd end", {1, 5, 40, 0xCAFEBABEu}, Content::Mixed, Intents::Classes, 3, 1, false},
    {"S1 noise 16-bit", {1, 3, 50, 0x0u}, Content::Noise, Intents::WithUser, 4, 2, false},
    {"S1 flat", {1, 0, 64, 0xFFFFFFFFu}, Content::Flat, Intents::None, 3, 1, false},
    {"S1 gradient user", {1, 2, 33, 0x9E3779B9u}, Content::Gradient, Intents::WithUser, 3, 1, false},
    {"S2", {2, 1, 30, 0x2468ACE0u}, Content::Mixed, Intents::Classes, 3, 1, false},
    {"S3", {3, 0, 21, 0x13579BDFu}, Content::Mixed, Intents::WithUser, 3, 1, false},
    {"S3 offset", {3, 4, 19, 0x0BADF00Du}, Content::Gradient, Intents::None, 4, 2, false},
    {"S5 same lines", {5, 2, 11, 0x600DF00Du}, Content::Mixed, Intents::Classes, 3, 1, true},
    {"S1 same lines", {1, 0, 45, 0x11111111u}, Content::Noise, Intents::None, 3, 1, true},
    {"one pixel", {1, 7, 8, 0x76543210u}, Content::Mixed, Intents::WithUser, 3, 1, false},
    {"empty", {1, 9, 9, 0x1u}, Content::Mixed, Intents::None, 3, 1, false},
    {"S1 smoothing limits", {1, 0, 120, 0x0F0F0F0Fu}, Content::Steps, Intents::None, 3, 1, false},
    {"S2 smoothing limits", {2, 0, 60, 0x5A5A5A5Au}, Content::Steps, Intents::Classes, 3, 1, false},
};

class NormalKernel : public ::testing::TestWithParam<KernelCase> {
 protected:
  // Adding the ink count to the seed gives each ink count its own LUT content. The returned
  // reference lasts only until a different ink count, dimension or seed is requested, because the
  // cache frees the old pair before building the next; a test must not hold LUTs of two ink counts
  // from here.
  static const Luts& LutsFor(std::uint32_t inks) { return kernelharness::HeldLuts(inks, 3, 0xC0FFEEu + inks); }
};

TEST_P(NormalKernel, MatchesReferenceBitForBit) {
  const KernelCase& k = GetParam();
  const Luts& luts = LutsFor(k.inks);
  const std::vector<std::uint32_t> user = UserTable(k.inks);
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    Band band = Band::Make(s.run.end + 2, s.content, s.intents, s.pixelStep, s.bytesPerSample, s.sameLines, 7);
    // One column more than the span produces, because a last block that starts on the last column
    // also writes the one after it. For scale 3 and columns 0 to 21 the output is 63 wide, so
    // column 63 is written too and the width must be 64.
    const std::int32_t width = s.run.end * static_cast<std::int32_t>(s.run.scale) + 1;
    const bool intents = s.intents != Intents::None;
    Output fast(k.inks, width, intents);
    // The model band copies the ink count, line length, intent setting and guard from the kernel's
    // output. The comparison covers the whole buffer, so a difference in any of these would fail
    // even for equal results.
    CnvRefBand slow = fast.Model();
    RunKernel(k, luts, user.data(), band, fast, s.run);
    RunReference(k, luts, user.data(), band, slow, s.run);
    kernelharness::ExpectMatchesModel(fast, slow);
  }
}

// Guard bytes: only [outFirst, outEnd) is written, plus column outEnd when the
// last block starts on the last column; every column inside is written (two
// runs over different guard patterns agree there).
TEST_P(NormalKernel, WritesOnlyItsColumns) {
  const KernelCase& k = GetParam();
  const Luts& luts = LutsFor(k.inks);
  const std::vector<std::uint32_t> user = UserTable(k.inks);
  const Span runs[] = {{1, 3, 20, 5u}, {1, 4, 20, 6u}, {3, 1, 6, 7u}, {2, 2, 9, 8u}, {1, 0, 1, 9u}};
  for (const Span& run : runs) {
    SCOPED_TRACE(::testing::Message() << "S " << run.scale << " columns " << run.first << ".." << run.end);
    Band band = Band::Make(run.end + 1, Content::Mixed, Intents::WithUser, 3, 1, false, 3);
    const std::int32_t outFirst = run.first * static_cast<std::int32_t>(run.scale);
    const std::int32_t outEnd = run.end * static_cast<std::int32_t>(run.scale);
    // Rounds the written width up to an even number. Columns 3 to 20 at scale 1 are 17 wide, so
    // writing may reach column 20 and spareEnd is 21; columns 4 to 20 are 16 wide and spareEnd
    // stays 20.
    const std::int32_t spareEnd = outEnd + ((outEnd - outFirst) % 2);
    // The intermediate line is no longer than the kernel may need.
    Output a(k.inks, spareEnd, true, 0xA5), b(k.inks, spareEnd, true, 0x5A);
    // Both runs share seed, band and span and differ only in the guard. A column left unwritten
    // then holds 0xA5 in one output and 0x5A in the other, which a single run could not tell from
    // a result that happens to equal the guard.
    RunKernel(k, luts, user.data(), band, a, run);
    RunKernel(k, luts, user.data(), band, b, run);
    auto check = [&](const std::vector<std::uint8_t>& la, const std::vector<std::uint8_t>& lb) {
      // Runs over the line length the intermediate data reports rather than the requested width,
      // so any extra columns at the end of a line are checked for guards as well.
      for (std::int32_t x = 0; x < a.length; ++x) {
        if (x >= outFirst && x < spareEnd) {
          ASSERT_EQ(la[x], lb[x]) << "column " << x << " not written";
        } else {
          ASSERT_EQ(la[x], 0xA5) << "column " << x << " written outside the band";
          ASSERT_EQ(lb[x], 0x5A) << "column " << x << " written outside the band";
        }
      }
    };
    for (std::uint32_t ink = 0; ink < k.inks; ++ink)
      for (int line = 0; line < 2; ++line) check(a.Ink(ink, line), b.Ink(ink, line));
    for (int line = 0; line < 2; ++line) check(a.Intent(line), b.Intent(line));
  }
}

// Results are defined per ink: ink k of an N-ink kernel is what the 1-ink
// kernel makes of LUT k alone.
TEST_P(NormalKernel, EachInkEqualsTheOneInkKernelOnItsOwnLut) {
  const KernelCase& k = GetParam();
  if (k.inks == 1) return;  // the yardstick itself
  // The one-ink kernel must come from the same table as the kernel under test, since the band
  // contains user pixels and the two tables' kernels are modelled with different options.
  const CnvTableId id =
      k.option == CnvRefOption::Plain ? CnvTableId::Color3DFuncTable : CnvTableId::Color3DUserSpecFuncTable;
  const ColorCvtFuncEntry* rows = Cnv_GetFuncTable(id);
  // The yardstick is taken by position, so this stops the test if the first row is ever something
  // other than the one-ink row.
  ASSERT_EQ(rows[0].inkCount, 1u);
  const KernelCase single{"1-ink", 1, rows[0].normal, k.option};
  const Luts& luts = LutsFor(k.inks);
  const std::vector<std::uint32_t> user = UserTable(k.inks);
  // Four 8-bit inks share a 32-bit word, and the count rounds up: 4 inks take one word per entry,
  // 5 take two. Ink 5 is therefore in word 1 of its entry, at the shift for position 1.
  const std::uint32_t words = (k.inks + 3) / 4;
  const Span run{1, 1, 47, 0xA1B2C3D4u};
  Band band = Band::Make(run.end + 1, Content::Mixed, Intents::WithUser, 3, 1, false, 11);
  Output all(k.inks, run.end + 1, true);
  RunKernel(k, luts, user.data(), band, all, run);
  for (std::uint32_t ink = 0; ink < k.inks; ++ink) {
    SCOPED_TRACE(ink);
    // Cuts one ink out of both LUTs. The cast to a byte drops the neighbouring inks left above it
    // after the shift.
    const Luts one = Luts::Make(1, [&](int t, std::uint32_t e, std::uint32_t) {
      return static_cast<std::uint8_t>(luts.data[t][static_cast<std::size_t>(e) * words + ink / 4] >>
                                       kCnvInk8Shift[ink % 4]);
    });
    std::vector<std::uint32_t> oneUser(256);
    // The target here is a whole word, so the mask has to remove the neighbouring inks that the
    // cast removes for the LUTs.
    for (std::uint32_t i = 0; i < 256; ++i) oneUser[i] = (user[i * words + ink / 4] >> kCnvInk8Shift[ink % 4]) & 0xFF;
    Output out(1, run.end + 1, true);
    // Same band, span and seed as the N-ink run: the seed drives which entries are read, so
    // another seed would give different values even for a correct kernel.
    RunKernel(single, one, oneUser.data(), band, out, run);
    EXPECT_EQ(all.Ink(ink, 0), out.Ink(0, 0));
    EXPECT_EQ(all.Ink(ink, 1), out.Ink(0, 1));
  }
}

TEST_P(NormalKernel, ConstantLutGivesTheConstant) {
  const KernelCase& k = GetParam();
  // Each ink gets a different value, so a swapped ink shows up. The largest case, ink 15 of 16,
  // gives 37 + 195 = 232, which still fits in a byte.
  auto constant = [](std::uint32_t ink) { return static_cast<std::uint8_t>(37 + ink * 13); };
  const Luts luts = Luts::Make(k.inks, [&](int, std::uint32_t, std::uint32_t ink) { return constant(ink); });
  // User pixels read the user table, which holds the same constants.
  const std::uint32_t words = (k.inks + 3) / 4;
  std::vector<std::uint32_t> user(256 * words);
  std::vector<std::uint8_t> values(k.inks);
  for (std::uint32_t ink = 0; ink < k.inks; ++ink) values[ink] = constant(ink);
  // All 256 entries are alike, so the result does not depend on which one a user pixel selects.
  for (std::uint32_t i = 0; i < 256; ++i) cnvfix::PackEntry(&user[i * words], values.data(), k.inks);
  for (Content content : {Content::Flat, Content::Noise, Content::Mixed}) {
    const Span run{1, 0, 40, 0x5EEDu};
    Band band = Band::Make(run.end, content, Intents::WithUser, 3, 1, false, 5);
    Output out(k.inks, run.end + 1, true);
    RunKernel(k, luts, user.data(), band, out, run);
    for (std::uint32_t ink = 0; ink < k.inks; ++ink)
      for (int line = 0; line < 2; ++line) {
        const std::vector<std::uint8_t> v = out.Ink(ink, line);
        for (std::int32_t x = 0; x < run.end; ++x) ASSERT_EQ(v[x], constant(ink)) << x;
      }
  }
}

// A 16-bit sample is read by its high byte: s << 8 | x gives what s gives.
TEST_P(NormalKernel, SixteenBitSamplesActAsTheirHighByte) {
  const KernelCase& k = GetParam();
  const Luts& luts = LutsFor(k.inks);
  const std::vector<std::uint32_t> user = UserTable(k.inks);
  const Span run{1, 2, 45, 0x31415926u};
  Band narrow = Band::Make(run.end, Content::Mixed, Intents::WithUser, 3, 1, false, 9);
  Band wide = narrow;
  for (int line = 0; line < 2; ++line) {
    const std::vector<std::uint8_t>& in = narrow.planeData[line];
    std::vector<std::uint8_t>& out = wide.planeData[line];
    // Doubles the buffer for two bytes per sample. This may move the storage, so the plane
    // pointers are set only after the loop has filled it.
    out.assign(in.size() * 2, 0);
    for (std::size_t s = 0; s < in.size(); ++s) {
      out[2 * s] = static_cast<std::uint8_t>(s * 97 + 13);  // any low byte
      // The high byte goes second, in little-endian order. Sample 5 lands in bytes 10 and 11, with
      // low byte 5 * 97 + 13 = 498, cut to 242, and the original value above it.
      out[2 * s + 1] = in[s];
    }
    // Points the copy at its own buffers instead of the narrow band's. Channel ch starts 2 * ch
    // bytes in, at the sample's low byte.
    for (int ch = 0; ch < 3; ++ch) wide.planes[line * 3 + ch] = out.data() + ch * 2;
    wide.intents[line] = wide.intentData[line].data();
  }
  // The pixel step stays as it was because it counts samples; only the sample size changes.
  wide.bytesPerSample = 2;
  Output a(k.inks, run.end + 1, true), b(k.inks, run.end + 1, true);
  RunKernel(k, luts, user.data(), narrow, a, run);
  RunKernel(k, luts, user.data(), wide, b, run);
  for (std::uint32_t ink = 0; ink < k.inks; ++ink)
    for (int line = 0; line < 2; ++line) ASSERT_EQ(a.Ink(ink, line), b.Ink(ink, line));
}

INSTANTIATE_TEST_SUITE_P(RealTables, NormalKernel, ::testing::ValuesIn(NormalKernels()),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return info.param.name; });

// The parameterised tests cover just what the table walk finds, and the walk skips null slots.
// This count makes a kernel that drops out of a table fail here instead of silently losing its
// tests.
TEST(NormalKernelTables, EveryRgbRowHasItsNormalKernel) {
  // 14 plain and 14 user-colour members: 1 and 4..16 inks.
  EXPECT_EQ(NormalKernels().size(), 28u);
}

// The worked numbers of the index arithmetic.
TEST(NormalKernelNumbers, EntryIndexAndFlatOffsets) {
  std::uint32_t grid[256] = {};
  grid[10] = 5000;
  grid[20] = 9000;
  grid[30] = 300;
  const std::uint8_t rgb[3] = {10, 20, 30};
  // The offset is added to each channel's grid value and the sum divided by 256. With 0x9C = 156
  // the sums 5156, 9156 and 456 give 20, 35 and 1, packed as 20 << 12 | 35 << 6 | 1 = 84161. With
  // 0x1C = 28 the first sum is 5028, which gives 19.
  EXPECT_EQ(cnv::LutIndex<cnv::Dim3D>(grid, rgb, 0x9C), 84161u);
  EXPECT_EQ(cnv::LutIndex<cnv::Dim3D>(grid, rgb, 0x1C), (19u << 12) | (35u << 6) | 1u);
  const std::uint32_t h = 0x9Cu >> 1;
  EXPECT_EQ(h, 78u);
  EXPECT_EQ(h + 128, 206u);
}

// The same numbers through a kernel: a non-flat block with d = 0x9C reads
// entry 84161, and a flat block of that colour reads the entries at offsets
// 78 and 206.
TEST(NormalKernelNumbers, KernelReadsTheWorkedEntries) {
  const std::uint32_t n = 4;
  Luts luts = Luts::Make(n, [](int, std::uint32_t, std::uint32_t) { return std::uint8_t{0}; });
  for (int t = 0; t < 2; ++t) {
    auto& g = luts.info[t]->gridTable;
    g[10] = 5000;
    g[20] = 9000;
    g[30] = 300;
    g[200] = 16000;
  }
  const std::uint8_t marker[4] = {11, 22, 33, 44};
  // With four inks an entry is exactly one word, so the entry index is also the word index. All
  // other entries are zero, so a read from the wrong place cannot produce the marker.
  cnvfix::PackEntry(&luts.data[0][84161], marker, n);
  // Offsets 78 and 206 on the same colour: (5078, 9078, 378) gives grid
  // indices 19, 35, 1; (5206, 9206, 506) gives 20, 35, 1, the entry above.
  const std::uint32_t lo = (19u << 12) | (35u << 6) | 1u;
  const std::uint8_t loInks[4] = {101, 102, 103, 104};
  cnvfix::PackEntry(&luts.data[0][lo], loInks, n);
  // seed >> 24 = 0x9C gives d = 0x9C; r2 = (seed >> 22) & 1 = 0.
  const std::uint32_t seed = 0x9C000000u;
  // The row is picked by position; the name check that follows ties it to the four-ink kernel,
  // which the packed markers depend on.
  ColorCvtKernel kernel = Cnv_GetFuncTable(CnvTableId::Color3DFuncTable)[1].normal;
  ASSERT_STREQ(Cnv_GetKernelName(kernel), "Cnv_ColorConvert8B3D4CNormal");

  // Converts one block of two columns by two lines. The plane pointers are rebuilt on each call
  // because the kernel moves them, and the intent step of 0 makes both columns read the same zero
  // intent.
  auto convert = [&](const std::uint8_t line0[6], const std::uint8_t line1[6], Output& out) {
    const std::uint8_t* planes[6] = {line0, line0 + 1, line0 + 2, line1, line1 + 1, line1 + 2};
    ColorCvtInputLines holder{planes};
    const std::uint8_t zero[2] = {0, 0};
    const std::uint8_t* intents[2] = {zero, zero};
    kernel(luts.table, nullptr, out.interm, seed, 3, 1, 1, &holder, intents, 0, 0, 2);
  };
  {  // Non-flat: line 1 far from line 0.
    const std::uint8_t line0[6] = {10, 20, 30, 10, 20, 30};
    const std::uint8_t line1[6] = {200, 200, 200, 200, 200, 200};
    Output out(n, 3, false);
    convert(line0, line1, out);
    for (std::uint32_t k = 0; k < n; ++k) {
      EXPECT_EQ(out.Ink(k, 0)[0], marker[k]);
      EXPECT_EQ(out.Ink(k, 0)[1], marker[k]);
    }
  }
  {  // Flat: four equal pixels, mean = the colour (r1 = 0).
    const std::uint8_t line[6] = {10, 20, 30, 10, 20, 30};
    Output out(n, 3, false);
    convert(line, line, out);
    // A flat block averages the two entries. Ink 0 gives (101 + 11) >> 1 = 56 and ink 3 gives (104
    // + 44) >> 1 = 74.
    for (std::uint32_t k = 0; k < n; ++k) EXPECT_EQ(out.Ink(k, 1)[1], (loInks[k] + marker[k]) >> 1);
  }
}

// Set-up moves the holder's plane pointers by firstColumn x pixelStep samples
// even when there is nothing to convert.
TEST(NormalKernelSetUp, AdvancesPlanePointersInPlace) {
  const Luts luts = Luts::Random(4, 1);
  const std::uint8_t data[64] = {};
  // The holder refers to this array directly, without the copy RunKernel makes, so the moved
  // pointers can be read back after the call.
  const std::uint8_t* planes[6] = {data, data + 1, data + 2, data + 3, data + 4, data + 5};
  ColorCvtInputLines holder{planes};
  const std::uint8_t zero[2] = {0, 0};
  const std::uint8_t* intents[2] = {zero, zero};
  Output out(4, 8, true);
  Cnv_GetFuncTable(CnvTableId::Color3DFuncTable)[1].normal(luts.table, nullptr, out.interm, 1, 3, 2, 1, &holder,
                                                           intents, 0, 3, 3);
  // First column 3 times step 3 is 9 samples, at 2 bytes each 18 bytes.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(planes[i], data + i + 18);
  std::int32_t first = -1, count = -1;
  Int_GetWrittenArea(out.interm, &first, &count);
  // An empty span still records its first column, with a count of zero, and leaves the ink lines
  // at their guard value.
  EXPECT_EQ(first, 3);
  EXPECT_EQ(count, 0);
  for (int line = 0; line < 2; ++line)
    for (std::uint8_t v : out.Ink(0, line)) EXPECT_EQ(v, kGuard);
}

}  // namespace
