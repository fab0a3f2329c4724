/*
 * Checks the container format around compressed blocks, through Wrap and Unwrap, the DeComp
 * context calls and the CYRIP classes. A container is an 8-byte signature, a little-endian stream
 * length at offset 8 and the stream from offset 12, whose first four bytes are the raw size. The
 * last signature byte tells a plain container (0xB9) from one whose table was stored planar.
 * Helpers build planar tables and older-layout blocks by hand, so the expected layouts do not come
 * from the code under test. Input without the signature unwraps to itself, while damaged
 * containers and resources without a usable table give an error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/rsccoder/RscCoder.h"
#include "halftone/rsccoder/YRIPCompress.h"
#include "testkit/lutres/LutResWriter.h"
#include "tests/rsccoder/HexBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace zr::rsc;

using zr::testhex::FromHex;

// Copies the eight signature bytes and replaces the last, so a test can choose either container
// kind or a near miss such as 0xBB.
Bytes Sig(std::uint8_t last) {
  Bytes s(kSignature, kSignature + 8);
  s[7] = last;
  return s;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift, because a promoted int could overflow
  // into its sign bit at 24. The caller must make sure that at + 3 lies inside b.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// Eight is the largest refused size; the next test shows that nine bytes are accepted.
TEST(RscContainer, RefusesBlocksOfEightBytesOrLess) {
  Bytes out = {1, 2, 3};
  for (std::size_t n : {0, 1, 8}) {
    const Bytes in(n, 0x61);
    EXPECT_EQ(Wrap(in.data(), n, out), kErrBadInput) << n;
  }
  EXPECT_EQ(Wrap(nullptr, 20, out), kErrBadInput);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));  // left as it was
}

// The 19 bytes are 8 of signature, the length 7 and a 7-byte stream. The result is longer than the
// 9-byte input, so what counts as shrinking is the stream against the input, not the whole
// container.
TEST(RscContainer, NineLettersBecomeTheKnownContainer) {
  const Bytes in(9, 0x61);
  Bytes out;
  ASSERT_EQ(Wrap(in.data(), in.size(), out), kOk);
  EXPECT_EQ(out, FromHex("7ACF865C7D903CB9070000000900000061BE40"));
  Bytes back;
  ASSERT_EQ(Unwrap(out.data(), out.size(), back), kOk);
  EXPECT_EQ(back, in);
}

TEST(RscContainer, BlocksThatDoNotShrinkComeBackUnchanged) {
  const Bytes letters = FromHex("616263646566676869");  // stream of 13 bytes
  Bytes out;
  ASSERT_EQ(Wrap(letters.data(), letters.size(), out), kOk);
  EXPECT_EQ(out, letters);
  // 32 equal bytes after the signature would compress well, so getting the block back unchanged
  // shows that the signature stopped the wrapping, not a lack of gain.
  for (std::uint8_t last : {std::uint8_t{0xB9}, kPlanarLastByte}) {
    Bytes container = Sig(last);
    container.resize(40, 0x11);
    ASSERT_EQ(Wrap(container.data(), container.size(), out), kOk);
    EXPECT_EQ(out, container);  // never wrapped twice
  }
}

// A missing signature is no error: Unwrap returns kOk and a copy of the input, so the return code
// alone does not tell a caller whether anything was decompressed.
TEST(RscContainer, PlainDataUnwrapsToItself) {
  Bytes out;
  const Bytes text = FromHex("00112233445566778899");
  ASSERT_EQ(Unwrap(text.data(), text.size(), out), kOk);
  EXPECT_EQ(out, text);
  Bytes almost = Sig(0xBB);  // first seven bytes match, eighth is neither
  almost.resize(30, 7);
  ASSERT_EQ(Unwrap(almost.data(), almost.size(), out), kOk);
  EXPECT_EQ(out, almost);
  EXPECT_EQ(Unwrap(nullptr, 3, out), kErrBadInput);
  EXPECT_EQ(Unwrap(text.data(), 0, out), kErrBadInput);
}

// Hand-made planar arrangement: interleaved byte i*N + c moves to c*P + i.
Bytes Planar(const Bytes& table, std::size_t points, std::size_t n) {
  Bytes p(table.size());
  // With 12 points of 3 channels, interleaved byte 4 is point 1, channel 1, and lands at 1 * 12 +
  // 1 = 13.
  for (std::size_t i = 0; i < points; ++i)
    for (std::size_t c = 0; c < n; ++c) p[c * points + i] = table[i * n + c];
  return p;
}

struct LutCase {
  const char* name;
  int inputs;
  // Grid count shared by all inputs of the case: 3 inputs at 9 give 9 * 9 * 9 = 729 points.
  int grid;
  int outputs;
  std::size_t headBytes;  // record head before the grid points
};

TEST(RscContainer, LutResourcesAreStoredPlanarAndComeBackInterleaved) {
  for (const LutCase& c : {LutCase{"3 inputs", 3, 9, 6, 10}, LutCase{"4 inputs", 4, 5, 7, 11}}) {
    SCOPED_TRACE(c.name);
    zr::testkit::LutResourceShape shape;
    shape.inputs = c.inputs;
    shape.grid = c.grid;
    shape.outputs = c.outputs;
    const Bytes lut = zr::testkit::MakeLutResource(shape);
    ASSERT_FALSE(lut.empty());

    // Where the table lies, read by hand from the tag table and the record.
    std::size_t rec = 0;
    // The entry count is at 20 and the 8-byte entries start at 24: a four-byte name, then the
    // record offset. If no name matches, rec stays 0 and the assertion below stops the test.
    for (std::uint32_t i = 0; i < Le32(lut, 20); ++i)
      if (std::memcmp(&lut[24 + 8 * i], "clut", 4) == 0) rec = Le32(lut, 28 + 8 * i);
    ASSERT_NE(rec, 0u);
    std::size_t points = 1;
    for (int k = 0; k < c.inputs; ++k) points *= c.grid;
    // For 3 inputs, grid 9 and 6 outputs the table starts 10 + 6 + 27 = 43 bytes into the record.
    const std::size_t start = rec + c.headBytes + c.outputs + std::size_t(c.inputs) * c.grid;
    ClutTable t{};
    ASSERT_TRUE(LocateClutTable(lut.data(), lut.size(), t));
    EXPECT_EQ(t.offset, start);
    EXPECT_EQ(t.points, points);
    EXPECT_EQ(t.channels, std::uint32_t(c.outputs));

    Bytes wrapped;
    ASSERT_EQ(Wrap(lut.data(), lut.size(), wrapped), kOk);
    ASSERT_GT(wrapped.size(), 16u);
    EXPECT_EQ(wrapped[7], kPlanarLastByte);
    EXPECT_EQ(Le32(wrapped, 8), wrapped.size() - 12);

    // The stream itself holds the table planar, the rest unchanged.
    Bytes raw(lut.size());
    auto ctx = std::make_unique<DecompCommonInfo>();
    ASSERT_EQ(Decompress(wrapped.data() + 12, std::uint32_t(wrapped.size() - 12), raw.data(),
                         std::uint32_t(raw.size()), ctx.get()),
              lut.size());
    // Comparing the decompressed stream itself is needed because a round trip would also pass if
    // Wrap and Unwrap shared the same wrong byte order.
    Bytes expect = lut;
    const Bytes table(lut.begin() + start, lut.begin() + start + points * c.outputs);
    const Bytes planar = Planar(table, points, c.outputs);
    std::copy(planar.begin(), planar.end(), expect.begin() + start);
    EXPECT_EQ(raw, expect);

    Bytes back;
    ASSERT_EQ(Unwrap(wrapped.data(), wrapped.size(), back), kOk);
    EXPECT_EQ(back, lut);
    EXPECT_EQ(zr::testkit::MakeCompressedLutResource(shape), wrapped);
  }
}

// An older-layout block: grid counts at 72..74, channel count at 75, grid
// points from 76, then the table.
Bytes OldLayout(char layout, char letter) {
  Bytes b(76, 0);
  b[0] = 'Z';
  b[1] = 'R';
  b[14] = static_cast<std::uint8_t>(layout);
  b[15] = static_cast<std::uint8_t>(letter);
  // Counts 2, 3 and 2 give 2 * 3 * 2 = 12 points and 2 + 3 + 2 = 7 grid-point bytes. The table
  // therefore starts at 76 + 7 = 83 and takes 12 * 3 = 36 bytes; the loops below repeat these
  // numbers and must change with them.
  b[72] = 2;
  b[73] = 3;
  b[74] = 2;
  b[75] = 3;
  for (int i = 0; i < 7; ++i) b.push_back(static_cast<std::uint8_t>(i * 40));
  for (int i = 0; i < 12 * 3; ++i) b.push_back(static_cast<std::uint8_t>(i % 5 == 0 ? 9 : i));
  b.resize(b.size() + 40, 0);  // trailing bytes stay where they are
  return b;
}

TEST(RscContainer, OlderLayoutFindsItsTableFromFixedOffsets) {
  for (char layout : {'2', ' '}) {
    const Bytes old = OldLayout(layout, '2');
    ClutTable t{};
    ASSERT_TRUE(LocateClutTable(old.data(), old.size(), t));
    EXPECT_EQ(t.offset, 76u + 7u);
    EXPECT_EQ(t.points, 12u);
    EXPECT_EQ(t.channels, 3u);
    Bytes wrapped, back;
    ASSERT_EQ(Wrap(old.data(), old.size(), wrapped), kOk);
    ASSERT_EQ(wrapped[7], kPlanarLastByte);
    ASSERT_EQ(Unwrap(wrapped.data(), wrapped.size(), back), kOk);
    EXPECT_EQ(back, old);
  }
  // Only the letter at offset 15 differs from the accepted block, and that is enough for Wrap to
  // give an error instead of falling back to a plain container.
  const Bytes badLetter = OldLayout('2', '4');
  ClutTable t{};
  EXPECT_FALSE(LocateClutTable(badLetter.data(), badLetter.size(), t));
  Bytes out;
  EXPECT_EQ(Wrap(badLetter.data(), badLetter.size(), out), kErrNotUnwrappable);
}

TEST(RscContainer, ResourcesWithoutUsableTableAreRefused) {
  zr::testkit::LutResourceShape shape;
  const Bytes lut = zr::testkit::MakeLutResource(shape);
  struct Damage {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  std::size_t rec = Le32(lut, 28 + 8);  // second entry is the clut
  // The damage offsets below are relative to rec, so a wrong record position would alter unrelated
  // bytes.
  ASSERT_EQ(std::memcmp(&lut[rec], "clut", 4), 0);
  for (const Damage& d : {Damage{"layout letter", 15, '4'}, Damage{"version digit", 16, '4'},
                          Damage{"record signature", rec, 'x'}, Damage{"two inputs", rec + 4, 2},
                          Damage{"no outputs", rec + 5, 0}, Damage{"grid past the end", rec + 7, 200}}) {
    SCOPED_TRACE(d.name);
    Bytes bad = lut;
    bad[d.at] = d.value;
    Bytes out;
    EXPECT_EQ(Wrap(bad.data(), bad.size(), out), kErrNotUnwrappable);
  }
}

TEST(RscContainer, BadContainersAreRefused) {
  const Bytes in(400, 0x61);
  Bytes good;
  ASSERT_EQ(Wrap(in.data(), in.size(), good), kOk);
  // The cases below edit this container in place and rely on it being the plain kind, with the
  // length at 8 and the raw size at 12.
  ASSERT_EQ(good[7], 0xB9);
  struct Case {
    const char* name;
    Bytes data;
  };
  std::vector<Case> cases;
  cases.push_back({"head only", Bytes(good.begin(), good.begin() + 15)});
  // The length field is left alone, so it now claims one byte more than is present.
  Bytes cut = good;
  cut.pop_back();
  cases.push_back({"stream cut", cut});
  Bytes longer = good;
  longer[8] += 1;
  cases.push_back({"length beyond input", longer});
  Bytes huge = good;
  huge[12] = huge[13] = huge[14] = 0xFF;
  huge[15] = 0x7F;
  cases.push_back({"raw size the stream cannot produce", huge});
  // Decompress answers a raw size of 0 with the stream length, so the container code has to refuse
  // this value itself.
  Bytes zero = good;
  zero[12] = zero[13] = zero[14] = zero[15] = 0;
  cases.push_back({"raw size 0", zero});
  Bytes cutBits = good;  // a consistent length over a stream cut short
  cutBits.pop_back();
  cutBits[8] -= 1;
  cases.push_back({"bits cut", cutBits});
  Bytes symbol256 = Sig(0xB9);  // symbol 256 is the 9-bit code 376
  for (std::uint8_t b : {8, 0, 0, 0, 5, 0, 0, 0, 0xBC, 0x00}) symbol256.push_back(b);
  cases.push_back({"symbol 256", symbol256});
  // The stream still decodes to 400 letters, but the planar mark calls for a table to put back in
  // order and there is none.
  Bytes notLut = good;
  notLut[7] = kPlanarLastByte;
  cases.push_back({"planar without a table", notLut});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out = {9};
    EXPECT_EQ(Unwrap(c.data.data(), c.data.size(), out), kErrNotUnwrappable);
  }
  // The untouched container still unwraps, so the refusals are not caused by the block they were
  // made from.
  Bytes out;
  ASSERT_EQ(Unwrap(good.data(), good.size(), out), kOk);
  EXPECT_EQ(out, in);
}

TEST(RscContainer, DeCompContextServesManyBlocks) {
  DecompCommonInfo* ctx = nullptr;
  ASSERT_EQ(DeCompNew(&ctx), 0);
  EXPECT_EQ(DeCompNew(nullptr), kDeCompNoMemory);
  const Bytes big(5000, 3), small(50, 4);
  // Small, big, small makes the context grow its output once and then reuse it for a shorter
  // block. The result length must come from rawSize: in the last round that is 50 while the
  // capacity is 5000.
  for (const Bytes* in : {&small, &big, &small}) {
    Bytes wrapped;
    ASSERT_EQ(Wrap(in->data(), in->size(), wrapped), kOk);
    const std::uint8_t* res = nullptr;
    ASSERT_EQ(DeComp(ctx, wrapped.data(), wrapped.size(), &res), 0);
    EXPECT_EQ(ctx->compressed, 1);
    ASSERT_EQ(ctx->rawSize, in->size());
    EXPECT_EQ(Bytes(res, res + ctx->rawSize), *in);
  }
  EXPECT_EQ(ctx->outCapacity, 5000u);  // grown to the largest block, kept
  const Bytes plain = {1, 2, 3};
  const std::uint8_t* res = nullptr;
  ASSERT_EQ(DeComp(ctx, plain.data(), plain.size(), &res), 0);
  // Plain input is handed back as the caller's own pointer, not a copy, so it must stay alive as
  // long as res is used.
  EXPECT_EQ(res, plain.data());
  EXPECT_EQ(ctx->compressed, 0);
  EXPECT_EQ(DeComp(ctx, nullptr, 3, &res), kDeCompBadStream);
  EXPECT_EQ(DeCompDelete(ctx), 0);
  EXPECT_EQ(DeCompDelete(nullptr), kDeCompBadContext);
}

}  // namespace

namespace {

TEST(RscContainerClasses, CompressAndDecompressThroughMemData) {
  const Bytes lut = zr::testkit::MakeLutResource({});
  CYRIPCompress comp;
  CYRIPDecompress decomp;
  CYRIPMemData packed, back;
  ASSERT_EQ(comp.Compress(lut.data(), static_cast<std::int32_t>(lut.size()), packed), 0);
  EXPECT_TRUE(comp.IsCompress(packed.Data(), packed.Size()));
  EXPECT_EQ(packed.Data()[7], kPlanarLastByte);
  ASSERT_EQ(decomp.Decompress(packed.Data(), packed.Size(), back), 0);
  EXPECT_EQ(Bytes(back.Data(), back.Data() + back.Size()), lut);

  // Plain data comes back unchanged; bad input is refused.
  const Bytes text = {1, 2, 3};
  ASSERT_EQ(decomp.Decompress(text.data(), 3, back), 0);
  EXPECT_EQ(Bytes(back.Data(), back.Data() + back.Size()), text);
  EXPECT_EQ(decomp.Decompress(nullptr, 3, back), kErrBadInput);
  // Both failures must leave packed as it was, since the file written below is compared with it.
  // The size parameter is signed, so a negative value has to be refused before it is used as a
  // length.
  EXPECT_EQ(comp.Compress(lut.data(), 8, packed), kErrBadInput);
  EXPECT_EQ(comp.Compress(lut.data(), -1, packed), kErrBadInput);

  // To a file, and to a folder that does not exist.
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_rsc_container_file.bin";
  ASSERT_EQ(comp.CompressCommon(path.c_str(), static_cast<std::int32_t>(lut.size()), lut.data(), nullptr), 0);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // One spare byte lets a file that is too long show up as a size mismatch instead of being cut to
  // the expected length.
  Bytes disk(packed.Size() + 1);
  disk.resize(std::fread(disk.data(), 1, disk.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(disk, Bytes(packed.Data(), packed.Data() + packed.Size()));
  EXPECT_EQ(comp.CompressCommon("/nonexistent-folder/x.bin", static_cast<std::int32_t>(lut.size()), lut.data(), nullptr),
            CYRIPCompress::kErrFileOpen);

  CYRIPMemData m;
  // A resize to 0 reports failure, so callers cannot use it to empty the buffer; clear does that
  // and leaves a null Data().
  EXPECT_FALSE(m.resize(0));
  EXPECT_TRUE(m.resize(5));
  EXPECT_EQ(m.Size(), 5u);
  m.clear();
  EXPECT_EQ(m.Data(), nullptr);
}

}  // namespace
