// Raster command encoder: commands byte for byte, PackBits against the
// testkit's decoder (written apart), refusals, and DTF output.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "microweave/encoder/RasterEncoder.h"
#include "microweave/platform/ResourceData.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/ModelBuilder.h"
#include "testkit/microweave/PackBitsReference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace mw = zr::testkit::mw;

// One send as the output function saw it. The bytes are copied because the pointer is used only
// during the call.
struct Sent {
  Bytes bytes;
  int flag;
};

// Records every send; refuses the send numbered `refuse` (1-based).
struct Sink {
  std::vector<Sent> sent;
  int calls = 0;
  int refuse = 0;
  std::function<void(const std::uint8_t*, std::int32_t)> onSend;
  static std::int8_t Out(void* ctx, std::uint8_t* data, std::int32_t size, std::int8_t flag) {
    auto* s = static_cast<Sink*>(ctx);
    // The count goes up before the comparison, so a refuse of 0 matches no send. A refused send
    // returns 0, reaches neither onSend nor the list, and still counts.
    if (++s->calls == s->refuse) return 0;
    if (s->onSend) s->onSend(data, size);
    s->sent.push_back({Bytes(data, data + size), flag});
    return 1;
  }
  // Joins the sends into one stream for the decoder; where one send ended and the next began is
  // lost.
  Bytes All() const {
    Bytes b;
    for (const auto& s : sent) b.insert(b.end(), s.bytes.begin(), s.bytes.end());
    return b;
  }
};

// An encoder with a hand-made command block and a recording sink. The encoder is given pointers to
// the other members, which is why the destructor body releases it before they go.
struct Rig {
  RSC_INSTANCE rsc;
  ZRF_COMMON zrf = MakeZrfCommon();
  ZRF_OUTPUT_CONTEXT ctx;
  Sink sink;
  ZRC_INSTANCE* z = nullptr;
  std::int32_t code = 0;

  // The sign of compression picks the coding variant and its size the run threshold, with 0 for no
  // compression. The edit runs after the defaults are set and before the encoder is built, so it
  // can override each of them.
  explicit Rig(std::int8_t compression = 0, int mode = 0, std::function<void(ESC_RESOURCE&)> edit = {}) {
    rsc.esc = std::make_unique<ESC_RESOURCE>();
    ESC_RESOURCE& e = *rsc.esc;
    e.bit_len = 2;
    e.dot_size = 3;
    // Four different bytes, so the order in which they are sent shows in the command: 01 02 03 04.
    e.print_method = 0x04030201;
    e.compression = compression;
    // The units are expressed against this base: 2880 / 720 = 4 vertically and 2880 / 1440 = 2
    // horizontally.
    e.header_base_unit = 2880;
    e.cmd_h_unit = 1440;
    e.cmd_v_unit = 720;
    e.setup_cmd = {0xAA, 0xBB};
    if (edit) edit(e);
    ctx.rasterOut = Sink::Out;
    ctx.rasterOutParam = &sink;
    zrf.sendContext = &ctx;
    ZRC_CONFIG cfg;
    cfg.mode = mode;
    // The widest line in bytes. The DTF set-up is measured against it, and a line stride of 15 is
    // refused.
    cfg.max_line_bytes = 16;
    cfg.nozzle_num = 4;
    // Two heads, two rows and two sub-rows make the 8 planes that the DTF test supplies.
    cfg.heads_per_row = 2;
    cfg.rows = 2;
    cfg.sub_rows = 2;
    // The result is stored and not checked here, as a constructor cannot use the fatal assertions.
    code = ZRC_Constructor(&z, &zrf, &rsc, &cfg);
  }
  ~Rig() { ZRC_Destructor(z); }
};

