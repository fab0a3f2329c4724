/*
 * Builds a SLUT resource block from a LUT, a grid, SML data and dither data, then reads it back
 * with a separate small parser. The fixture prepares one valid set of sources, and the tests
 * change single fields of it to provoke other section numbers or a refusal. CreateSlutResource is
 * called twice for a block, first with a null destination for the size and then to write, and both
 * calls must return the same number. A size of 0 means refusal.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Slut.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

// The block read apart from its writer: sections in order, each content
// padded to 4 bytes, ended by {0, 0} exactly at the end of the block.
struct Walked {
  // Sections are kept in file order, because their order is part of what is tested. ok becomes
  // true only when the end mark is found as the last eight bytes.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sections;
  bool ok = false;
};
Walked Walk(const std::vector<uint8_t>& b) {
  Walked w;
  auto u32 = [&b](size_t at) {
    // The value is put together from single bytes, so neither alignment nor the byte order of the
    // machine matters.
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  };
  size_t at = 0;
  while (at + 8 <= b.size()) {
    const uint32_t id = u32(at), size = u32(at + 4);
    at += 8;
    // Both words must be zero to end the block. Bytes after the mark leave ok false.
    if (id == 0 && size == 0) {
      w.ok = at == b.size();
      return w;
    }
    // The bound is tested before the copy, so a wrong size ends the walk instead of reading past
    // the block.
    if (size % 4 != 0 || at + size > b.size()) return w;
    w.sections.push_back({id, std::vector<uint8_t>(b.begin() + static_cast<long>(at),
                                                   b.begin() + static_cast<long>(at + size))});
    at += size;
  }
  return w;
}

uint32_t U16(const std::vector<uint8_t>& c, size_t at) { return c[at] | c[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& c, size_t at) { return U16(c, at) | U16(c, at + 2) << 16; }

class Q8Slut : public ::testing::Test {
 protected:
  // The order follows the dependencies: resources are set before the resource manager reads them,
  // and the parsers and the colour manager exist before the SML and dither managers that are built
  // from rc.
  Q8Slut() {
    ClearDetail();
    host.SetResource(30, Sml());
    host.SetResource(40, PlainDither(4, 4));
    host.SetResource(41, Offsets());
    cb = host.Callbacks();
    res = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
    colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 0, mem);
    uint32_t size = 0;
    const uint8_t* sml = Rsc_GetResource(res, 30, 2, &size);
    rc.mode_num = 1;
    rc.mode[0].sml[0] = Rsc_CreateSmlResParser<Q8Build>(sml, size, nullptr, cb.Memcmp, mem);
    rc.mode[0].dth = QVSCreateDthResMgr(40, 41, colours, cb.Memcmp, res, mem);
    const int32_t info = 0;
    uint32_t status = 0;
    smlMgr = QVSCreateRASTEL2SmlDataMgr(&rc, 0, 0, &info, 0, 1, nullptr, 0, colours, mem, &status);
    dthMgr = QVSCreateRASTEL2DthDataMgr(&rc, 0, {2, 0, 2, 2, 1, kQvsDthNormal}, colours, mem);
    // A 2-point 3D LUT of four colours: colour k of point p is 10 p + k.
    for (uint32_t p = 0; p < 8; ++p) {
      const uint32_t v[4] = {10 * p, 10 * p + 1, 10 * p + 2, 10 * p + 3};
      // Colours 1 and 2 change places inside the word: bits 0, 16, 8 and 24 hold colours 0, 1, 2
      // and 3. Point 5 carries 50 to 53, and the block must list them in plain order again.
      lut.push_back(v[0] | v[1] << 16 | v[2] << 8 | v[3] << 24);
    }
    src.lut[0] = QvsSlutLut{3, 0, 4, 1, 2, lut.data()};
    src.intents = 1;
    src.grid = grid;
    src.grid_count = 2;
    src.sml = smlMgr;
    src.dth = dthMgr;
  }
  ~Q8Slut() override {
    // The resource manager was created from mem, so it has to go first.
    QVSDeleteResMgr(res);
    Mgr_DeleteMemMgr(mem);
  }
  std::vector<uint8_t> Block() {
    const uint32_t size = CreateSlutResource(nullptr, src, colours);
    std::vector<uint8_t> b(size);
    // A refused block comes back empty, and Walk() then reports ok as false because it finds no
    // end mark.
    if (size != 0) {
      EXPECT_EQ(CreateSlutResource(b.data(), src, colours), size) << "count and write agree";
    }
    return b;
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  RscResMgr* res;
  CgrClrMgr* colours;
  QvsReadController rc{};
  QvsSmlDataMgr* smlMgr;
  QvsDthDataMgr* dthMgr;
  std::vector<uint32_t> lut;
  const uint32_t grid[2] = {0, 255};
  QvsSlutSources src{};
};

TEST_F(Q8Slut, BlockReadsBackSectionBySection) {
  ASSERT_NE(smlMgr, nullptr);
  ASSERT_NE(dthMgr, nullptr);
  const std::vector<uint8_t> b = Block();
  ASSERT_FALSE(b.empty());
  const Walked w = Walk(b);
  ASSERT_TRUE(w.ok);
  // The map gives access by number but loses the order, which is why order is filled beside it.
  std::map<uint32_t, std::vector<uint8_t>> by;
  std::vector<uint32_t> order;
  for (const auto& [id, content] : w.sections) {
    by[id] = content;
    order.push_back(id);
  }
  EXPECT_EQ(order.front(), 0x10u);
  EXPECT_EQ(order[1], kQvsSlutGrid);
  // LUT: header words, then point 5's four colours in LUT order.
  const std::vector<uint8_t>& l = by[0x10];
  EXPECT_EQ(l[4], 4);
  EXPECT_EQ(U16(l, 6), 2u);
  // The values follow a 16-byte header at four bytes per point, so point 5 starts at 16 + 20 = 36.
  EXPECT_EQ(std::vector<uint8_t>(l.begin() + 16 + 20, l.begin() + 16 + 24), (std::vector<uint8_t>{50, 51, 52, 53}));
  // SML of colour code 1: identity level index, no correction, rate table at 28 + 2.
  const std::vector<uint8_t>& s = by[0x10001];
  EXPECT_EQ(U32(s, 0), 2u);
  EXPECT_EQ(U16(s, 10), 2u) << "gradations";
  EXPECT_EQ(U32(s, 12), 30u);
  EXPECT_EQ(U32(s, 16), 0u);
  EXPECT_EQ(U32(s, 24), 0u) << "identity level index: no table";
  EXPECT_EQ(U16(s, 28), 10u) << "weight 1 written as tenths";
  // The rates start at byte 30 with two bytes per gradation, so byte 32 is gradation 1, the last
  // of two, at full rate 4080.
  EXPECT_EQ(U16(s, 32), 4080u);
  // One area: three index sections per colour, all naming dither 0.
  for (uint32_t id : {0x40110u, 0x40111u, 0x40112u, 0x40140u, 0x40141u, 0x40142u}) {
    // The assertion has to come before the lookup: by[id] would insert an empty section for a
    // missing number, and reading its byte 4 would go out of range.
    ASSERT_EQ(by.count(id), 1u) << std::hex << id;
    EXPECT_EQ(by[id][4], 0) << std::hex << id;
  }
  EXPECT_EQ(by[kQvsSlutDitherCount][4], 1);
  const std::vector<uint8_t>& m = by[kQvsSlutDitherMatrix];
  EXPECT_EQ(m[8], 1);
  EXPECT_EQ(m[9], 1) << "no horizontal shift: the vertical one follows";
  EXPECT_EQ(U16(m, 10), 0u);
  EXPECT_EQ(U16(m, 16 + 2), 4u) << "row pairs: T(0,0), T(0,1) = 4";
  EXPECT_EQ(U16(by[0x50004], 4), 4u) << "offset 1 x 4 / 1 + 0";
  // The last eight bytes are the two zero words that end the block.
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 8, b.end()), std::vector<uint8_t>(8, 0));
}

TEST_F(Q8Slut, IntentsAndRefusals) {
  src.intents = 2;
  // The second intent is a copy that differs in its intent number alone, which moves its section
  // from 0x10 to 0x11.
  src.lut[1] = src.lut[0];
  src.lut[1].intent = 1;
  const Walked w = Walk(Block());
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.sections[0].first, 0x10u);
  EXPECT_EQ(w.sections[1].first, 0x11u);
  src.lut[0].type = src.lut[1].type = 4;
  EXPECT_EQ(CreateSlutResource(nullptr, src, colours), 0u) << "two intents need 3D LUTs";
  src.intents = 1;
  // A type 4 LUT with two grid points has 2 x 2 x 2 x 2 = 16 entries, twice what lut holds, so it
  // needs a table of its own.
  const std::vector<uint32_t> lut4(16, 0x01020304);
  src.lut[0].values = lut4.data();
  const Walked one = Walk(Block());
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.sections[0].first, 0x30u);
  // The valid 3D LUT is put back first, so that the grid count of 65 is the one reason left for a
  // refusal.
  src.lut[0].values = lut.data();
  src.lut[0].type = 3;
  src.grid_count = 65;
  EXPECT_EQ(CreateSlutResource(nullptr, src, colours), 0u);
  QvsSlutIds ids{};
  // Not all colour counts have section numbers: 6 is refused, while 8 fills ids.
  EXPECT_FALSE(QVSSlutIds(6, &ids));
  ASSERT_TRUE(QVSSlutIds(8, &ids));
  EXPECT_EQ(ids.index[2], 0x40212u);
}

}  // namespace
}  // namespace zr::hte::q8test
