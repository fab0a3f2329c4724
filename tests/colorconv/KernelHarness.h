// What the kernel suites share: an intermediate data pre-filled with a guard
// pattern, an output span, the user-colour table and a run helper.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"

namespace kernelharness {

constexpr std::uint8_t kGuard = 0xA5;

// One intermediate data of T-wide values (ink quantities and intents) with
// every line pre-filled with a guard pattern.
template <class T>
struct OutputOf {
  cnvfix::Heap heap;
  IntIntermediateData* interm = nullptr;
  std::int32_t length = 0;
  std::uint32_t inks = 0;

  bool hasIntents = false;
  T guardValue{};
  std::uint32_t clear = 0, normaliseFlag = 0;
  // The line buffer as the heap handed it out, read without the
  // intermediate data's accessors.
  const T* raw = nullptr;
  std::size_t rawValues = 0;

  OutputOf(std::uint32_t n, std::int32_t width, bool intents, T guard, std::uint32_t clearPosition,
           std::uint32_t normalise)
      : inks(n), hasIntents(intents), guardValue(guard), clear(clearPosition), normaliseFlag(normalise) {
    interm = Int_CreateIntermediateData(static_cast<std::int32_t>(n), width, static_cast<std::int32_t>(sizeof(T)), intents ? 1 : 0, nullptr,
                                        clearPosition, normalise, heap.port());
    length = Int_Get1Color1LinePixelSize(interm);
    // Ink k's two lines, then the two intent lines, each `length` values.
    rawValues = (2 * static_cast<std::size_t>(n) + (intents ? 2 : 0)) * static_cast<std::size_t>(length);
    T* buffer = static_cast<T*>(heap.LastBlockOf(rawValues * sizeof(T)));
    EXPECT_NE(buffer, nullptr) << "no line buffer of the laid-out size";
    if (buffer == nullptr) rawValues = 0;
    raw = buffer;
    std::fill(buffer, buffer + rawValues, guard);
  }
  // An empty band for the model, with this output's settings and guard.
  CnvRefBand Model() const {
    CnvRefBand band(inks, length, sizeof(T), hasIntents, guardValue);
    band.clearPosition = clear;
    band.normalise = normaliseFlag;
    return band;
  }
  void SetReductionMethod(std::uint32_t method, CnvRefBand& model) {
    Int_SetReductionMethod(interm, method);
    model.reductionMethod = method;
  }
  void SetVExpansion(bool on, CnvRefBand& model) {
    Int_SetVExpansion(interm, on ? 1 : 0);
    model.vExpansion = on;
  }
  std::vector<T> Ink(std::uint32_t k, int line) {
    const T* p = static_cast<const T*>(Int_GetInkQuantityBuf(interm, static_cast<std::int32_t>(k), line));
    return {p, p + length};
  }
  std::vector<T> Intent(int line) {
    const T* p = static_cast<const T*>(Int_GetIntentBuf(interm, line));
    return p == nullptr ? std::vector<T>{} : std::vector<T>{p, p + length};
  }
  std::pair<std::int32_t, std::int32_t> Area() const {
    std::int32_t first = -1, count = -1;
    Int_GetWrittenArea(interm, &first, &count);
    return {first, count};
  }
};

struct Output : OutputOf<std::uint8_t> {
  Output(std::uint32_t n, std::int32_t width, bool intents, std::uint8_t guard = kGuard,
         std::uint32_t clearPosition = 0xFFFFFFFFu)
      : OutputOf(n, width, intents, guard, clearPosition, 0) {}
};

// 16-bit ink quantities and intents, with the normalisation flag.
struct Output16 : OutputOf<std::uint16_t> {
  static constexpr std::uint16_t kGuard16 = 0xA5A5;
  Output16(std::uint32_t n, std::int32_t width, bool intents, std::uint32_t normalise = 0)
      : OutputOf(n, width, intents, kGuard16, 0xFFFFFFFFu, normalise) {}
};

struct Span {
  std::uint32_t scale = 1;
  std::int32_t first = 0;
  std::int32_t end = 0;
  std::uint32_t seed = 0x12345678u;
};

// One band of a parameterised comparison: span, content and sample layout.
struct Scenario {
  const char* what;
  Span run;
  cnvfix::Content content;
  cnvfix::Intents intents;
  std::int32_t pixelStep;
  std::int32_t bytesPerSample;
  bool sameLines;
};

// The expansion and halving bands the CMYK and RGB family suites share, for
// 8-bit pixels `step` bytes apart (a 16-bit band's pixels one byte further),
// followed by a suite's own.
inline std::vector<Scenario> ExpansionScenarios(std::int32_t step, std::initializer_list<Scenario> own) {
  using cnvfix::Content, cnvfix::Intents;
  std::vector<Scenario> s = {
      {"R2 mixed", {2, 0, 40, 0x12345678u}, Content::Mixed, Intents::Classes, step, 1, true},
      {"R4 noise 16-bit", {4, 3, 30, 0x0u}, Content::Noise, Intents::Classes, step + 1, 2, true},
      {"R8 flat", {8, 1, 9, 0xFFFFFFFFu}, Content::Flat, Intents::None, step, 1, true},
      {"empty", {4, 7, 7, 0x1u}, Content::Mixed, Intents::None, step, 1, true},
  };
  s.insert(s.end(), own);
  return s;
}
inline std::vector<Scenario> HalvingScenarios(std::int32_t step, std::initializer_list<Scenario> own) {
  using cnvfix::Content, cnvfix::Intents;
  std::vector<Scenario> s = {
      {"mixed", {0x20001, 0, 60, 0x12345678u}, Content::Mixed, Intents::None, step, 1, false},
      {"offset, classes", {0x20001, 6, 26, 0xCAFEBABEu}, Content::Mixed, Intents::Classes, step, 1, false},
      {"noise 16-bit", {0x20001, 2, 50, 0x0u}, Content::Noise, Intents::Classes, step + 1, 2, false},
      {"flat", {0x20001, 0, 64, 0xFFFFFFFFu}, Content::Flat, Intents::Classes, step, 1, false},
      {"steps", {0x20001, 4, 120, 0x5A5A5A5Au}, Content::Steps, Intents::Classes, step, 1, false},
      {"empty", {0x20001, 8, 8, 0x1u}, Content::Mixed, Intents::None, step, 1, false},
  };
  s.insert(s.end(), own);
  return s;
}

// Runs any kernel-shaped function on a band (the band's plane pointers are copied first).
template <class F>
void Run(F&& kernel, const cnvfix::Band& band, const Span& run) {
  const std::uint8_t* planes[8];
  std::copy(band.planes, band.planes + 8, planes);
  ColorCvtInputLines holder{planes};
  kernel(&holder, run);
}

template <class Out>
inline void ExpectSameOutput(Out& a, Out& b, bool intents = true) {
  for (std::uint32_t ink = 0; ink < a.inks; ++ink)
    for (int line = 0; line < 2; ++line)
      ASSERT_EQ(a.Ink(ink, line), b.Ink(ink, line)) << "ink " << ink << " line " << line;
  if (intents) {
    ASSERT_EQ(a.Intent(0), b.Intent(0));
    ASSERT_EQ(a.Intent(1), b.Intent(1));
  }
  EXPECT_EQ(a.Area(), b.Area());
}

// The kernel's band against the model's, line by line in the layout the
// binarizers read (ink k's lines at 2k and 2k + 1, then the intent lines),
// over the whole buffer: guards included, so a value written to another
// ink's, line's or intent's place fails.
template <class Out>
inline void ExpectMatchesModel(const Out& out, const CnvRefBand& model, bool intents = true) {
  using T = std::remove_cv_t<std::remove_pointer_t<decltype(out.raw)>>;
  ASSERT_EQ(model.element, sizeof(T));
  ASSERT_EQ(model.lineLength, out.length);
  const std::size_t lines = 2 * static_cast<std::size_t>(out.inks) + (out.hasIntents ? 2 : 0);
  ASSERT_EQ(out.rawValues, lines * static_cast<std::size_t>(out.length));
  ASSERT_EQ(model.values.size(), out.rawValues);
  for (std::size_t i = 0; i < lines; ++i) {
    const bool intentLine = i >= 2 * out.inks;
    if (intentLine && !intents) continue;
    const std::size_t at = i * static_cast<std::size_t>(out.length);
    const std::vector<std::uint32_t> got(out.raw + at, out.raw + at + out.length);
    const std::vector<std::uint32_t> want(model.values.begin() + static_cast<std::ptrdiff_t>(at),
                                          model.values.begin() + static_cast<std::ptrdiff_t>(at + out.length));
    if (intentLine)
      ASSERT_EQ(got, want) << "intent line " << (i - 2 * out.inks);
    else
      ASSERT_EQ(got, want) << "ink " << i / 2 << " line " << i % 2;
  }
  std::int32_t first = -1, count = -1;
  Int_GetWrittenArea(out.interm, &first, &count);
  EXPECT_EQ(first, model.writeFirst);
  EXPECT_EQ(count, model.writeEnd - model.writeFirst);
}

// Runs kernel k on band into out.
template <class Out>
inline void RunOn(ColorCvtKernel k, const cnvfix::Luts& luts, const void* table, const cnvfix::Band& band, Out& out,
                  const Span& run) {
  Run(
      [&](ColorCvtInputLines* holder, const Span& r) {
        k(luts.table, table, out.interm, r.seed, band.pixelStep, band.bytesPerSample, r.scale, holder, band.intents,
          band.intentStep, r.first, r.end);
      },
      band, run);
}

// One LUT pair at a time (a CMYK pair is 4 to 16 MiB per LUT), built once for
// as long as suites ask for the same ink count, dimension and seed.
inline cnvfix::Luts& HeldLuts(std::uint32_t inks, int dimension, std::uint32_t seed) {
  static std::unique_ptr<cnvfix::Luts> held;
  static int heldDimension = 0;
  static std::uint32_t heldSeed = 0;
  if (!held || held->inks != inks || heldDimension != dimension || heldSeed != seed) {
    held.reset();
    held = std::make_unique<cnvfix::Luts>(cnvfix::Luts::Random(inks, seed, 0xA5, dimension));
    heldDimension = dimension;
    heldSeed = seed;
  }
  return *held;
}

// The row of a real table for an ink count (the end row when there is none).
inline const ColorCvtFuncEntry& RowOf(CnvTableId id, std::uint32_t inks) {
  const ColorCvtFuncEntry* row = Cnv_GetFuncTable(id);
  while (row->inkCount != inks && row->inkCount != kCnvTableEnd) ++row;
  return *row;
}

// A member straight from its family, by run-time ink count (the older
// generation's are named by that generation's tables alone).
template <class Dim, class Walk, class Opt, std::uint32_t... N>
ColorCvtKernel MemberFor(std::uint32_t n, std::integer_sequence<std::uint32_t, N...>) {
  ColorCvtKernel k = nullptr;
  ((k = n == N ? cnv::Member<Dim, cnv::Ink8, Walk, Opt, N>::kernel : k), ...);
  return k;
}
using Inks4To12 = std::integer_sequence<std::uint32_t, 4, 5, 6, 7, 8, 9, 10, 11, 12>;

inline std::vector<std::uint32_t> UserTable(std::uint32_t inks) {
  std::vector<std::uint32_t> table(256 * ((inks + 3) / 4));
  std::vector<std::uint8_t> values(inks);
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (std::uint32_t k = 0; k < inks; ++k) values[k] = static_cast<std::uint8_t>((i * 7 + k * 31 + 1) | 1);
    cnvfix::PackEntry(&table[i * ((inks + 3) / 4)], values.data(), inks);
  }
  return table;
}

// The names the kernel suites use unqualified: `using namespace kernelharness::names;`.
namespace names {
using cnvfix::Band;
using cnvfix::Content;
using cnvfix::Intents;
using cnvfix::Luts;
using kernelharness::Inks4To12;
using kernelharness::Output;
using kernelharness::RowOf;
using kernelharness::RunOn;
using kernelharness::Scenario;
using kernelharness::Span;
}  // namespace names

}  // namespace kernelharness
