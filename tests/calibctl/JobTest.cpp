/*
 * Checks calibration of colour tables at two levels: the YCALIB_ calls on a job handle, and
 * YCALIB_Wrapper, which adds the reduction under a total ink limit. LUTs and calibration data are
 * built in memory; Job owns one handle for the length of a test, and Reduce takes the wrapper
 * through a whole run. At both levels values are set first, then the result is made, by
 * YCALIB_Create or by the wrapper's GetValue of the LUT. A result is read in two calls, size first
 * and bytes second, and its table is compared through TableOf. The two levels report different
 * error codes, which the CodeTable test ties together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "halftone/rsccoder/RscCoder.h"
#include "halftone/ycalib/YCALIBJobCtrl.h"
#include "halftone/ycalib/YCALIBWrapper.h"
#include "testkit/lutres/LutResWriter.h"
#include "tests/calibctl/CalibFixtures.h"

namespace {

using calibtest::Bytes;
using calibtest::CurveLink;
using calibtest::MakeResource;
using calibtest::TableSpec;

// The colour table of a resource, plain or wrapped, read apart from the
// controllers: unwrapped by the container code, parsed by the view.
std::vector<std::int32_t> TableOf(const Bytes& b) {
  std::vector<std::uint8_t> plain;
  // Failure at any step gives an empty table. The values are copied out at the end because the
  // buffer and the view end with this call.
  if (zr::rsc::Unwrap(b.data(), b.size(), plain) != zr::rsc::kOk) return {};
  CYRIPLUTResource lut;
  if (!lut.Read(static_cast<std::int32_t>(plain.size()), plain.data())) return {};
  const std::int32_t* v = lut.GetColorLUT_clut();
  return v ? std::vector<std::int32_t>(v, v + lut.ColorLUTValueCount()) : std::vector<std::int32_t>{};
}

// Keeps the LUT bytes beside the handle made from them: the destructor body deletes the instance
// before the members go, so the buffer outlasts it. A refused creation leaves h null, and rc tells
// why. Tests also use bytes as the unchanged original to compare with.
struct Job {
  void* h = nullptr;
  explicit Job(Bytes lut) : bytes(std::move(lut)) {
    rc = YCALIB_CreateInstance(&h, static_cast<unsigned>(bytes.size()), bytes.data(), nullptr);
  }
  ~Job() { YCALIB_DeleteInstance(&h); }
  Bytes Get(int id) {
    // The first call has no buffer and only reports the size in n; the second must get that same
    // size with the buffer. Failure of either gives empty bytes.
    int n = 0;
    if (YCALIB_GetValue(h, id, &n, nullptr) != 0) return {};
    Bytes b(static_cast<std::size_t>(n));
    if (YCALIB_GetValue(h, id, &n, b.data()) != 0) return {};
    return b;
  }
  Bytes bytes;
  std::uint32_t rc;
};

// The largest value with four outputs is 4 * 60 + 4 * 3 + 3 = 255, so the table just fits 8 bits.
// Only the first two grid indices enter the value, so the same formula serves two, three and four
// inputs.
Bytes Lut(int outputs = 4, std::vector<std::uint8_t> inks = {}, int inputs = 3) {
  TableSpec s;
  s.inputs = inputs;
  s.grid = 5;
  s.outputs = outputs;
  s.inks = std::move(inks);
  return MakeResource(s, [](const int* i, int c) { return static_cast<std::uint32_t>(i[0] * 60 + i[1] * 3 + c); });
}

TEST(CalibJob, ValueChecks) {
  Job j(Lut());
  ASSERT_EQ(j.rc, 0u);
  const std::uint8_t two = 2, one = 1;
  struct Case {
    const char* name;
    int id, ink;
    unsigned size;
    const void* data;
    std::uint32_t code;
  } cases[] = {
      {"form byte 2", YCALIB_VALUE_OUTPUT_FORM, 0, 1, &two, 0x20007},
      {"form size 2", YCALIB_VALUE_OUTPUT_FORM, 0, 2, &one, 0x20003},
      {"form null", YCALIB_VALUE_OUTPUT_FORM, 0, 1, nullptr, 0},
      {"function size 4", YCALIB_VALUE_INK_FUNC, 1, 4, &one, 0x20003},
      {"function of an absent ink", YCALIB_VALUE_INK_FUNC, 42, 8, nullptr, 0x20004},
      {"calibration size 0", YCALIB_VALUE_CALIB, 0, 0, &one, 0x20003},
      {"calibration removed", YCALIB_VALUE_CALIB, 0, 0, nullptr, 0},
      {"result cannot be set", YCALIB_VALUE_RESULT, 0, 1, &one, 0x20005},
      {"LUT size 0", YCALIB_VALUE_LUT, 0, 0, &one, 0x20003},
  };
  // The cases share one job, and none leaves a calibration or an ink function behind. The checks
  // of Create with modes 1 and 2 further down rely on that.
  for (const auto& c : cases) EXPECT_EQ(YCALIB_SetValue(j.h, c.id, c.ink, c.size, c.data), c.code) << c.name;
  int n = 0;
  EXPECT_EQ(YCALIB_GetValue(j.h, YCALIB_VALUE_RESULT, &n, nullptr), 0x30001u) << "no result before Create";
  EXPECT_EQ(YCALIB_GetValue(j.h, YCALIB_VALUE_INK_FUNC, &n, nullptr), 0x20005u);
  EXPECT_EQ(YCALIB_GetValue(j.h, YCALIB_VALUE_LUT, nullptr, nullptr), 0x20001u);
  ASSERT_EQ(YCALIB_GetValue(j.h, YCALIB_VALUE_LUT, &n, nullptr), 0u);
  Bytes b(static_cast<std::size_t>(n));
  // One byte less than the reported size must be refused, although b itself has room for the whole
  // LUT.
  --n;
  EXPECT_EQ(YCALIB_GetValue(j.h, YCALIB_VALUE_LUT, &n, b.data()), 0x20003u);
  EXPECT_EQ(YCALIB_Create(j.h, 4), 0x20005u);
  EXPECT_EQ(YCALIB_Create(j.h, -1), 0x20005u);
  EXPECT_EQ(YCALIB_Create(j.h, 1), 0x30001u) << "no calibration resource";
  EXPECT_EQ(YCALIB_Create(j.h, 2), 0x30001u) << "no ink value function";
  EXPECT_EQ(YCALIB_Create(nullptr, 0), 0x20001u);
  EXPECT_EQ(YCALIB_CreateInstance(nullptr, 0, nullptr, nullptr), 0x20001u);
}

TEST(CalibJob, LutReplacementKeepsTheShape) {
  Job j(Lut(4, {1, 2, 3, 4}));
  ASSERT_EQ(j.rc, 0u);
  // In turn: fewer outputs, the same inks in another order, one more input, and bytes that are no
  // resource. After each refusal the job must still hand out its first LUT byte for byte.
  for (const Bytes& other : {Lut(3, {1, 2, 3}), Lut(4, {1, 2, 4, 3}), Lut(4, {1, 2, 3, 4}, 4), Bytes(50, 1)}) {
    EXPECT_EQ(YCALIB_SetValue(j.h, YCALIB_VALUE_LUT, 0, static_cast<unsigned>(other.size()), other.data()), 0x20002u);
    EXPECT_EQ(j.Get(YCALIB_VALUE_LUT), j.bytes);
  }
  // Same inputs, outputs and inks as the job's LUT but in the compressed container, so only the
  // form differs and the replacement is accepted.
  const Bytes wrapped = zr::testkit::MakeCompressedLutResource({3, 5, 4, {1, 2, 3, 4}, 1});
  ASSERT_FALSE(wrapped.empty());
  EXPECT_EQ(YCALIB_SetValue(j.h, YCALIB_VALUE_LUT, 0, static_cast<unsigned>(wrapped.size()), wrapped.data()), 0u);
  EXPECT_EQ(j.Get(YCALIB_VALUE_LUT), wrapped) << "kept in the form it was set";
}

TEST(CalibJob, ShapesRefused) {
  Job two(Lut(4, {}, 2));
  EXPECT_EQ(two.rc, 0u) << "two inputs pass the set-up";
  // The input count is checked later than the rest: two inputs are refused only when a result is
  // made, while a table without outputs or unreadable bytes fail at creation and leave no handle.
  EXPECT_EQ(YCALIB_Create(two.h, 0), 0x20002u);
  Job none(Lut(0));
  EXPECT_EQ(none.rc, 0x20002u);
  EXPECT_EQ(none.h, nullptr);
  Job junk(Bytes(40, 'Z'));
  EXPECT_EQ(junk.rc, 0x20002u);
}

TEST(CalibJob, OutputForms) {
  Job j(Lut());
  ASSERT_EQ(j.rc, 0u);
  ASSERT_EQ(YCALIB_Create(j.h, 0), 0u);
  // No form has been set yet, so this shows the default, which is the wrapped one. The size check
  // before memcmp keeps the seven compared bytes inside the buffer.
  const Bytes wrapped = j.Get(YCALIB_VALUE_RESULT);
  ASSERT_GE(wrapped.size(), 8u);
  EXPECT_EQ(0, std::memcmp(wrapped.data(), zr::rsc::kSignature, 7));
  const std::uint8_t plain = 1;
  ASSERT_EQ(YCALIB_SetValue(j.h, YCALIB_VALUE_OUTPUT_FORM, 0, 1, &plain), 0u);
  // The result is made again after the form is set, and now starts with the plain resource's
  // letters instead of the container's signature.
  ASSERT_EQ(YCALIB_Create(j.h, 0), 0u);
  const Bytes result = j.Get(YCALIB_VALUE_RESULT);
  ASSERT_GE(result.size(), 2u);
  EXPECT_EQ(result[0], 'Z');
  EXPECT_EQ(result[1], 'R');
  EXPECT_EQ(result, j.bytes) << "mode 0 rewrites the LUT unchanged";
  EXPECT_EQ(TableOf(wrapped), TableOf(j.bytes));
}

TEST(CalibJob, CalibrationThenRecalculation) {
  Job j(Lut(4, {5, 6, 7, 8}));
  ASSERT_EQ(j.rc, 0u);
  const Bytes link = CurveLink(3, {1.0, 1.0, 1.0});
  ASSERT_EQ(YCALIB_SetValue(j.h, YCALIB_VALUE_CALIB, 0, static_cast<unsigned>(link.size()), link.data()), 0u);
  // A lambda without captures converts to a plain function pointer. It gives its ink half of the
  // first output's value, in integer division.
  YCALIB_INKVALUE_FUNC f = [](std::uint8_t, std::uint8_t, const std::uint8_t*, const std::int32_t* v, std::int32_t* out,
                              void*) -> std::int32_t {
    *out = v[0] / 2;
    return 0;
  };
  // The function pointer itself is the data argument, not the address of a variable holding it,
  // and 8 is its size in bytes. Ink 8 is the last of the LUT's four inks, so output 3 is the one
  // recalculated.
  ASSERT_EQ(YCALIB_SetValue(j.h, YCALIB_VALUE_INK_FUNC, 8, 8, reinterpret_cast<const void*>(f)), 0u);
  ASSERT_EQ(YCALIB_Create(j.h, 3), 0u);
  const std::vector<std::int32_t> before = TableOf(j.bytes), after = TableOf(j.Get(YCALIB_VALUE_RESULT));
  ASSERT_EQ(after.size(), before.size());
  // The curves with exponent 1 leave the table as it is, so only every fourth value changes. At
  // grid indices 1, 2 the outputs are 66, 67, 68, 69 before and 66, 67, 68, 33 after.
  for (std::size_t i = 0; i < before.size(); ++i)
    ASSERT_EQ(after[i], i % 4 == 3 ? before[i - 3] / 2 : before[i]) << i;
  // A calibration that the module refuses becomes 0x20006 and keeps the last result.
  const Bytes named = calibtest::NamedColourProfile();
  // Setting the profile succeeds; the refusal comes only when Create applies it.
  ASSERT_EQ(YCALIB_SetValue(j.h, YCALIB_VALUE_CALIB, 0, static_cast<unsigned>(named.size()), named.data()), 0u);
  EXPECT_EQ(YCALIB_Create(j.h, 1), 0x20006u);
  EXPECT_EQ(TableOf(j.Get(YCALIB_VALUE_RESULT)), after);
}

// ---------------------------------------------------------------- wrapper

TEST(CalibWrapper, CodeTable) {
  // Several job codes share one wrapper code, so the way back is not unique: 0x20001 and 0x20003
  // both become 0x02000000. Codes without an entry of their own, such as 1, end at 0x7F000000, and
  // so does 0x20007.
  struct Case {
    std::uint32_t in;
    std::int32_t out;
  } cases[] = {{0, 0},          {0x7FFFFFFF, 0x7F000000}, {0x10001, 0x09000000}, {0x20001, 0x02000000},
               {0x20002, 0x0C000000}, {0x20003, 0x02000000}, {0x20004, 0x0C000000}, {0x20005, 0x04000000},
               {0x20006, 0x0C000000}, {0x30001, 0x0A000000}, {0x20007, 0x7F000000}, {1, 0x7F000000}};
  for (const auto& c : cases) EXPECT_EQ(WYCALIB_ConvErrCode(c.in), c.out) << std::hex << c.in;
}

TEST(CalibWrapper, Values) {
  YCALIB_Wrapper w;
  std::int32_t four = 4;
  EXPECT_EQ(w.SetValue(WYCALIB_INK_NUM, 4, &four), 0x0A000000) << "no instance";
  Bytes lut = Lut();
  ASSERT_EQ(w.CreateInstance(lut.data(), static_cast<std::uint32_t>(lut.size()), &w), 0);
  std::int32_t data[4] = {1, 2, 200, 4};
  // Per-ink arrays must be exactly four bytes times the ink count, so these 16 bytes pass only
  // once the count is 4. The count therefore has to be set before any such array.
  EXPECT_EQ(w.SetValue(WYCALIB_MDF, 16, data), 0x02000000) << "ink count 0";
  std::int32_t three = 3;
  ASSERT_EQ(w.SetValue(WYCALIB_INK_NUM, 4, &three), 0);
  EXPECT_EQ(w.SetValue(WYCALIB_MDF, 16, data), 0x02000000) << "ink count 3";
  ASSERT_EQ(w.SetValue(WYCALIB_INK_NUM, 4, &four), 0);
  EXPECT_EQ(w.SetValue(WYCALIB_MDF, 16, data), 0);
  int tags[4] = {0, 0, 0, 0};
  void* pointers[4] = {&tags[0], &tags[1], &tags[2], &tags[3]};
  EXPECT_EQ(w.SetValue(static_cast<WYCALIBID>(8), 32, pointers), 0x0A000000) << "no ink codes yet";
  ASSERT_EQ(w.SetValue(WYCALIB_INK_ORDER, 16, data), 0);
  // Four pointers of eight bytes, one per ink, accepted only after the ink codes are known. The
  // pointer kept is the third, at the position where data holds the code 200.
  EXPECT_EQ(w.SetValue(static_cast<WYCALIBID>(8), 32, pointers), 0);
  EXPECT_EQ(w.KeptPointer(), &tags[2]);
  EXPECT_EQ(w.SetValue(static_cast<WYCALIBID>(11), 4, data), 0x0A000000);
  EXPECT_EQ(w.SetValue(WYCALIB_LUT, 4, nullptr), 0x04000000);
  EXPECT_EQ(w.SetValue(WYCALIB_CALIB_RESOURCE, 10, nullptr), 0) << "null calibration sets nothing";
  // Starts at -1 so that the 0 expected below must have been written by GetValue.
  std::int32_t size = -1;
  EXPECT_EQ(w.GetValue(WYCALIB_INK_NUM, &size, nullptr), 0x0A000000);
  EXPECT_EQ(w.GetValue(WYCALIB_MDF, &size, nullptr), 0x04000000);
  EXPECT_EQ(w.GetValue(WYCALIB_LUT, &size, nullptr), 0);
  EXPECT_EQ(size, 0) << "neither calibration nor limit";
  // With a buffer the size is checked too: one byte more than the LUT holds is refused, not taken
  // as spare room.
  size = static_cast<std::int32_t>(lut.size()) + 1;
  Bytes buf(lut.size() + 1);
  EXPECT_EQ(w.GetValue(WYCALIB_LUT, &size, buf.data()), 0x02000000);
  EXPECT_EQ(w.DeleteInstance(), 0);
}

// A limit object for the given number of inks, every ink at full duty and with the same double
// gamma at both ends. The constructor uses EXPECT because the fatal ASSERT macros return from the
// function and cannot stand in a constructor.
struct Limit {
  CTotalInkLimit object;
  Limit(int limit, int inks) {
    std::vector<int> duty(static_cast<std::size_t>(inks), 1024), dg(static_cast<std::size_t>(inks), 100);
    EXPECT_EQ(object.Initialize(limit, duty.data(), dg.data(), dg.data(), inks), 0);
  }
};

// Runs the edit layer's sequence on a LUT; the result's colour table, or
// the failing code in *code; the limited values the reduction recorded,
// one record per grid point, in *records when asked.
std::vector<std::int32_t> Reduce(const Bytes& lutBytes, CTotalInkLimit* limit, const std::vector<std::uint8_t>& lutInks,
                                 std::int32_t* code, const Bytes* calibration = nullptr,
                                 std::vector<REDUCTION_INK_TABLE_STR>* records = nullptr) {
  YCALIB_Wrapper w;
  Bytes lut = lutBytes;
  *code = w.CreateInstance(lut.data(), static_cast<std::uint32_t>(lut.size()), &w);
  if (*code != 0) return {};
  std::vector<std::int32_t> lib(lutInks.size());
  // The caller's ink codes are deliberately unlike the LUT's, so the conversion table has work to
  // do: for LUT inks 1 and 22, code 100 maps to 1 and 101 to 22.
  for (std::size_t i = 0; i < lib.size(); ++i) lib[i] = 100 + static_cast<std::int32_t>(i);
  std::int32_t inks = static_cast<std::int32_t>(lutInks.size());
  std::vector<std::int32_t> duty(lutInks.size(), 1024), dg(lutInks.size(), 100);
  const std::int32_t bytes = 4 * inks;
  // A braced list is evaluated from left to right, so these calls run in the order written. The
  // ink count has to come before the arrays whose size depends on it.
  std::vector<std::int32_t> results = {
      w.SetupConvertInkCodeTable(inks, lib.data(), lutInks.data()), w.SetValue(WYCALIB_INK_NUM, 4, &inks),
      w.SetValue(WYCALIB_INK_ORDER, bytes, lib.data()),             w.SetValue(WYCALIB_MDF, bytes, duty.data()),
      w.SetValue(WYCALIB_DG0, bytes, dg.data()),                    w.SetValue(WYCALIB_DG255, bytes, dg.data()),
      w.SetValue(WYCALIB_TOTAL_INK_LIMIT, 8, limit)};
  if (calibration != nullptr)
    results.push_back(w.SetValue(WYCALIB_CALIB_RESOURCE, static_cast<std::int32_t>(calibration->size()),
                                 const_cast<std::uint8_t*>(calibration->data())));
  for (std::int32_t r : results) {
    // Without inks the set-up calls may fail, so their codes are not checked; the caller looks at
    // the code from GetValue instead.
    if (!lutInks.empty()) {
      EXPECT_EQ(r, 0);
    }
  }
  // This size query is also what makes the result, applying the calibration and the limit.
  std::int32_t size = 0;
  *code = w.GetValue(WYCALIB_LUT, &size, nullptr);
  // Taken whatever the code is, and before DeleteInstance, so a caller can look at the reduction
  // even when no resource can be read back.
  if (records != nullptr) *records = w.Records();
  std::vector<std::int32_t> table;
  if (*code == 0 && size > 0) {
    Bytes out(static_cast<std::size_t>(size));
    *code = w.GetValue(WYCALIB_LUT, &size, out.data());
    table = TableOf(out);
  }
  w.DeleteInstance();
  return table;
}

// Two grid points per input: the half with first index 0 holds a and b, the other half 100 and 50,
// and outputs past the second are 0. With two inks that is 8 nodes and 16 values.
Bytes TwoInkLut(std::vector<std::uint8_t> inks, std::uint32_t a, std::uint32_t b) {
  TableSpec s;
  s.grid = 2;
  s.outputs = static_cast<int>(inks.size());
  s.inks = inks;
  return MakeResource(s, [=](const int* i, int c) {
    if (i[0] == 0) return c == 0 ? a : c == 1 ? b : 0u;
    return c == 0 ? 100u : c == 1 ? 50u : 0u;
  });
}

TEST(CalibWrapper, TotalInkReduction) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> inks;
    int limit;
    std::vector<std::int32_t> first;  // node 0 after the reduction; nodes 4..7 keep 100/50
  } cases[] = {
      {"limited", {1, 2}, 100, {128, 128}},
      {"ink 22 keeps its values", {1, 22}, 100, {128, 255}},
      {"no limit", {1, 2}, -1, {255, 255}},
  };
  // Two inks at 255 are twice a limit of 100, so each is halved, 127.5 becoming 128. The pair 100
  // and 50 sums to 150, below 255, and stays. Ink 22 stays at 255 while the ink beside it is still
  // halved, and a limit of -1 changes nothing.
  for (const auto& c : cases) {
    Limit limit(c.limit, static_cast<int>(c.inks.size()));
    std::int32_t code = -1;
    const std::vector<std::int32_t> t = Reduce(TwoInkLut(c.inks, 255, 255), &limit.object, c.inks, &code);
    ASSERT_EQ(code, 0) << c.name;
    ASSERT_EQ(t.size(), 16u) << c.name;
    EXPECT_EQ(std::vector<std::int32_t>(t.begin(), t.begin() + 2), c.first) << c.name;
    EXPECT_EQ(std::vector<std::int32_t>(t.end() - 2, t.end()), (std::vector<std::int32_t>{100, 50})) << c.name;
  }
}

// A 16-bit colour table under an ink limit: each grid point goes to the
// limit as its nearest gradations g = (v + 128) / 257; an ink the limit
// moves takes limited x 257, every other ink keeps its 16-bit value. The
// limited gradations are those the limit gives by its own worked examples
// (identity double gammas, full duty). The recorded values are what the
// replay writes; the compressed container wraps only 8-bit tables, so the
// edited 16-bit resource is not read back here.
TEST(CalibWrapper, SixteenBitTableUnderALimit) {
  struct Node {
    std::vector<std::uint32_t> v;
    std::vector<std::int32_t> limited;  // of g, by the limit's examples
  };
  const auto expect = [](const Node& n) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < n.v.size(); ++i) {
      // With v = 65535, g = 65663 / 257 = 255; limited to 128 it becomes 128 * 257 = 32896. With v
      // = 32996, g is 128, and if the limit leaves 128 the value stays 32996; multiplying back
      // would lose the difference and give 32896.
      const std::int32_t g = static_cast<std::int32_t>((n.v[i] + 128) / 257);
      out.push_back(n.limited[i] != g ? n.limited[i] * 257 : static_cast<std::int32_t>(n.v[i]));
    }
    return out;
  };
  struct Case {
    int limit;
    Node first, rest;  // node 0 and the seven others
  } cases[] = {
      // Limit 100, two inks at 255: 128 each. The others sum below the limit.
      {100, {{65535, 65535}, {128, 128}}, {{65000, 300}, {253, 1}}},
      // Limit 150, 255 + 128 + 0 is over the limit by a little: the limited
      // gradations equal g, so every ink keeps its 16-bit value.
      {150, {{65535, 32996, 0}, {255, 128, 0}}, {{25700, 12850, 77}, {100, 50, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::size_t inks = c.first.v.size();
    TableSpec s;
    s.width = 2;
    s.grid = 2;
    s.outputs = static_cast<int>(inks);
    for (std::size_t i = 0; i < inks; ++i) s.inks.push_back(static_cast<std::uint8_t>(i + 1));
    const Bytes lut = MakeResource(s, [&](const int* i, int ch) {
      // Only the node with all three indices 0 gets the first set of values. It is record 0, and
      // the other seven records must match the rest.
      return (i[0] == 0 && i[1] == 0 && i[2] == 0 ? c.first : c.rest).v[static_cast<std::size_t>(ch)];
    });
    Limit limit(c.limit, static_cast<int>(inks));
    std::int32_t code = -1;
    std::vector<REDUCTION_INK_TABLE_STR> records;
    // The returned table and code are left unused, since only the records can be checked for a
    // 16-bit table.
    Reduce(lut, &limit.object, s.inks, &code, nullptr, &records);
    ASSERT_EQ(records.size(), 8u) << "one record per grid point";
    for (std::size_t n = 0; n < 8; ++n) {
      const std::vector<std::int32_t> want = expect(n == 0 ? c.first : c.rest);
      EXPECT_EQ(std::vector<std::int32_t>(records[n].value, records[n].value + inks), want) << "node " << n;
      // A record has 16 slots whatever the ink count; those past the table's inks must be 0.
      for (std::size_t i = inks; i < 16; ++i) EXPECT_EQ(records[n].value[i], 0) << "node " << n;
    }
  }
}

TEST(CalibWrapper, ReductionRefusals) {
  // An empty conversion table, and a LUT with more outputs than the table
  // has entries, are refused and the result is not made.
  Limit limit(100, 3);
  std::int32_t code = 0;
  // The code starts at 0, so the refusal checked next has to come from the run itself.
  EXPECT_TRUE(Reduce(TwoInkLut({1, 2}, 255, 255), &limit.object, {}, &code).empty());
  EXPECT_EQ(code, 0x0A000000);
  // Seventeen outputs do not fit a record of 16 values.
  std::vector<std::uint8_t> many(17);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint8_t>(i + 1);
  Limit wide(100, 17);
  EXPECT_TRUE(Reduce(TwoInkLut(many, 255, 255), &wide.object, many, &code).empty());
  EXPECT_EQ(code, 0x0A000000);
  // Declared after limit and so destroyed before it: the limit object still exists while the
  // wrapper releases its instance.
  YCALIB_Wrapper w;
  Bytes lut = TwoInkLut({1, 2, 3}, 255, 255);
  ASSERT_EQ(w.CreateInstance(lut.data(), static_cast<std::uint32_t>(lut.size()), &w), 0);
  std::int32_t lib[2] = {100, 101};
  std::uint8_t lutInks[2] = {1, 2};
  // Two entries for a LUT with three outputs. The table and the limit are both accepted here, and
  // the mismatch is refused only when the result is asked for.
  ASSERT_EQ(w.SetupConvertInkCodeTable(2, lib, lutInks), 0);
  ASSERT_EQ(w.SetValue(WYCALIB_TOTAL_INK_LIMIT, 8, &limit.object), 0);
  std::int32_t size = 0;
  EXPECT_EQ(w.GetValue(WYCALIB_LUT, &size, nullptr), 0x0A000000);
  // No DeleteInstance: the destructor releases the instance (the leak
  // checker of the sanitizer build watches this).
}

TEST(CalibWrapper, CalibrationBeforeReduction) {
  const std::vector<std::uint8_t> inks = {1, 2};
  Limit limit(100, 2);
  const Bytes link = CurveLink(3, {1.0, 1.0, 1.0});
  std::int32_t code = -1;
  // The exponent 1 curves leave both inks at 255, so the limit then halves them to 128 just as it
  // does without a calibration.
  const std::vector<std::int32_t> t = Reduce(TwoInkLut(inks, 255, 255), &limit.object, inks, &code, &link);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(t.size(), 16u);
  EXPECT_EQ(t[0], 128);
  EXPECT_EQ(t[1], 128);
}

}  // namespace