// Checks the opening commands send by send. Each option bit drops one command and the flag 0x8
// shortens the print method, while the order of the others stays the same.
TEST(RasterEncoder, InitializeSequence) {
  // After the two length bytes comes the base, low byte first: 40 0B is 0x0B40 = 2880. The
  // quotients 4 and 2 follow.
  const Bytes res = {0x1B, 0x28, 0x44, 0x04, 0x00, 0x40, 0x0B, 0x04, 0x02};
  const Bytes pmLong = {0x1B, 0x28, 0x6D, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04};
  const Bytes pmShort = {0x1B, 0x28, 0x6D, 0x01, 0x00, 0x01};
  // The length of 3 covers one fixed byte and the two set-up bytes, which go out in a send of
  // their own.
  const Bytes setupHead = {0x1B, 0x28, 0x66, 0x03, 0x00, 0x01};
  const Bytes setupData = {0xAA, 0xBB};
  const Bytes dot = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x03};
  // No page was started, so the position counts from 0 and the target 100 gives a move of 0x64.
  const Bytes move = {0x1B, 0x28, 0x76, 0x04, 0x00, 0x64, 0x00, 0x00, 0x00};
  const Bytes transfer = {0x1B, 0x28, 0x64, 0x01, 0x00, 0x00};
  struct Case {
    const char* what;
    std::uint16_t cmdFlags;
    std::int32_t option;
    std::vector<Bytes> expect;
  };
  const Case cases[] = {
      {"long", 0, 0, {res, pmLong, setupHead, setupData, dot, move, transfer}},
      {"short", 0x8, 0, {res, pmShort, setupHead, setupData, dot, move, transfer}},
      {"no print method", 0, 0x2, {res, setupHead, setupData, dot, move, transfer}},
      {"no dot size", 0, 0x4, {res, pmLong, setupHead, setupData, move, transfer}},
      {"no vertical move", 0, 0x1, {res, pmLong, setupHead, setupData, dot, transfer}},
  };
  for (const Case& c : cases) {
    // The flags belong to the command block and must be set before the encoder is built, whereas
    // the options are set on the finished encoder.
    Rig rig(0, 0, [&](ESC_RESOURCE& e) { e.cmd_flags = c.cmdFlags; });
    ZRC_SetCmdOption(rig.z, c.option, 0);
    ASSERT_EQ(ZRC_SendInitializeCommand(rig.z, 100, true), 0);
    std::vector<Bytes> got;
    // Keeps the sends apart, so a change in how the commands are divided fails even if the joined
    // bytes agree.
    for (const auto& s : rig.sink.sent) got.push_back(s.bytes);
    EXPECT_EQ(got, c.expect) << c.what;
    EXPECT_EQ(rig.sink.sent.back().flag, 1) << c.what;  // the transfer command
  }
}

// Follows the encoder's idea of its position through moves that are skipped, suppressed or
// replaced, then reads back what was really sent.
TEST(RasterEncoder, VerticalAndHorizontalPositions) {
  Rig rig;
  // Sets the current position to 10 without a command.
  ZRC_StartPage(rig.z, 10);
  EXPECT_EQ(ZRC_SendVPos(rig.z, 10, false), 0);  // to the current position: nothing
  EXPECT_TRUE(rig.sink.sent.empty());
  ZRC_SetCmdOption(rig.z, ZRC_OPT_NO_VMOVE, 0);
  EXPECT_EQ(ZRC_SendVPos(rig.z, 50, false), 0);
  EXPECT_TRUE(rig.sink.sent.empty());
  ZRC_SetCmdOption(rig.z, 0, 0);
  EXPECT_EQ(ZRC_SendVPos(rig.z, 60, false), 0);  // the position advanced to 50 silently
  // The pending feed of 12 is sent in place of the distance to 1000.
  ZRC_Set_arc_vpos(rig.z, 12);
  EXPECT_EQ(ZRC_SendVPos(rig.z, 1000, false), 0);  // a pending feed wins
  EXPECT_EQ(ZRC_SendHPos(rig.z, 0), 0);
  EXPECT_EQ(ZRC_SendHPos(rig.z, -1), ZRC_ERR_HPOS);
  EXPECT_EQ(ZRC_SendHPos(rig.z, 300), 0);
  mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(rig.sink.All())) << d.error;
  // Of the calls above, three leave a command: the move of 10 from 50 to 60, the feed of 12 and
  // the horizontal 300. A horizontal position of 0 succeeds without sending, and -1 is refused.
  ASSERT_EQ(d.commands.size(), 3u);
  EXPECT_EQ(d.commands[0].value, 10);
  EXPECT_EQ(d.commands[1].value, 12);
  EXPECT_EQ(d.commands[2].name, "hpos");
  EXPECT_EQ(d.hpos, 300);
  // 65536 is the first value that no longer fits in 16 bits, tried as width and as height.
  EXPECT_EQ(ZRC_SendRasterImage_head(rig.z, 1, 65536, 1, false, nullptr), ZRC_ERR_IMAGE_SIZE);
  EXPECT_EQ(ZRC_SendRasterImage_head(rig.z, 1, 16, 65536, false, nullptr), ZRC_ERR_IMAGE_SIZE);
  EXPECT_EQ(ZRC_SendRasterImage_head_multi(rig.z, 0, 0, 0, 1, 65536, 0, 1, false), ZRC_ERR_MULTI_SIZE);
}

