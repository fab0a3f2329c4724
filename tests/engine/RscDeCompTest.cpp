/*
 * Tests the expansion of compressed resources, by direct calls and through a resource manager. The
 * helpers build raw LUT resources, compress them and wrap the stream in a container, and the
 * fixture expands the result with one work area and copies out the bytes. Data without the
 * container signature comes back untouched, a plain container gives its bytes, and a planar one
 * must also hold a LUT, whose table is rearranged from one run per channel to interleaved values.
 * Separate codes tell a bad stream, a planar resource that is not a LUT and a lack of memory
 * apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/engine/ResMgr.h"
#include "halftone/engine/RscDeComp.h"
#include "halftone/rsccoder/RscCoder.h"
#include "tests/engine/IndexTestSupport.h"
#include "tests/rsccoder/HexBytes.h"

namespace zr::hte {
namespace {

using testhex::Bytes;
using testhex::FromHex;

// Container around a stream: signature (last byte B9 or BA), stream length,
// stream.
Bytes Container(const Bytes& stream, bool planar) {
  Bytes c(rsc::kSignature, rsc::kSignature + 8);
  if (planar) c[7] = rsc::kPlanarLastByte;
  const auto n = static_cast<uint32_t>(stream.size());
  // The length is stored low byte first, so 500 becomes F4 01 00 00. The stream then starts at
  // offset 12.
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(n >> (8 * i)));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

Bytes Compressed(const Bytes& raw, bool planar) {
  return Container(rsc::CompressToVector(raw.data(), raw.size()), planar);
}

// LUT resource of the older layout: 2 x 2 x 2 grid, `channels` values per
// point, table at 82 holding `table`.
Bytes OlderLut(const Bytes& table, uint8_t channels = 2) {
  // The table starts at 82, right after this header. The grid counts are at 72 to 74 and the
  // channel count at 75, so two channels need 2 * 2 * 2 * 2 = 16 table bytes, and a table of 15
  // runs past the end.
  Bytes b(82, 0);
  b[0] = 'Z';
  b[1] = 'R';
  b[14] = '2';
  b[15] = '1';
  b[72] = b[73] = b[74] = 2;
  b[75] = channels;
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

// LUT resource of the current layout: "clut" tag at 28 with 3 inputs, the
// given grid counts and channel count, the table right behind it.
Bytes CurrentLut(uint8_t channels, std::vector<uint8_t> grid, size_t tableBytes) {
  // The fixed head is 28 bytes long, and its entry at 20 names the tag and gives its offset, 28.
  // The input count therefore lands at offset 32, the byte that the "five inputs" case changes.
  Bytes b(28, 0);
  b[0] = 'Z';
  b[1] = 'R';
  b[14] = 'x';
  b[15] = b[16] = '5';
  std::memcpy(&b[20], "clut", 4);
  b[24] = 28;
  const char tag[] = "clut";
  b.insert(b.end(), tag, tag + 4);
  b.push_back(3);
  b.push_back(channels);
  b.push_back(0);
  b.insert(b.end(), grid.begin(), grid.end());
  // Between the grid counts and the table lie one byte per channel and one per grid step. With two
  // channels and a 2 x 2 x 2 grid that is 2 + 6 = 8 bytes, so the table starts at 46 and the
  // resource ends at 62.
  b.resize(b.size() + channels + grid[0] + grid[1] + grid[2] + tableBytes, 0x11);
  return b;
}

// The work area is made once per test and reused by each expansion in it, so a refused stream must
// not spoil the next one.
class RscDeCompTest : public ::testing::Test, public testing::IndexParse<CprBuild> {
 protected:
  RscDeCompTest() { EXPECT_EQ(Rsc_DeCompNew(&work, mem), 0u); }
  ~RscDeCompTest() override { EXPECT_EQ(Rsc_DeCompDelete(work, mem), 0u); }
  // Expands one input and checks what holds for each container: a failure leaves no new block, and
  // a success returns a block with zero bytes behind the data. Those bytes are part of the block
  // but not of the reported size.
  int32_t DeComp(const Bytes& in, Bytes* out = nullptr) {
    const uint8_t* result = nullptr;
    uint32_t size = 0;
    const uint32_t before = host.liveBlocks();
    const int32_t rc = Rsc_DeComp(work, in.data(), static_cast<uint32_t>(in.size()), &result, &size, mem);
    if (rc != 0) {
      EXPECT_EQ(host.liveBlocks(), before) << "a failed expansion keeps nothing";
      return rc;
    }
    EXPECT_EQ(Mgr_GetMemSize(mem, result), size + kRscZeroTail);
    for (uint32_t i = 0; i < kRscZeroTail; ++i) EXPECT_EQ(result[size + i], 0);
    if (out != nullptr) out->assign(result, result + size);
    return rc;
  }
  RscDeCompWork* work = nullptr;
};

TEST_F(RscDeCompTest, ANonContainerComesBackAsTheSamePointer) {
  // In turn: a signature cut to seven bytes, a wrong last byte, a wrong seventh byte, and a bare
  // LUT head.
  for (const Bytes& in : {FromHex("7ACF865C7D903C"), FromHex("7ACF865C7D903CB8 00000000"),
                          FromHex("7ACF865C7D903DB9 0000000000000000"), Bytes{'Z', 'R'}}) {
    const uint8_t* result = nullptr;
    uint32_t size = 0;
    // Counts allocations and not live blocks, so a copy made and freed again would also be
    // noticed.
    const int allocations = host.allocations();
    ASSERT_EQ(Rsc_DeComp(work, in.data(), static_cast<uint32_t>(in.size()), &result, &size, mem), 0);
    EXPECT_EQ(result, in.data());
    EXPECT_EQ(size, in.size());
    EXPECT_EQ(host.allocations(), allocations) << "nothing copied";
  }
}

TEST_F(RscDeCompTest, PlainContainerExpandsToItsBytes) {
  Bytes raw(3000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i * 7) % 13);
  Bytes out;
  ASSERT_EQ(DeComp(Compressed(raw, false), &out), 0);
  EXPECT_EQ(out, raw);
}

// Planar bytes P0..P7 (channel 0) and Q0..Q7 (channel 1) come back as
// P0 Q0 P1 Q1 ... P7 Q7.
TEST_F(RscDeCompTest, PlanarTableOfTheSmallGridBecomesInterleaved) {
  const Bytes planar = FromHex("A0A1A2A3A4A5A6A7 B0B1B2B3B4B5B6B7");
  const Bytes interleaved = FromHex("A0B0 A1B1 A2B2 A3B3 A4B4 A5B5 A6B6 A7B7");
  Bytes out;
  ASSERT_EQ(DeComp(Compressed(OlderLut(planar), true), &out), 0);
  EXPECT_EQ(out, OlderLut(interleaved));

  // The current layout, and a round trip through the coder's own wrapping.
  Bytes current = CurrentLut(2, {2, 2, 2}, 16);
  // The table is the last 16 bytes of the resource, so it can be addressed from the end.
  std::copy(planar.begin(), planar.end(), current.end() - 16);
  ASSERT_EQ(DeComp(Compressed(current, true), &out), 0);
  EXPECT_TRUE(std::equal(interleaved.begin(), interleaved.end(), out.end() - 16));
  Bytes wrapped;
  // The coder recognises the LUT by itself and chooses the planar form. It reads the table as
  // interleaved, so expanding must give back exactly the bytes that went in.
  ASSERT_EQ(rsc::Wrap(current.data(), current.size(), wrapped), rsc::kOk);
  ASSERT_EQ(wrapped[7], rsc::kPlanarLastByte);
  ASSERT_EQ(DeComp(wrapped, &out), 0);
  EXPECT_EQ(out, current);
}

TEST_F(RscDeCompTest, MalformedPlanarDataIsRefused) {
  Bytes olderBadVersion = OlderLut(Bytes(16));
  // The older layout keeps a version digit here; '1' is accepted in the test above and '4' must be
  // refused.
  olderBadVersion[15] = '4';
  Bytes currentBadInputs = CurrentLut(2, {2, 2, 2}, 16);
  currentBadInputs[32] = 5;
  const struct {
    const char* what;
    Bytes raw;
  } cases[] = {
      {"not a LUT resource", Bytes(64, 'x')},
      {"older layout, bad version byte", olderBadVersion},
      {"older layout, table past the end", OlderLut(Bytes(15))},
      {"older layout, no channels", OlderLut(Bytes(16), 0)},
      {"current layout, no channels", CurrentLut(0, {2, 2, 2}, 0)},
      {"current layout, table past the end", CurrentLut(2, {2, 2, 3}, 16)},
      {"current layout, five inputs", currentBadInputs},
      {"current layout, no clut tag", Bytes{'Z', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', '5', '5', 0, 0, 0}},
  };
  // The streams themselves decode without error, so the refusal comes from the layout check that
  // only planar containers go through.
  for (const auto& k : cases) EXPECT_EQ(DeComp(Compressed(k.raw, true)), kDeCompNotLut) << k.what;
}

TEST_F(RscDeCompTest, TruncatedOrDamagedStreamsAreRefused) {
  Bytes raw(2000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * i);
  const Bytes good = Compressed(raw, false);
  ASSERT_GT(good.size(), 40u);

  Bytes cutBytes = good;  // length field says more than there is
  cutBytes.resize(good.size() - 3);
  Bytes cutStream = cutBytes;  // length field agrees, the stream is cut
  // The stream's length without the 12 bytes of signature and length field, so this case gets past
  // the length check and fails in the decoder.
  const auto len = static_cast<uint32_t>(cutStream.size() - 12);
  for (int i = 0; i < 4; ++i) cutStream[8 + i] = static_cast<uint8_t>(len >> (8 * i));
  Bytes implausible = good;  // a huge size out of a short stream
  // The stream opens with the expanded size, low byte first, so these bytes state 0x7FF0F0F0,
  // about 2 GB. The answer must be the bad-stream code and not the one for lack of memory.
  implausible[12] = implausible[13] = implausible[14] = 0xF0;
  implausible[15] = 0x7F;

  const struct {
    const char* what;
    Bytes in;
  } cases[] = {
      {"head only", Bytes(good.begin(), good.begin() + 14)},
      {"length field past the data", cutBytes},
      {"stream cut", cutStream},
      {"stated size 0", Container(FromHex("00000000 FFFF"), false)},
      {"stream shorter than its size word", Container(FromHex("0100"), false)},
      {"implausible size", implausible},
  };
  for (const auto& k : cases) EXPECT_EQ(DeComp(k.in), kDeCompBadStream) << k.what;

  const uint8_t* result = nullptr;
  uint32_t size = 0;
  // Null arguments give the bad-stream code here, unlike creating and deleting the work area,
  // which answer kDeCompNoArgument.
  EXPECT_EQ(Rsc_DeComp(nullptr, good.data(), 20, &result, &size, mem), kDeCompBadStream);
  EXPECT_EQ(Rsc_DeComp(work, nullptr, 20, &result, &size, mem), kDeCompBadStream);
  EXPECT_EQ(Rsc_DeComp(work, good.data(), 20, nullptr, &size, mem), kDeCompBadStream);
}

TEST_F(RscDeCompTest, DecompressStopsAtItsCapacity) {
  const Bytes raw(500, 'a');
  const Bytes stream = rsc::CompressToVector(raw.data(), raw.size());
  const auto n = static_cast<uint32_t>(stream.size());
  Bytes out(500);
  EXPECT_EQ(Rsc_Decompress(stream.data(), n, out.data(), 500, work), 500u);
  EXPECT_EQ(out, raw);
  // One byte too little gives 0 and not a partial count, so a caller can take 0 as failure.
  EXPECT_EQ(Rsc_Decompress(stream.data(), n, out.data(), 499, work), 0u);
  EXPECT_EQ(Rsc_Decompress(stream.data(), 3, out.data(), 500, work), 0u);
  // A stated size of 0 decodes nothing and answers with the stream's length;
  // the container around such a stream is refused (see above).
  EXPECT_EQ(Rsc_Decompress(FromHex("00000000").data(), 4, out.data(), 500, work), 4u);
  // The result is 6, the length of the whole stream, so a nonzero answer alone does not prove that
  // bytes were written.
  EXPECT_EQ(Rsc_Decompress(FromHex("00000000 FFFF").data(), 6, out.data(), 500, work), 6u);
  EXPECT_EQ(Rsc_Decompress(FromHex("000000").data(), 3, out.data(), 500, work), 0u) << "shorter than the size word";
}

TEST_F(RscDeCompTest, WorkAreaCodes) {
  RscDeCompWork* w = nullptr;
  EXPECT_EQ(Rsc_DeCompNew(nullptr, mem), kDeCompNoArgument);
  EXPECT_EQ(Rsc_DeCompNew(&w, nullptr), kDeCompNoArgument);
  // Makes the next allocation fail, which is the one for the work area.
  host.FailAllocationAt(1);
  EXPECT_EQ(Rsc_DeCompNew(&w, mem), kDeCompNoMemory);
  EXPECT_EQ(Rsc_DeCompDelete(nullptr, mem), kDeCompNoArgument);
  // An address that the memory manager did not hand out; the manager's own error code is passed on
  // to the caller.
  int stranger = 0;
  EXPECT_EQ(Rsc_DeCompDelete(reinterpret_cast<RscDeCompWork*>(&stranger), mem), kMgrBlockNotFound);
}

TEST_F(RscDeCompTest, OutOfMemoryWhileExpandingGives310001) {
  // Compressed before the failure is armed, so the allocation that fails is the one made while
  // expanding.
  const Bytes in = Compressed(Bytes(100, 'q'), false);
  host.FailAllocationAt(1);
  EXPECT_EQ(DeComp(in), static_cast<int32_t>(kDeCompNoMemory));
}

// The resource manager of an engine instance expands what the host hands over
// and gives back the host buffer whatever happens.
TEST_F(RscDeCompTest, TheResourceManagerExpandsCompressedResources) {
  const std::string text = "compressed resource text, compressed resource text";
  host.SetResource(1, Compressed(Bytes(text.begin(), text.end()), false));
  Bytes damaged = Compressed(Bytes(text.begin(), text.end()), false);
  // Two bytes are missing while the length field still counts them.
  damaged.pop_back();
  damaged.pop_back();
  host.SetResource(2, damaged);
  // The stream is good, but the planar mark calls for a LUT and the content is not one.
  host.SetResource(3, Compressed(Bytes(64, 'x'), true));
  RscResMgr* rm = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
  ASSERT_NE(rm, nullptr);
  uint32_t size = 0;
  const uint8_t* p = Rsc_GetResource(rm, 1, 1, &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), text);
  // The zero tail ends the text, so it can also be read as a C string.
  EXPECT_EQ(p[size], 0);
  EXPECT_EQ(Rsc_GetResource(rm, 2, 1), nullptr);
  EXPECT_EQ(Rsc_GetResource(rm, 3, 1), nullptr);
  // Holds while p is still in use, because the expanded bytes are in a block of their own and the
  // host buffer has already gone back.
  EXPECT_EQ(host.liveResources(), 0u);
  // Counts frees that the host did not expect, so the two refused resources must be given back
  // once and not twice.
  EXPECT_EQ(host.badResourceFrees(), 0);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

}  // namespace
}  // namespace zr::hte
