// The resource-edit layer's table edit with an op ratio, in both halftone
// generations (this file is built against each generation's library
// frame). Only the older generation has an op step: there a non-zero op
// ratio with per-ink op values rewrites the LUT's ink 22; the current
// generation passes the table through unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "halftone/htlib/HTResourceEdit.h"
#include "tests/calibctl/CalibFixtures.h"

namespace {

using calibtest::Bytes;

constexpr bool kOlder = ZR_HTQ3 != 0;

// Host parameters as byte strings with their element size.
struct Host {
  struct Value {
    std::vector<std::uint8_t> bytes;
    std::int32_t element;
  };
  std::map<PARAM_ID, Value> values;

  void Ints(PARAM_ID id, const std::vector<std::int32_t>& v) {
    Value& x = values[id];
    x.element = 4;
    x.bytes.resize(4 * v.size());
    std::memcpy(x.bytes.data(), v.data(), x.bytes.size());
  }
  void Raw(PARAM_ID id, const std::vector<std::uint8_t>& v) { values[id] = {v, 1}; }

  static std::int32_t Get(void* context, PARAM_ID id, void** value, std::int32_t* element, std::int32_t* type) {
    auto& self = *static_cast<Host*>(context);
    const auto it = self.values.find(id);
    if (type != nullptr) *type = 0;
    if (it == self.values.end()) return 0;
    *value = it->second.bytes.data();
    if (element != nullptr) *element = it->second.element;
    return static_cast<std::int32_t>(it->second.bytes.size()) / it->second.element;
  }

  CHTParam Param() {
    HT_INIT_PARAM_ST init{};
    init.p_get_value_param = this;
    init.get_value_func = &Host::Get;
    return CHTParam(&init);
  }
};

// Two-point grid over three inputs, driven by the first: C and M at 0 and at
// (100, 60); ink 22 77.
Bytes Lut() {
  calibtest::TableSpec s;
  s.grid = 2;
  s.outputs = 3;
  s.inks = {0, 1, 22};
  return calibtest::MakeResource(s, [](const int* i, int c) -> std::uint32_t {
    if (c == 2) return 77;
    return i[0] == 0 ? 0u : c == 0 ? 100u : 60u;
  });
}

struct Edit {
  std::uint32_t order[3] = {1, 2, 200};
  std::uint32_t mdf[3] = {1024, 2048, 1024};
  std::uint32_t dg[3] = {100, 100, 100};
  double op[3] = {0.0, 0.0, 2.5};  // first entry 0.0: divisor 5.0; ink 200: 2.5

  ResourceEditParam Param(bool withOpValues) {
    ResourceEditParam e{};
    e.ink_num = e.mdf_num = 3;
    e.ink_order = order;
    e.mdf = mdf;
    e.dg0 = e.dg255 = dg;
#if ZR_HTQ3
    e.op_values = withOpValues ? op : nullptr;
#else
    (void)withOpValues;
#endif
    return e;
  }
};

struct Row {
  const char* name;
  std::uint8_t opRatio;
  bool opValues;
  // Ink 22 where the first input is at its top, or -1: the table comes back as it went
  // in, byte for byte. Identity curves, M's duty 2048 counting twice:
  // sum = 100 + 120 = 220, 2 * 220 * 0.5 * (2.5 / 5) = 110. Where it is
  // at 0 every ink is 0 and so is ink 22.
  int current, older;
};

TEST(EditOpRows, OpRatioAndOpValues) {
  const Row rows[] = {
      {"op ratio 0, no limit, no calibration", 0, true, -1, -1},
      {"op ratio 50 without op values", 50, false, -1, -1},
      {"op ratio 50 with op values", 50, true, -1, 110},
  };
  const Bytes lut = Lut();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Host host;
    host.Raw(820, {r.opRatio});
    host.Ints(1596, {1, 2, 200});
    host.Raw(1626, {0, 1, 22});
    const CHTParam param = host.Param();
    Edit edit;
    Bytes source = lut;
    const HTPARAMDATASET in{7, static_cast<std::uint32_t>(source.size()), source.data()};
    HTPARAMDATASET out{0, 0, nullptr};
    ASSERT_EQ(CHTResourceEdit::EditColorConvertTable(&out, in, edit.Param(r.opValues), ConvertScreeningData{0, nullptr},
                                                     CHTResourceEdit::kNoLimit, nullptr, param),
              0);
    EXPECT_EQ(out.id, 7);
    const int expected = kOlder ? r.older : r.current;
    if (expected < 0) {
      ASSERT_EQ(out.size, source.size());
      EXPECT_EQ(std::memcmp(out.data, source.data(), source.size()), 0);
    } else {
      const auto table = calibtest::ColourTableOf(out.data, out.size);
      ASSERT_EQ(table.size(), 8u * 3u);
      for (std::size_t at = 0; at < table.size(); at += 3) {
        const bool lit = at >= 12;  // grid points with the first input at its top
        EXPECT_EQ(table[at + 2], lit ? expected : 0) << at;
      }
    }
    delete[] out.data;
  }
}

}  // namespace