// Each command reports its own code when the output refuses it. A fresh rig is used for each case,
// so the send number counts from the first send of that step.
TEST(RasterEncoder, RefusedSendGivesTheCommandsCode) {
  using Step = std::function<std::int32_t(ZRC_INSTANCE*)>;
  const Bytes line(16, 0x11);
  struct Case {
    const char* what;
    int refuse;  // the send refused, counted from 1
    Step step;
    std::int32_t code;
  };
  // With compression or without, this sends seven times: resolution, print method, set-up head,
  // set-up data, dot size, move and transfer. The target 5 matters, since at 0 there would be no
  // move and the transfer would become the sixth send.
  const Step init = [](ZRC_INSTANCE* z) { return ZRC_SendInitializeCommand(z, 5, true); };
  const Case cases[] = {
      {"resolution", 1, init, 40601},
      {"print method", 2, init, 40602},
      {"set-up head", 3, init, 40603},
      {"set-up data", 4, init, 40604},
      {"dot size", 5, init, 40611},
      {"move of the transfer", 6, init, 40605},
      {"transfer", 7, init, 40612},
      {"move", 1, [](ZRC_INSTANCE* z) { return ZRC_SendVPos(z, 3, false); }, 40605},
      {"zero move", 1, [](ZRC_INSTANCE* z) { return ZRC_SendVPosZero(z, false); }, 40616},
      {"horizontal", 1, [](ZRC_INSTANCE* z) { return ZRC_SendHPos(z, 8); }, 40606},
      {"image head", 1, [](ZRC_INSTANCE* z) { return ZRC_SendRasterImage_head(z, 1, 16, 1, true, nullptr); }, 40607},
      {"image data", 2,
       [&](ZRC_INSTANCE* z) {
         // The head goes through as send 1, which leaves the data as send 2 for the sink to
         // refuse.
         ZRC_SendRasterImage_head(z, 1, 16, 1, true, nullptr);
         return ZRC_SendRasterImage_data(z, line.data(), false, 0);
       },
       40608},
      {"carriage return", 1, [](ZRC_INSTANCE* z) { return ZRC_SendCR(z); }, 40609},
      {"colour/mono", 1, [](ZRC_INSTANCE* z) { return ZRC_SendColorMonoSelection(z, 2); }, 40613},
      {"multi head", 1,
       [](ZRC_INSTANCE* z) { return ZRC_SendRasterImage_head_multi(z, 0, 0, 0, 1, 16, 4, 1, true); }, 40614},
      {"multi data", 2,
       [&](ZRC_INSTANCE* z) {
         ZRC_SendRasterImage_head_multi(z, 0, 0, 0, 1, 16, 4, 1, true);
         // Multi-row data comes from the row buffer filled here, which is why the data call below
         // passes a null line.
         ZRC_EncodeRastergraphics(z, line.data(), 16);
         return ZRC_SendRasterImage_data_multi(z, nullptr, false, 0);
       },
       40615},
  };
  for (const Case& c : cases) {
    Rig rig(2);
    rig.sink.refuse = c.refuse;
    EXPECT_EQ(c.step(rig.z), c.code) << c.what;
  }
}

