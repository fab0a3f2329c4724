// The S-LUT block for stacked layers, against blocks written section by
// section in the testkit.
#include <gtest/gtest.h>

#include "render/stage/SlutSynthesis.h"
#include "testkit/slut/SlutBlock.h"

namespace {

using zr::stage::SlutOptions;
using zr::stage::SlutSource;
using zr::stage::SynthesizeSlutBlock;
using zr::testkit::DitherNumberBody;
using zr::testkit::LutBody;
using zr::testkit::SlutSection;
using zr::testkit::WriteSlutBlock;

// Byte i is seed + 13 x i cut to eight bits, so seed 95 gives 95, 108, 121, 134. Bodies made from
// different seeds differ, which lets a comparison show a section taken from the wrong block.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

// An instance's block: LUT, dot sizes, dither number 1, its dither matrix,
// index and offset sections.
std::vector<SlutSection> Instance(uint32_t lut_id, uint8_t seed) {
  // The tests pick these sections by index, so their order matters: [3] is the dither matrix. It
  // is filled from seed + 2, so the instances of seeds 10 and 50 have matrices starting with 12
  // and 52.
  return {{lut_id, LutBody(seed)},      {0x2000, Bytes(12, seed + 1)},  {0x40000, DitherNumberBody(1)},
          {0x40010, Bytes(32, seed + 2)}, {0x41101, Bytes(8, seed + 3)}, {0x51000, Bytes(4, seed + 4)}};
}

std::vector<SlutSource> Sources(const std::vector<std::vector<uint8_t>>& blocks) {
  std::vector<SlutSource> s;
  // A source holds only a pointer and a length, so the blocks must outlive the call that reads the
  // sources.
  for (const auto& b : blocks) s.push_back({b.data(), static_cast<uint32_t>(b.size())});
  return s;
}

// The first section's data of a written block (its hash field included).
std::vector<uint8_t> FirstData(const std::vector<uint8_t>& block) {
  // The length stands low byte first in bytes 4 to 7 and the data starts at byte 8. The top byte
  // is widened before its shift because a value of 128 or more would not fit a signed int.
  const uint32_t len = block[4] | block[5] << 8 | block[6] << 16 | uint32_t{block[7]} << 24;
  return std::vector<uint8_t>(block.begin() + 8, block.begin() + 8 + len);
}

TEST(Slut, LayersReplaceTheFirstDitherMatrix) {
  const std::vector<std::vector<uint8_t>> blocks = {WriteSlutBlock(Instance(0x1030, 10)),
                                                    WriteSlutBlock(Instance(0x1030, 50)),
                                                    WriteSlutBlock(Instance(0x1030, 90))};
  std::vector<uint8_t> out;
  // The sources are the two layers in order, then the conversion. Its own matrix, from seed 92,
  // must be gone from the result: the layers' matrices take its place under 0x40010 and 0x40011,
  // and the dither number rises from 1 to 2.
  ASSERT_EQ(SynthesizeSlutBlock(Sources(blocks), SlutOptions{2, false, false}, &out), 0);
  const auto c = Instance(0x1030, 90);
  const auto want = WriteSlutBlock({c[0], c[1], {0x40000, DitherNumberBody(2)}, {0x40010, Instance(0x1030, 10)[3].data},
                                    {0x40011, Instance(0x1030, 50)[3].data}, c[4], c[5]});
  EXPECT_EQ(out, want);
}

TEST(Slut, SecondLut) {
  struct Case {
    const char* name;
    uint32_t base_lut;
    bool insert, conversion_is_second;
  } cases[] = {{"inserted behind a 4-dimensional base", 0x1030, true, false},
               {"a 3-dimensional base keeps its first section", 0x1010, true, false},
               {"the conversion's own LUT marked", 0x1030, false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Four sources are handed over in each case, the last holding the second LUT. Where nothing is
    // to be inserted, the expected block has no trace of it.
    const std::vector<std::vector<uint8_t>> blocks = {
        WriteSlutBlock(Instance(0x1030, 10)), WriteSlutBlock(Instance(0x1030, 50)),
        WriteSlutBlock(Instance(k.base_lut, 90)), WriteSlutBlock(Instance(0x1030, 130))};
    std::vector<uint8_t> out;
    ASSERT_EQ(SynthesizeSlutBlock(Sources(blocks), SlutOptions{2, k.insert, k.conversion_is_second}, &out), 0);
    const auto c = Instance(k.base_lut, 90);
    std::vector<SlutSection> want = {c[0]};
    if (k.conversion_is_second) want[0].id = 0x103A;
    if (k.insert && k.base_lut == 0x1030) want.push_back({0x103A, FirstData(blocks[3])});
    want.insert(want.end(), {c[1], {0x40000, DitherNumberBody(2)}, {0x40010, Instance(0x1030, 10)[3].data},
                             {0x40011, Instance(0x1030, 50)[3].data}, c[4], c[5]});
    EXPECT_EQ(out, WriteSlutBlock(want));
  }
}

TEST(Slut, RefusedBlocks) {
  auto without = [](uint32_t id) {
    std::vector<SlutSection> s = Instance(0x1030, 90);
    // The loop may go on after an erase because an instance holds each id once.
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i].id == id) s.erase(s.begin() + static_cast<std::ptrdiff_t>(i));
    return WriteSlutBlock(s);
  };
  std::vector<uint8_t> whole = WriteSlutBlock(Instance(0x1030, 90));
  std::vector<uint8_t> past_end = whole;
  // The offset skips the LUT section (8 + 24), the dot sizes (8 + 12) and the id, 56 in all. With
  // a low length byte of 0xF0 the section would run from byte 60 to 300, beyond the block.
  past_end[8 + 24 + 8 + 12 + 4] = 0xF0;  // the dither-number section's length
  std::vector<SlutSection> many;
  for (int i = 0; i < 255; ++i) many.push_back({0x2000, Bytes(4, static_cast<uint8_t>(i))});
  for (const SlutSection& s : Instance(0x1030, 90)) many.push_back(s);
  // After 255 fillers the dot sizes are section 256, the dither number 257 and the dither matrix
  // 258.
  many.erase(many.begin() + 255);  // no LUT: the dither matrix is the 256th section or later
  struct Case {
    const char* name;
    std::vector<uint8_t> conversion;
  } cases[] = {
      {"no dither matrix", without(0x40010)},
      {"no dither number", without(0x40000)},
      {"ends with its dither matrix", std::vector<uint8_t>(whole.begin(), whole.begin() + 8 + 24 + 8 + 12 + 8 + 8 + 8 + 32)},
      {"no closing header", std::vector<uint8_t>(whole.begin(), whole.end() - 8)},
      {"a length past the end", past_end},
      {"dither matrix beyond the 255th section", WriteSlutBlock(many)},
      {"empty", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<std::vector<uint8_t>> blocks = {WriteSlutBlock(Instance(0x1030, 10)),
                                                      WriteSlutBlock(Instance(0x1030, 50)), k.conversion};
    // The output starts with a value of its own, so that a refusal which cleared or partly filled
    // it would be noticed.
    std::vector<uint8_t> out = {7};
    EXPECT_EQ(SynthesizeSlutBlock(Sources(blocks), SlutOptions{2, false, false}, &out), 0x0A000000);
    EXPECT_EQ(out, std::vector<uint8_t>{7}) << "left as it was";
  }
  // A layer without a dither matrix.
  const std::vector<std::vector<uint8_t>> blocks = {without(0x40010), WriteSlutBlock(Instance(0x1030, 50)), whole};
  std::vector<uint8_t> out;
  EXPECT_EQ(SynthesizeSlutBlock(Sources(blocks), SlutOptions{2, false, false}, &out), 0x0A000000);
}

}  // namespace
