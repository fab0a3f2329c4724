// Bands of any geometry through the converter: whatever the caller passes, a
// band is refused or converted within its buffers, and a converted band is
// what the reference model makes of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/RandomNumber.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  // Reads big-endian and pads with zeros once the input runs out: 01 02 gives 0x0102, while a lone
  // last 01 gives 0x0100. Short inputs therefore still define every parameter.
  std::uint32_t Take(std::uint32_t bytes) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) {
      v = v << 8 | (size > 0 ? *data : 0);
      if (size > 0) ++data, --size;
    }
    return v;
  }
};

// Small LUTs would not do: the kernels index a full 64-point cube (RGB) or
// 32-point hypercube (CMYK).
const cnvfix::Luts& LutsFor(std::uint32_t inks, int dimension, std::uint32_t inkElement) {
  // Tables are built on first use and kept for the life of the process, as rebuilding them for
  // each input would be slow. The last index is the ink count itself, so 16 is the largest that
  // may reach this function.
  static std::unique_ptr<cnvfix::Luts> cache[2][2][17];
  auto& slot = cache[inkElement == 2 ? 1 : 0][dimension == 4 ? 1 : 0][inks];
  if (!slot)
    slot = std::make_unique<cnvfix::Luts>(inkElement == 2 ? cnvfix::Luts::Random16(inks, inks, dimension)
                                                          : cnvfix::Luts::Random(inks, inks, 0xA5, dimension));
  return *slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  static const std::uint32_t kInks[] = {1, 4, 5, 8, 12, 16, 2};
  // CMYK fixtures are 4 to 16 MiB each: a few ink counts only.
  static const std::uint32_t kCmykInks[] = {4, 3, 8, 13, 4, 8, 17};
  static const std::uint32_t kRatios[] = {1, 2, 3, 5, 0x20001, 0, 0x10000, 0x30001};
  const std::uint32_t inkChoice = in.Take(1) % 7;
  const std::uint32_t ratio = kRatios[in.Take(1) % 8];
  // One byte holds seven choices. For example 0x35 sets bits 0, 2, 4 and 5: 16-bit samples,
  // intents present, four channels and 16-bit inks, with no padding sample, no user table and
  // normalise 0.
  const std::uint32_t flags = in.Take(1);
  const int channels = (flags >> 4) & 1 ? 4 : 3;
  const std::uint32_t inks = channels == 4 ? kCmykInks[inkChoice] : kInks[inkChoice];
  const std::int32_t elementSize = (flags & 1) ? 2 : 1;
  // Bit 1 adds one unused sample after each pixel, so the step may be larger than the channel
  // count.
  const std::int32_t pixelStep = channels + ((flags >> 1) & 1);
  const bool intents = (flags >> 2) & 1;
  const bool user = (flags >> 3) & 1;
  // 16-bit ink quantities, and the normalisation flag their kernels read.
  const std::uint32_t inkElement = (flags >> 5) & 1 ? 2 : 1;
  const std::uint32_t normalise = (flags >> 6) & 3;
  const std::int32_t maxWidth = static_cast<std::int32_t>(in.Take(1));
  // Going through int16_t keeps the sign: 0xFFFF becomes -1, so negative offsets and sizes reach
  // the converter too.
  const std::int32_t hOffset = static_cast<std::int32_t>(static_cast<std::int16_t>(in.Take(2)));
  const std::int32_t hSize = static_cast<std::int32_t>(static_cast<std::int16_t>(in.Take(2)));
  const std::int32_t vSize = static_cast<std::int32_t>(in.Take(1) % 4);
  const std::int32_t vPosition = static_cast<std::int32_t>(in.Take(2));
  const std::int32_t intermWidth = static_cast<std::int32_t>(in.Take(2) % 1400) + 1;
  // Chosen apart from the converter's ink count, so an intermediate with too few or too many inks
  // is tried as well.
  const std::int32_t intermInks = static_cast<std::int32_t>(in.Take(1) % 18);

  cnvfix::Heap heap;
  cnvfix::Colours colours;
  colours.outputs = inks;
  std::uint32_t settings[kCnvSettingsWords] = {};
  for (std::uint32_t i = 6; i < 92; ++i) settings[i] = 0xFFFFFFFFu;
  const CnvImageInfoView image{channels, elementSize, pixelStep, intents ? 1 : 0, maxWidth, 0};
  ColorCvtClr* cvt = channels == 4
                         ? Cnv_CreateColorCvt4D(&image, settings, ratio, inkElement, &colours.port, heap.port())
                         : Cnv_CreateColorCvt3D(&image, settings, ratio, inkElement, &colours.port, heap.port());
  if (cvt == nullptr) return 0;
  const cnvfix::Luts& luts = LutsFor(inks, channels, inkElement);
  cnvfix::LutController lc;
  lc.area[0] = luts.table[0];
  lc.area[1] = luts.table[1];
  // 256 rows, each rounded up to whole 32-bit words. Five inks need (5 + 3) / 4 = 2 words at 8
  // bits and (5 + 1) / 2 = 3 words at 16 bits.
  std::vector<std::uint32_t> userTable(256 * (inkElement == 2 ? (inks + 1) / 2 : (inks + 3) / 4));
  // The multiplier is odd, so no two words are equal and a lookup in the wrong row or word changes
  // the result.
  for (std::size_t i = 0; i < userTable.size(); ++i) userTable[i] = 0x5A3C1E0Fu * static_cast<std::uint32_t>(i + 1);
  const CnvUserColourTable table{userTable.data(), inks, inkElement};
  const int attached = channels == 4 ? Cnv_SetColorCvt4DData(cvt, user ? &table : nullptr, &lc.port)
                                     : Cnv_SetColorCvt3DData(cvt, user ? &table : nullptr, &lc.port);
  if (attached != 0) return 0;

  // Input planes exactly as long as the band's columns need, so any read
  // beyond them is caught.
  const std::int32_t columns = maxWidth;
  std::vector<std::uint8_t> planeData[2];
  std::vector<std::uint8_t> intentData[2];
  for (int line = 0; line < 2; ++line) {
    // The last pixel counts only its channels, not its padding: 3 columns, step 4 and 3 channels
    // make 2 * 4 + 3 = 11 samples. The byte added below keeps the buffer non-empty when there are
    // no columns.
    const std::size_t samples = columns > 0 ? static_cast<std::size_t>(columns - 1) * pixelStep + channels : 0;
    planeData[line].resize(samples * elementSize + 1);
    for (auto& b : planeData[line]) b = static_cast<std::uint8_t>(in.Take(1));
    // The 16-bit kernels read intents as wide as the samples.
    const std::size_t intentWidth = inkElement == 2 ? static_cast<std::size_t>(elementSize) : 1;
    intentData[line].resize(columns > 0 ? static_cast<std::size_t>(columns) * intentWidth : 1);
    // The mask works on bytes, so an 8-bit intent stays within 0 to 7, while a 16-bit one can be
    // as large as 0x0707.
    for (auto& b : intentData[line]) b = static_cast<std::uint8_t>(in.Take(1) & 0x07);
  }
  const std::uint8_t* lines[8];
  // Pointers are ordered by line, then channel, into interleaved samples: with three channels,
  // lines[4] is channel 1 of the second line.
  for (int line = 0; line < 2; ++line)
    for (int ch = 0; ch < channels; ++ch) lines[line * channels + ch] = planeData[line].data() + ch * elementSize;
  const std::uint8_t* intentLines[2] = {intentData[0].data(), intentData[1].data()};

  RdmRandNum* random = Rdm_CreateRandNum(heap.port());
  const auto width = static_cast<std::int32_t>(inkElement);
  IntIntermediateData* interm =
      Int_CreateIntermediateData(intermInks, intermWidth, width, intents ? 1 : 0, nullptr, 0, normalise, heap.port());
  const int converted =
      channels == 4 ? Cnv_ColorConvert4D(cvt, interm, random, lines, intentLines, hSize, hOffset, vSize, vPosition)
                    : Cnv_ColorConvert3D(cvt, interm, random, lines, intentLines, hSize, hOffset, vSize, vPosition);
  // A refusal is a valid outcome for arbitrary geometry, and there is then nothing to compare.
  if (converted != 0) return 0;

  // Converted: the reference model of the walk the converter chose, on a
  // fresh intermediate, must agree.
  const bool userRun = user && intents;
  // The order of the tests matters: 0x20001 and 0x30001 reduce whatever vSize is. Ratio 2 takes
  // the expanding walk only for a single line without user colours, otherwise the normal one.
  const CnvRefWalk walk = ratio > 0x10000                                  ? CnvRefWalk::ReduceH
                          : (ratio % 2 == 0 && vSize == 1 && !userRun) ? CnvRefWalk::ExpandH2NxV2
                                                                           : CnvRefWalk::Normal;
  const CnvRefKernel model{static_cast<std::uint32_t>(channels),
                           inks,
                           walk,
                           userRun ? CnvRefOption::UserColour : CnvRefOption::Plain,
                           false,
                           false,
                           inkElement};
  const std::int32_t length = Int_Get1Color1LinePixelSize(interm);
  CnvRefBand expect(static_cast<std::uint32_t>(intermInks), length, static_cast<std::uint32_t>(width), intents, 0);
  expect.clearPosition = 0;
  expect.normalise = normalise;
  expect.vExpansion = vSize == 1;
  const std::uint8_t* planes[8];
  // With vSize 1 both reference lines read the first input line: for three channels, entry 4 maps
  // to lines[1]. Otherwise the two input lines are used as they are.
  for (int i = 0; i < 2 * channels; ++i) planes[i] = lines[vSize == 1 ? i % channels : i];
  ColorCvtInputLines holder{planes};
  const std::uint16_t zero = 0;
  const std::uint8_t* refIntents[2] = {intentLines[0], intentLines[vSize == 1 ? 0 : 1]};
  // Without intents both lines share one zero, wide enough for an 8-bit or a 16-bit read.
  if (!intents) refIntents[0] = refIntents[1] = reinterpret_cast<const std::uint8_t*>(&zero);
  RdmRandNum r{};
  // The random state is derived from half the vertical position, so 6 and 7 start alike. The
  // horizontal range is passed as start and end: offset 10 and size 20 give 10 and 30.
  CnvRef_Convert(model, cvt->lutInfo, userRun ? userTable.data() : nullptr, &expect, Rdm_GetRandNum(&r, vPosition / 2),
                 pixelStep, elementSize, ratio, &holder, refIntents, intents ? 1 : 0, hOffset, hOffset + hSize);
  for (std::uint32_t k = 0; k < inks; ++k)
    for (int line = 0; line < 2; ++line) {
      const void* row = Int_GetInkQuantityBuf(interm, static_cast<std::int32_t>(k), line);
      const std::uint16_t* want = expect.Ink(k, line);
      // The whole line is compared, not just the converted columns, so a stray write beside the
      // band is found too.
      for (std::int32_t x = 0; x < length; ++x) {
        // The intermediate stores 8-bit or 16-bit quantities, while the model's are 16-bit in both
        // cases, so the row is widened before comparing.
        const std::uint32_t got = inkElement == 2 ? static_cast<const std::uint16_t*>(row)[x]
                                                  : static_cast<const std::uint8_t*>(row)[x];
        // Aborting turns a silent difference into a crash the fuzzer records with its input.
        if (got != want[x]) std::abort();
      }
    }
  return 0;
}