// Codes one line with the sign convention of the rig: the size of compression is the threshold and
// a positive sign sets the flag. The output starts at twice the line plus 4 bytes and is cut to
// the length returned.
Bytes Pack(const Bytes& line, int compression) {
  Bytes out(line.size() * 2 + 4);
  const int t = compression < 0 ? -compression : compression;
  out.resize(ZRC_PackBits(line.data(), line.size(), t, compression > 0, out.data()));
  return out;
}

TEST(RasterEncoder, PackBitsWorkedLines) {
  // A run is written as 257 minus its length and a literal as its length minus 1. 0xFE 0x00 is
  // therefore three zeros, and 0x01 announces the two bytes 1 and 2.
  EXPECT_EQ(Pack({0, 0, 0, 1, 2}, 2), (Bytes{0xFE, 0x00, 0x01, 0x01, 0x02}));
  // The same line under both signs at threshold 3. The positive form leaves the four equal bytes
  // in one literal of five; the negative form codes them as a run, 257 - 4 = 0xFD.
  EXPECT_EQ(Pack({0x0A, 0x0B, 0x0B, 0x0B, 0x0B}, 3), (Bytes{0x04, 0x0A, 0x0B, 0x0B, 0x0B, 0x0B}));
  EXPECT_EQ(Pack({0x0A, 0x0B, 0x0B, 0x0B, 0x0B}, -3), (Bytes{0x00, 0x0A, 0xFD, 0x0B}));
  // 300 blank bytes are 128 + 128 + 44, coded as 0x81, 0x81 and 257 - 44 = 0xD5. The thresholds
  // stop at 44, the length of the last run.
  for (int t = 1; t <= 44; ++t) {
    Bytes out(400);
    out.resize(ZRC_PackBitsBlank(300, t, out.data()));
    EXPECT_EQ(out, (Bytes{0x81, 0x00, 0x81, 0x00, 0xD5, 0x00})) << t;
  }
  Rig off(0);
  const Bytes line = {1, 2, 3};
  // With compression off the size call answers the largest 32-bit number, which no real size
  // exceeds, and coding a null row is refused with -1.
  EXPECT_EQ(ZRC_ClacRunLengthEncodingSize(off.z, line.data(), 3), 0x7FFFFFFF);
  EXPECT_EQ(ZRC_EncodeNullRastergraphics(off.z, 3), -1);
}

// Lines of several shapes: noise, sparse bytes among zero runs, runs of every
// length around the thresholds and the 128-byte code limit, and lines longer
// than the fast coder's segment so codes straddle its seams.
Bytes ShapedLine(std::mt19937& rng, int shape, std::size_t n) {
  Bytes line(n);
  std::size_t i = 0;
  while (i < n) {
    std::size_t len = 1;
    std::uint8_t v = static_cast<std::uint8_t>(rng());
    switch (shape) {
      case 0: break;  // noise
      case 1: v = rng() % 3 == 0 ? v : 0; break;
      // Short runs drawn from four values, so neighbouring runs are often equal and merge into
      // longer ones.
      case 2: len = 1 + rng() % 6; v = static_cast<std::uint8_t>(rng() % 4); break;
      // Runs of up to 300 bytes go past the 128-byte limit and must be split.
      default: len = 1 + rng() % 300; break;
    }
    // The last run is cut so that the line has exactly n bytes.
    for (std::size_t k = 0; k < len && i < n; ++k) line[i++] = v;
  }
  return line;
}

// Compares the coder with the reference for each threshold, sign, size and shape, then decodes the
// result. The decoding is a second check that does not depend on the reference's choice of codes.
TEST(RasterEncoder, PackBitsEqualsThePlainCoderAndDecodes) {
  std::mt19937 rng(3);
  // Sizes lie on and beside 64, 128 and 8192, where splitting errors would show.
  const std::size_t sizes[] = {1, 2, 3, 63, 64, 65, 127, 128, 129, 700, 8191, 8193, 20000};
  const int thresholds[] = {1, 2, 3, 4, 5, 8, 9, 63, 64, 65, 100, 127, 128};
  for (const int t : thresholds) {
    for (const bool plus : {true, false}) {
      if (plus && t == 128) continue;  // a positive signed byte stops at 127
      for (const std::size_t n : sizes) {
        for (int shape = 0; shape < 4; ++shape) {
          const Bytes line = ShapedLine(rng, shape, n);
          const Bytes want = mw::PackBitsReference(line, t, plus);
          Bytes got(2 * n + 2);
          got.resize(ZRC_PackBits(line.data(), n, t, plus, got.data()));
          ASSERT_EQ(got, want) << "t=" << t << " plus=" << plus << " n=" << n << " shape=" << shape;
          // A null output asks for the size alone, which must equal the size really written.
          EXPECT_EQ(ZRC_PackBits(line.data(), n, t, plus, nullptr), want.size());
          // Threshold 1 has two functions of its own, a size count and a plain coder, and both
          // must agree with the general one under either sign.
          if (t == 1) {
            EXPECT_EQ(ZRC_PackBitsRunSize(line.data(), n), want.size()) << "n=" << n << " shape=" << shape;
            Bytes plain(2 * n);
            plain.resize(ZRC_PackBitsRunsPlain(line.data(), n, plain.data()));
            EXPECT_EQ(plain, want) << "n=" << n << " shape=" << shape;
          }
          Bytes back;
          std::size_t used = 0;
          ASSERT_TRUE(mw::UnpackBits(got.data(), got.size(), n, back, used)) << t;
          // The decoder must use up the whole output, so stray bytes after the last code fail the
          // test.
          EXPECT_EQ(used, got.size());
          ASSERT_EQ(back, line) << "t=" << t << " plus=" << plus << " n=" << n << " shape=" << shape;
        }
      }
    }
  }
  // Several lines coded together (the lanes of the fast coder step in turn):
  // every slot equals the plain coder's line, with room to spare in the slots
  // (codes written in place), with exactly the coded sizes' room (staged) and
  // without output (sizes only).
  for (const int t : thresholds) {
    for (const bool plus : {true, false}) {
      if (plus && t == 128) continue;
      for (const std::size_t n : {std::size_t{5}, std::size_t{700}, std::size_t{9000}}) {
        std::vector<Bytes> lines;
        std::vector<const std::uint8_t*> ptrs;
        std::size_t widest = 0;
        // Eleven lines cycle through the four shapes, so lines that code to very different sizes
        // run side by side.
        for (int i = 0; i < 11; ++i) {
          lines.push_back(ShapedLine(rng, i % 4, n));
          widest = std::max(widest, mw::PackBitsReference(lines.back(), t, plus).size());
        }
        for (const Bytes& l : lines) ptrs.push_back(l.data());
        for (const std::size_t stride : {ZRC_PackBitsRoom(n), widest, std::size_t{0}}) {
          // The extra byte keeps the buffer from being empty when the stride is 0.
          Bytes out(stride * lines.size() + 1);
          std::vector<std::size_t> sizes(lines.size(), 0);
          ZRC_PackBitsLines(ptrs.data(), lines.size(), n, t, plus, stride != 0 ? out.data() : nullptr, stride,
                            sizes.data());
          for (std::size_t i = 0; i < lines.size(); ++i) {
            const Bytes want = mw::PackBitsReference(lines[i], t, plus);
            ASSERT_EQ(sizes[i], want.size()) << "t=" << t << " plus=" << plus << " n=" << n << " line " << i;
            // With no output there are sizes to compare and no bytes.
            if (stride == 0) continue;
            ASSERT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(i * stride),
                            out.begin() + static_cast<std::ptrdiff_t>(i * stride + want.size())),
                      want)
                << "t=" << t << " plus=" << plus << " n=" << n << " stride " << stride << " line " << i;
          }
        }
      }
    }
  }
  // A literal closes at 127 bytes; the encoder's size call agrees.
  Bytes ramp(300);
  // Neighbouring bytes differ throughout, even where the value wraps from 255 to 0, so the line
  // holds no run. 300 bytes become literals of 127, 127 and 46, with headers 126, 126 and 45 at
  // offsets 0, 128 and 256.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
  const Bytes packed = Pack(ramp, 2);
  EXPECT_EQ(packed[0], 126);
  EXPECT_EQ(packed[128], 126);
  EXPECT_EQ(packed[256], 45);
  Rig rig(2);
  EXPECT_EQ(ZRC_ClacRunLengthEncodingSize(rig.z, ramp.data(), 300), static_cast<std::int32_t>(packed.size()));
}

TEST(RasterEncoder, ImagesDecodeToTheirDots) {
  // One single image (compressed, with a null line) and one multi-row image.
  Rig rig(-2);
  ZRC_StartPage(rig.z, 0);
  ZRC_SendVPos(rig.z, 7, false);
  ZRC_SendHPos(rig.z, 3);
  const Bytes a = {0xC0, 0, 0, 0x03};
  ZRC_SendRasterImage_head(rig.z, 2, 4, 2, true, nullptr);
  ZRC_SendRasterImage_data(rig.z, a.data(), false, 0);
  // A null pointer with the null-line flag stands for a blank second line; the head above has
  // announced two lines.
  ZRC_SendRasterImage_data(rig.z, nullptr, true, 1);
  ZRC_SendCR(rig.z);
  const Bytes b = {0x40, 0x40, 0x40, 0x40};
  // The rows are coded before their head is sent, because the head must state the total of coded
  // bytes, read from row_fill.
  ZRC_EncodeRastergraphics(rig.z, b.data(), 4);
  ZRC_EncodeNullRastergraphics(rig.z, 4);
  ZRC_SendRasterImage_head_multi(rig.z, 0, 1, 0, 5, 4, static_cast<std::int32_t>(rig.z->row_fill), 2, true);
  ZRC_SendRasterImage_data_multi(rig.z, nullptr, false, 0);

  mw::CommandDecoder d;
  // The command stream does not carry the spacing of nozzle lines, so the decoder is told.
  d.nozzle_pitch = 2;
  d.repeat = 1;
  ASSERT_TRUE(d.Feed(rig.sink.All())) << d.error;
  ASSERT_EQ(d.images.size(), 2u);
  using Dot = std::tuple<std::int64_t, std::int64_t, int>;
  // 2-bit dots: 0xC0 is dot 0 value 3, 0x03 is dot 15 value 3; hpos 3.
  EXPECT_EQ(d.dots[2], (std::set<Dot>{{7, 3, 3}, {7, 18, 3}}));
  ASSERT_EQ(d.dots[5].size(), 4u);  // 0x40 = dot 0 value 1 in each byte, line 0 only
  // Row 0, head 1 and sub-row 0 are sent as one number, (0 * 2 + 1) * 2 + 0 = 2.
  EXPECT_EQ(d.images[1].head, 2);
  EXPECT_EQ(std::get<0>(*d.dots[5].begin()), 7);
}

// In this mode dots are written into the caller's planes and the output receives event records.
// Refused set-ups come first, then one image followed through two slots.
TEST(RasterEncoder, DtfOutput) {
  {  // set-up refusals
    Rig rig(0, ZRC_MODE_DTF);
    ASSERT_EQ(rig.code, 0);
    std::vector<Bytes> mem(8, Bytes(400));
    std::vector<std::uint8_t*> planes;
    for (auto& m : mem) planes.push_back(m.data());
    struct Case {
      const char* what;
      std::function<void(ZRC_DTF_SETUP&, std::vector<std::uint8_t*>&)> edit;
    };
    const Case cases[] = {
        {"null plane", [](ZRC_DTF_SETUP&, std::vector<std::uint8_t*>& p) { p[3] = nullptr; }},
        {"negative offset", [](ZRC_DTF_SETUP& s, std::vector<std::uint8_t*>&) { s.offset = -1; }},
        {"stride below the widest line", [](ZRC_DTF_SETUP& s, std::vector<std::uint8_t*>&) { s.line_stride = 15; }},
        {"slot too small", [](ZRC_DTF_SETUP& s, std::vector<std::uint8_t*>&) { s.slot_size = 4 * 20 + 4 - 1; }},
        {"no slots", [](ZRC_DTF_SETUP& s, std::vector<std::uint8_t*>&) { s.slot_count = 0; }},
    };
    for (const Case& c : cases) {
      // Each case edits copies, and planes is set after the edit so that a nulled entry is seen.
      // The smallest slot is the offset plus four nozzle lines, 4 + 4 * 20 = 84, so 83 is refused.
      std::vector<std::uint8_t*> p = planes;
      ZRC_DTF_SETUP s{nullptr, 4, 100, 2, 20};
      c.edit(s, p);
      s.planes = p.data();
      EXPECT_EQ(ZRC_SetISDTFSetup(rig.z, &s), ZRC_ERR_DTF_SETUP) << c.what;
    }
    // None of the refused set-ups took hold: there is no address to write to, and image data fails
    // although its head was accepted.
    EXPECT_EQ(ZRC_GetISDTFWrAddress(rig.z, 0, 0, 0, 0), nullptr);
    ZRC_SendRasterImage_head_multi(rig.z, 0, 0, 0, 1, 16, 0, 1, false);
    const Bytes line(16, 1);
    EXPECT_EQ(ZRC_SendRasterImage_data_multi(rig.z, line.data(), false, 0), ZRC_ERR_DTF_ADDRESS);
  }
  Rig rig(0, ZRC_MODE_DTF);
  // Two slots of 100 bytes fill a plane. The 0xEE pattern shows which bytes were left alone.
  std::vector<Bytes> mem(8, Bytes(200, 0xEE));
  std::vector<std::uint8_t*> planes;
  for (auto& m : mem) planes.push_back(m.data());
  ZRC_DTF_SETUP s{planes.data(), 4, 100, 2, 20};
  ASSERT_EQ(ZRC_SetISDTFSetup(rig.z, &s), 0);
  // plane (row * 2 + head) * 2 + sub, + slot * 100 + 4 + line * 20
  EXPECT_EQ(ZRC_GetISDTFWrAddress(rig.z, 1, 1, 0, 2), mem[6].data() + 4 + 40);
  // Rows run from 0 to 1, so row 2 gives null.
  EXPECT_EQ(ZRC_GetISDTFWrAddress(rig.z, 2, 0, 0, 0), nullptr);

  std::vector<mw::DtfEvent> events;
  // Each send must be one complete record; it is parsed at once, while the data pointer is valid.
  rig.sink.onSend = [&](const std::uint8_t* d, std::int32_t n) {
    mw::DtfEvent ev{};
    ASSERT_TRUE(mw::ReadDtfRecord(d, static_cast<std::size_t>(n), ev));
    events.push_back(ev);
  };
  // The nozzle area and the horizontal position produce no record of their own and appear in the
  // next image record.
  ZRC_SetNozzleAreaInfo(rig.z, 9);
  ZRC_SendHPos(rig.z, 33);
  ZRC_SendRasterImage_head_multi(rig.z, 0, 1, 1, 4, 2, 0, 1, false);
  const Bytes line = {0x1B, 0x00};  // 2-bit: 0, 1, 2, 3 -> one small, one medium, one large
  ASSERT_EQ(ZRC_SendRasterImage_data_multi(rig.z, line.data(), false, 0), 0);
  // Row 0, head 1 and sub-row 1 select plane (0 * 2 + 1) * 2 + 1 = 3, and the first line starts
  // after the 4-byte offset.
  std::uint8_t* at = mem[3].data() + 4;
  EXPECT_EQ(at[0], 0x1B);
  EXPECT_EQ(at[2], 0);  // the rest of the stride cleared
  EXPECT_EQ(at[20], 0xEE);
  ZRC_SendCR(rig.z);
  ZRC_SendVPos(rig.z, 5, false);
  ZRC_SendVPos(rig.z, 9, false);  // the second move fills both slots
  ZRC_SendVPos(rig.z, 10, true);
  // One image record, then a move record for each vertical move. The second and third moves are
  // each followed by a pass record: once because both slots are used, once because the move is
  // marked as the last.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, 0x11u);
  EXPECT_EQ(events[0].hpos, 33);
  EXPECT_EQ(events[0].colour, 4);
  EXPECT_EQ(events[0].nozzle_area, 9);
  EXPECT_EQ(events[0].head_index, 1);
  EXPECT_EQ(events[0].sub_index, 1);
  EXPECT_EQ(events[0].small, 1u);
  EXPECT_EQ(events[0].medium, 1u);
  EXPECT_EQ(events[0].large, 1u);
  EXPECT_EQ(events[1].kind, 0x10u);
  EXPECT_EQ(events[1].move, 5);
  EXPECT_EQ(events[2].kind, 0x10u);
  EXPECT_EQ(events[3].kind, 0x12u);
  EXPECT_EQ(events[3].last_pass, 0);
  EXPECT_EQ(events[4].kind, 0x10u);
  EXPECT_EQ(events[5].kind, 0x12u);
  EXPECT_EQ(events[5].last_pass, 1);
  // The closing pass returns to slot 0, although only one slot had been used since the pass
  // before.
  EXPECT_EQ(rig.z->slot, 0);
}

}  // namespace

namespace {

// Takes the command block from a model that the resource module has parsed, and checks the opening
// commands as one stream.
TEST(RasterEncoder, InitializeSequenceOfAParsedModel) {
  // The command block as the resource module builds it from a model.
  zr::testkit::mw::Model model = zr::testkit::mw::SmallModel(1, 10);
  model.cmd_units[0].print_method = 0x00000A01;
  model.cmd_units[0].header_base_unit = 1440;
  model.cmd_units[0].cmd_h_unit = 720;
  model.cmd_units[0].cmd_v_unit = 360;
  const std::vector<std::uint8_t> bytes = zr::testkit::mw::Build(model);
  CIRACResourceData store;
  std::uint8_t* b = store.AllocResource(static_cast<std::uint32_t>(bytes.size()));
  // The bytes are copied in before the resource is registered under 256, the id of the model
  // resource.
  std::copy(bytes.begin(), bytes.end(), b);
  store.AddReplaceResource(256, b, static_cast<std::uint32_t>(bytes.size()));
  ZRF_COMMON zrf = MakeZrfCommon();
  zrf.resourceContext = zrf.resourceContext2 = &store;
  Sink sink;
  ZRF_OUTPUT_CONTEXT ctx{Sink::Out, &sink};
  zrf.sendContext = &ctx;
  const RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  ASSERT_EQ(RSC_Constructor(&rsc, &id, &zrf), 0);
  ZRC_CONFIG cfg;
  cfg.max_line_bytes = 8;
  cfg.nozzle_num = 180;
  ZRC_INSTANCE* z = nullptr;
  ASSERT_EQ(ZRC_Constructor(&z, &zrf, rsc, &cfg), 0);
  // Page start and target are both 0, so no move is sent between the dot size and the transfer.
  ZRC_StartPage(z, 0);
  ASSERT_EQ(ZRC_SendInitializeCommand(z, 0, true), 0);
  // 1440 is 0x05A0, sent as A0 05, then 1440 / 360 = 4 and 1440 / 720 = 2. The print method 0x0A01
  // fills four bytes, low byte first.
  const Bytes expect = {0x1B, 0x28, 0x44, 0x04, 0x00, 0xA0, 0x05, 0x04, 0x02,        // 1440, /360, /720
                        0x1B, 0x28, 0x6D, 0x04, 0x00, 0x01, 0x0A, 0x00, 0x00,        // print method
                        0x1B, 0x28, 0x66, 0x03, 0x00, 0x01, 0xAA, 0xBB,              // set-up data
                        0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x03,                    // dot size 3
                        0x1B, 0x28, 0x64, 0x01, 0x00, 0x00};                         // transfer (no move: 0)
  EXPECT_EQ(sink.All(), expect);
  // The encoder was built on the resource instance, so it is released first.
  ZRC_Destructor(z);
  RSC_Destructor(rsc);
}

}  // namespace
