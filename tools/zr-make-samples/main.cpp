// zr-make-samples: writes the sample printer model into a folder, every file
// from the testkit writers:
//   pm.tdf      print-mode index (four inks; print mode 1 prints 1 bit a dot
//               through the weaving module, 4 2 bits (three dot sizes), 5 adds
//               white, 6 is 1 through the simple transform; "--two-bit" makes
//               4 the default; the microweave values of a single-head model
//               and the values the level-3, DTF and UV writers read)
//   ht.res      halftone resource file with the engine's resources (the
//               colour table compressed unless "--plain-lut" is given)
//   cr.res      command resource (job, page and band phases)
//   mw.mwr      microweave model (a weaving model and the simple transform)
//   an.res      ink-consumption resource
//   sample.ini  the instance file naming the above and the libraries
// With "--q3" the kit is the older Q3 family's: the same index, halftone
// resource (its document-type and sub-type lists one line each, as the older
// engine reads them) and command resource, a microweave model file of the
// simple transform alone (resource 768: the older library never weaves),
// and an instance file naming the Q3 libraries and no ink library.
//   page.png    a page with photographic content, text and flat areas
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/comres/ComResWriter.h"
#include "testkit/engine/EngineResWriter.h"
#include "testkit/engine/IndexTextWriter.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/inkres/InkResWriter.h"
#include "testkit/microweave/ModelBuilder.h"
#include "testkit/microweave/ModelFileWriter.h"
#include "testkit/microweave/SimpleModelValues.h"
#include "testkit/microweave/WeaveModels.h"
#include "testkit/pmindex/PmIndexModel.h"
#include "testkit/pmindex/RenderSample.h"
#include "halftone/rsccoder/RscCoder.h"
#include "tools/zrhr-render/PageImage.h"
#include "inkestimate/selvik/AnParamId.h"

namespace {

// The sample model prints at 720 dpi both ways.
constexpr int kResolution = 720;
// The kit's print modes: 1 bit a dot (one dot size) and 2 bits (three).
constexpr int kPmOneBit = zr::testkit::sample::kPmFast;
constexpr int kPmTwoBit = 4;
constexpr int kPmWhite = 5;
constexpr int kPmSimple = 6;
// The print mode the kit starts in.
int g_default_pm = kPmOneBit;
// Layers of a stacked print mode (0: not stacked).
int g_layers = 0;
// Levels of a multi-level stacked mode (0: none).
int g_levels = 0;
// The older Q3 family's kit.
bool g_q3 = false;
// The print mode's dither matrix turned by 5 x g_turn columns: layer k of the
// stacked mode prints alone as the plain mode with g_turn = k.
int g_turn = 0;

void Usage() {
  std::fprintf(stderr,
               "usage: zr-make-samples OUT_FOLDER HALFTONE_LIB MICROWEAVE_LIB INK_LIB [WIDTH HEIGHT] [--plain-lut]\n"
               "                       [--two-bit] [--stacked] [--dither-turn K] [--multi-level 1] [--q3]\n"
               "(with --q3 INK_LIB is not used)\n");
}

// A 5 x 7 pixel font of the letters the page needs.
const char* Glyph(char c) {
  switch (c) {
    case 'D': return "11110100011000110001100011000111110";
    case 'E': return "11111100001000011110100001000011111";
    case 'G': return "01110100011000010111100011000101111";
    case 'L': return "10000100001000010000100001000011111";
    case 'M': return "10001110111010110001100011000110001";
    case 'N': return "10001110011010110011100011000110001";
    case 'O': return "01110100011000110001100011000101110";
    case 'P': return "11110100011000111110100001000010000";
    case 'R': return "11110100011000111110101001001010001";
    case 'S': return "01111100001000001110000010000111110";
    case 'T': return "11111001000010000100001000010000100";
    case 'A': return "01110100011000111111100011000110001";
    case 'Z': return "11111000010001000100010001000011111";
    case 'I': return "01110001000010000100001000010001110";
    default: return "00000000000000000000000000000000000";
  }
}

// Left: a photograph-like scene (sky gradient, soft discs, a shaded hill).
// Right top: dark text on white. Right bottom: flat patches of pure colours.
std::vector<uint8_t> DrawPage(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3, 255);
  auto put = [&](int x, int y, int r, int g, int b) {
    uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
  };
  const int split = w * 3 / 5;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < split; ++x) {
      const double fy = static_cast<double>(y) / h, fx = static_cast<double>(x) / split;
      double r = 90 + 120 * fy, g = 150 + 60 * fy, b = 235 - 40 * fy;
      const double hill = 0.65 + 0.12 * std::sin(fx * 6.0);
      if (fy > hill) {
        const double shade = 0.6 + 0.4 * std::cos((fx - 0.3) * 3.0);
        r = 60 * shade;
        g = 140 * shade;
        b = 50 * shade;
      }
      for (int k = 0; k < 3; ++k) {
        const double cx = split * (0.25 + 0.25 * k), cy = h * (0.25 + 0.1 * k), rad = h * (0.08 + 0.03 * k);
        const double d = std::hypot(x - cx, y - cy) / rad;
        if (d < 1.0) {
          const double a = 1.0 - d * d;
          r = r * (1 - a) + (k == 0 ? 250 : 240) * a;
          g = g * (1 - a) + (k == 1 ? 120 : 200) * a;
          b = b * (1 - a) + (k == 2 ? 90 : 60) * a;
        }
      }
      put(x, y, static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
    }
  const std::string text = "ZR SAMPLE PRINT MODEL";
  const int scale = std::max(1, (w - split) / (static_cast<int>(text.size()) * 6 + 2) / 1);
  for (int line = 0; line < 3; ++line)
    for (size_t i = 0; i < text.size(); ++i) {
      const char* g = Glyph(text[i]);
      for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx) {
          if (g[gy * 5 + gx] != '1') continue;
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx) {
              const int x = split + scale + (static_cast<int>(i) * 6 + gx) * scale + sx;
              const int y = scale * 2 + line * 10 * scale + gy * scale + sy;
              if (x < w && y < h / 2) put(x, y, 20, 20, 20);
            }
        }
    }
  const int patch_colours[6][3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
  const int pw = std::max(1, (w - split) / 3), ph = std::max(1, (h - h / 2) / 2);
  for (int k = 0; k < 6; ++k)
    for (int y = h / 2 + (k / 3) * ph; y < std::min(h, h / 2 + (k / 3 + 1) * ph); ++y)
      for (int x = split + (k % 3) * pw; x < std::min(w, split + (k % 3 + 1) * pw); ++x)
        put(x, y, patch_colours[k][0], patch_colours[k][1], patch_colours[k][2]);
  return px;
}

void PutHalftoneValues(zr::testkit::PmIndexModel& m);
void PutInkEstimateValues(zr::testkit::PmIndexModel& m);
void PutPrintModes(zr::testkit::PmIndexModel& m);
void PutMultiLevelValues(zr::testkit::PmIndexModel& m);
void PutRastel3Values(zr::testkit::PmIndexModel& m);
void PutDtfValues(zr::testkit::PmIndexModel& m);
void PutUvValues(zr::testkit::PmIndexModel& m);
void PutDropletSizes(zr::testkit::PmIndexModel& m);

// The reference model's 1440-dpi six-ink mode and its mode without media
// sets have no engine mode in the kit's halftone resource: the kit leaves
// them out, with the conversion table and the custom value that name them,
// so that every mode it lists renders.
void DropForeignPrintModes(zr::testkit::PmIndexModel& m) {
  using zr::testkit::sample::kPmPlain;
  using zr::testkit::sample::kPmQuality;
  const auto foreign = [](int pm) { return pm == kPmQuality || pm == kPmPlain; };
  std::erase_if(m.print_modes, [&](const auto& p) { return foreign(p.pm); });
  std::erase_if(m.customs, [&](const auto& c) { return foreign(c.pm); });
  std::erase_if(m.convert_tables, [&](const auto& table) {
    for (const auto& row : table)
      for (const auto& [id, values] : row.conditions)
        if (id == 258 && std::any_of(values.begin(), values.end(), foreign)) return true;
    return false;
  });
}

// The print-mode index: the sample model with one bit a dot and the values
// the microweave library reads for a single-head model at 720 dpi.
zr::testkit::PmIndexModel PrinterModel() {
  using namespace zr::testkit;
  PmIndexModel m = SampleRenderModel();
  DropForeignPrintModes(m);
  for (const auto& [id, values] : mw::SimpleModelValues()) {
    ParamDef def = values.size() == 1 ? IntParam(id, "MW_VALUE_" + std::to_string(id), values[0])
                                      : IntArrayParam(id, "MW_VALUE_" + std::to_string(id), values);
    // Values the model already declares keep their entry; only the value changes.
    bool known = false;
    for (auto& p : m.params)
      if (p.id == static_cast<PARAM_ID>(id)) {
        p.def = def.def;
        known = true;
      }
    if (!known) PutParam(m, std::move(def));
  }
  PutHalftoneValues(m);
  PutInkEstimateValues(m);
  PutPrintModes(m);
  PutRastel3Values(m);
  PutDtfValues(m);
  PutUvValues(m);
  PutMultiLevelValues(m);
  return m;
}

// Sets a value the model declares, or declares it.
void PutValue(zr::testkit::PmIndexModel& m, PARAM_ID id, const std::string& name, std::vector<int32_t> values) {
  using namespace zr::testkit;
  ParamDef def = values.size() == 1 ? IntParam(id, name, values[0]) : IntArrayParam(id, name, values);
  for (auto& p : m.params)
    if (p.id == id) {
      p.def = def.def;
      return;
    }
  PutParam(m, std::move(def));
}

// The values the halftone library reads for its engine: RGB input (channel
// codes 0 1 2), colour output, dither halftoning, 1 bit a dot,
// a gamma of 1.0 (the engine refuses 0) and no further colour adjustment.
void PutHalftoneValues(zr::testkit::PmIndexModel& m) {
  PutValue(m, 517, "RGBSET_ALL", {0, 1, 2});
  PutValue(m, 1574, "HT_INPUT_TYPE_RGB4", {3});
  PutValue(m, 1575, "HT_INPUT_TYPE_RGB", {3});
  PutValue(m, 1569, "HT_OUTPUT_TYPE", {1});
  PutValue(m, 1536, "HT_TYPE", {3});
  PutValue(m, 1559, "MEDIA_TYPE", {100});
  PutValue(m, 1568, "HT_BIT_PER_COLOR", {1});
  PutValue(m, 1543, "HT_GAMMA", {100});
  PutValue(m, 1555, "MDF_RAW", {1024, 1024, 1024, 1024});
  for (PARAM_ID id : {1537, 1538, 1539, 1540, 1541, 1542}) PutValue(m, id, "HT_ADJUST_" + std::to_string(id), {0});
  if (g_layers > 0) {
    // Stacked: the page's ink amounts are halftoned once per layer; each
    // layer's instance takes the four ink planes directly.
    PutValue(m, 1610, "STACKED_LAYERS", {g_layers});
    PutValue(m, 1577, "HT_INPUT_TYPE_INK", {104});
  }
}

// Multi-level stacked printing (--multi-level 1): one stacked layer whose
// 2-bit planes the command writer hands through the multi-level converter as
// one level, printed by a microweave instance of its own. More levels need a
// halftone grid finer one way than the other, which the sample engine's one
// mode (720 dpi both ways, the halftone resolution it checks) does not have.
void PutMultiLevelValues(zr::testkit::PmIndexModel& m) {
  if (g_levels == 0) return;
  PutValue(m, 1645, "MLHT_LEVELS", {g_levels});
  PutValue(m, 2341, "MLHT_MODE", {1});
}

// Sets an item the print mode holds.
void SetItem(zr::testkit::PrintModeDef& pm, int id, std::vector<int32_t> values) {
  for (auto& [item, v] : pm.items)
    if (item == id) v = zr::testkit::PmValue::Ints(values);
}

// The print modes the kit renders: the 2-bit mode is the 1-bit one with the
// halftone library's bits a dot (which picks the engine's 2-bit print mode).
void PutPrintModes(zr::testkit::PmIndexModel& m) {
  using namespace zr::testkit;
  // Every output type renders in the kit's modes (the copies below included).
  for (auto& [id, v] : m.PrintMode(kPmOneBit).items)
    if (id == 833) v = PmValue::Ints({0, 1, 2, 3, 5, 6, 7});
  m.all_items.push_back(1568);
  m.all_items.push_back(1596);
  // The microweave road: 314 = 1 the weaving module on the model of unit
  // 816, 0 the simple transform.
  m.all_items.push_back(314);
  m.all_items.push_back(816);
  // A stacked kit's layers keep the simple transform.
  m.PrintMode(kPmOneBit).items.push_back({314, PmValue::Ints({g_layers > 0 ? 0 : 1})});
  m.PrintMode(kPmOneBit).items.push_back({816, PmValue::Ints({7})});
  m.all_items.push_back(1569);
  m.PrintMode(kPmOneBit).items.push_back({1596, PmValue::Ints({200, 201, 202, 203})});
  m.PrintMode(kPmOneBit).items.push_back({1569, PmValue::Ints({1})});
  for (PARAM_ID id : {1295, 1299}) {
    m.all_items.push_back(static_cast<int32_t>(id));
    m.PrintMode(kPmOneBit).items.push_back({static_cast<int>(id), PmValue::Ints({1})});
  }
  zr::testkit::PrintModeDef two = m.PrintMode(kPmOneBit);
  m.PrintMode(kPmOneBit).items.push_back({1568, PmValue::Ints({1})});
  two.pm = kPmTwoBit;
  two.items.push_back({1568, PmValue::Ints({2})});
  // The weaving model prints 1 bit a dot: the 2-bit mode takes the simple
  // transform.
  SetItem(two, 314, {0});
  m.print_modes.push_back(two);
  // The white mode: the four colour inks and white (218) at 1 bit, on a
  // media set of its own (media 2), which picks the engine's five-ink mode.
  zr::testkit::PrintModeDef white = m.PrintMode(kPmOneBit);
  white.pm = kPmWhite;
  white.mc = 3;
  const std::vector<int32_t> inks = {200, 201, 202, 203, 218};
  for (auto& [id, v] : white.items)
    if (id == 518 || id == 786 || id == 1595 || id == 1596) v = PmValue::Ints(inks);
    else if (id == 1569) v = PmValue::Ints({34});  // the engine's output type CMYK + white
  m.mc_sets.push_back({3, {{1559, PmValue::Ints({2})}, {1566, PmValue::Ints({360})}}});
  m.print_modes.push_back(white);
  // The 1-bit mode on the simple transform.
  zr::testkit::PrintModeDef simple = m.PrintMode(kPmOneBit);
  simple.pm = kPmSimple;
  SetItem(simple, 314, {0});
  m.print_modes.push_back(simple);
  m.Param(258).def = PmValue::Ints({g_default_pm});
  // The kit renders without an ink library too (the older generation never
  // binds one; an instance file may name none).
  PutDropletSizes(m);
}

// Without an ink library the plug-in turns counted dots into ink amounts
// itself, by the droplet size of each ink of the mode's output set (three
// per ink, one per dot size, at 2 bits a dot).
void PutDropletSizes(zr::testkit::PmIndexModel& m) {
  using namespace zr::testkit;
  constexpr int32_t kDroplet = 30000;
  PutValue(m, 815, "PRT_INK_DROPLET_SIZE", {kDroplet, kDroplet, kDroplet, kDroplet});
  m.all_items.push_back(815);
  for (auto& pm : m.print_modes) {
    size_t inks = 4;
    int32_t bits = 1;
    for (const auto& [id, v] : pm.items) {
      if (id == 1596) inks = v.ints.size();
      if (id == 1568 && !v.ints.empty()) bits = v.ints[0];
    }
    pm.items.push_back({815, PmValue::Ints(std::vector<int32_t>(inks * (bits == 2 ? 3 : 1), kDroplet))});
  }
}

// The ink estimate: dots are counted on command and plane output, the ink
// library turns them into amounts per ink (in the order of the ink set), and
// the host reads those amounts after the job.
void PutInkEstimateValues(zr::testkit::PmIndexModel& m) {
  using namespace zr::testkit;
  auto put = [&m](ParamDef def) {
    for (auto& p : m.params)
      if (p.id == def.id) {
        p = std::move(def);
        return;
      }
    PutParam(m, std::move(def));
  };
  PutValue(m, 1295, "INKAMOUNT_MODE_COPY", {1});
  PutValue(m, 1299, "ZRIDS32_J_INKAMOUNT_CALC_MODE", {1});
  // The ink library takes the order of every ink its resource knows (white
  // too); a four-ink mode counts the first four, and white's amount is 0.
  put(IntArrayParam(1311, "INKAMOUNT_INK_ORDER", {200, 201, 202, 203, 218}));
  put(BytesParam(1296, "INKAMOUNT_DOTCOUNT"));
  put(BytesParam(1305, "INKAMOUNT_DOTCOUNT_RAW"));
  put(IntArrayParam(1301, "INKAMOUNT", {}).Public(1301));
  put(IntArrayParam(1596, "OUT_INKSET_ALL", {200, 201, 202, 203}));
  // Every ink's dots count once (factor 1 over divisor 1).
  put(IntArrayParam(1303, "INKAMOUNT_FACTORS", {1, 1, 1, 1, 1}));
  PutValue(m, 1304, "INKAMOUNT_DIVISOR", {1});
}

// The level-3 writer (spool type 5) writes the printable size into 817 and
// 818 from the paper size less the four margins; the bottom and right
// margins must be defined. The kit prints to the paper's edges.
void PutRastel3Values(zr::testkit::PmIndexModel& m) {
  PutValue(m, 817, "PRINTABLE_SIZE_X", {0});
  PutValue(m, 818, "PRINTABLE_SIZE_Y", {0});
  for (PARAM_ID id : {515, 528, 529, 530}) PutValue(m, id, "MARGIN_" + std::to_string(id), {0});
}

// The DTF writer (spool type 6) names every ink of a line by its file code,
// looked up by the ink's place in the page's ink list: the four colour inks
// and, in the white mode, white as the fifth.
void PutDtfValues(zr::testkit::PmIndexModel& m) {
  using namespace zr::testkit;
  PutParam(m, IntArrayParam(2348, "DTF_INK_CODE", {1, 2, 3, 4, 5}));
}

// The UV writer (spool type 7) stores the inks in the order of 2345, white
// among them when 1632 lists it; it publishes what it decides (which inks
// print, how many, a record's length and the body's size) in values the
// model must define.
//
// The Q3 family's writers (DTF and UV alike) write every ink of 2345, in its
// order, whatever the page prints, and decide and publish nothing of it: its
// kit names the four colour inks and states their number (2346) itself.
void PutUvValues(zr::testkit::PmIndexModel& m) {
  using namespace zr::testkit;
  PutParam(m, IntArrayParam(2345, "UV_INK_ORDER",
                            g_q3 ? std::vector<int32_t>{200, 201, 202, 203} : std::vector<int32_t>{200, 201, 202, 203, 218}));
  PutParam(m, IntArrayParam(1632, "UV_SPECIAL_INKS", {218}));
  for (PARAM_ID id : {2346, 2347, 2358, 2359, 2360, 2362, 2363})
    PutValue(m, id, "UV_VALUE_" + std::to_string(id), {g_q3 && id == 2346 ? 4 : 0});
  PutParam(m, IntArrayParam(2364, "UV_BODY_SIZE"));
}

// The engine's resources, by number: the print-mode index text (one graphics
// mode on plain paper at the sample's resolution, dither, 1 bit), an RGB to
// CMYK table on 17 points, the ink rates, 256 gradations, a 16 x 16 dither
// and its offsets. The ink-set text begins with the black ink code, which
// stands for colour code 0 in the order the library reports to the writer:
// black keeps 0 here (3, yellow's code, sent black and yellow to one printer
// colour).
constexpr int kEngineResourceDir = 0x40000015;
// The compressed resource container the calibration tools write: signature,
// stream length, stream.
std::vector<uint8_t> CompressedContainer(const std::vector<uint8_t>& raw) {
  const std::vector<uint8_t> stream = zr::rsc::CompressToVector(raw.data(), raw.size());
  std::vector<uint8_t> c(zr::rsc::kSignature, zr::rsc::kSignature + 8);
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(stream.size() >> (8 * i)));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

std::vector<std::pair<std::vector<int>, std::vector<uint8_t>>> EngineResources(int res, bool plain_lut) {
  using namespace zr::testkit;
  std::map<std::string, std::string> mode = {
      {"CMM-ID", "10"},   {"INK-ID", "20"},       {"cSMB-ID", "30"},    {"mSMB-ID", "31"},    {"SMB-ID", "0"},
      {"bSMB-ID", "0"},   {"ubec_dither", "40"},  {"ubec_vinfo", "41"}, {"ink_set", "0_CMYK"}, {"Micro", "M4"},
      {"Halftone", "dither"}, {"media", "plain"}, {"H-RES", std::to_string(res)}, {"V-RES", std::to_string(res)},
      {"DocType", "graphics"}, {"subType", "0"},     {"OUT_BIT", "1"},     {"cDbG0", "100"},     {"cDbG255", "100"},
      {"mDbg0", "90"},    {"mDbg255", "95"}};
  IndexText t;
  t.columns = StandardIndexColumns();
  t.modes.push_back(IndexModeLine(mode, t.columns));
  // The 2-bit mode: the same mode but for the bits a dot and its dot sizes
  // (resource 32).
  std::map<std::string, std::string> two_bit = mode;
  two_bit["OUT_BIT"] = "2";
  two_bit["cSMB-ID"] = "32";
  t.modes.push_back(IndexModeLine(two_bit, t.columns));
  // The white mode (media 2): a five-ink table (11), rates (21), dot sizes
  // (33) and offsets (43) that carry the white ink, engine code 16.
  std::map<std::string, std::string> white = mode;
  white["media"] = "glossy";
  white["CMM-ID"] = "11";
  white["INK-ID"] = "21";
  white["cSMB-ID"] = "33";
  white["ubec_vinfo"] = "43";
  t.modes.push_back(IndexModeLine(white, t.columns));
  // A stacked mode's layer k is the mode of sub-type k (the conversion's
  // sub-type 0 plus k), with a dither of its own (resource 40 + 2k) so that
  // layers differ.
  // Layers exist at both dot depths, so that a stacked kit renders in the
  // 2-bit print mode as well as in the 1-bit one.
  for (int k = 1; k <= g_layers; ++k)
    for (const auto* base : {&mode, &two_bit}) {
      std::map<std::string, std::string> layer = *base;
      layer["subType"] = std::to_string(k);
      layer["ubec_dither"] = std::to_string(40 + 2 * k);
      t.modes.push_back(IndexModeLine(layer, t.columns));
    }
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"1", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo", "text", "d3", "d4", "d5", "d6", "xmtp"};
  t.monoDocTypes = {"photo", "graphics"};
  t.namesPerLine = 0;  // one line per list: the older engine reads no continued lists
  const std::string index = t.Build();

  // Ink amounts 0..255 of cyan, magenta, yellow (codes 1 2 3) and black
  // (code 0): the complement of the RGB grid point with the grey part in black.
  std::vector<uint16_t> axis(17);
  for (uint16_t i = 0; i < 17; ++i) axis[i] = static_cast<uint16_t>(i == 16 ? 255 : 16 * i);
  std::vector<uint16_t> lut;
  for (int r = 0; r < 17; ++r)
    for (int g = 0; g < 17; ++g)
      for (int b = 0; b < 17; ++b) {
        const int c = 255 - axis[r], mg = 255 - axis[g], y = 255 - axis[b];
        const int k = std::min({c, mg, y});
        for (int v : {c - k, mg - k, y - k, k}) lut.push_back(static_cast<uint16_t>(v));
      }
  // The white table: the same colour inks and white under every inked
  // point, as much as the strongest colour ink.
  std::vector<uint16_t> lut5;
  for (size_t i = 0; i < lut.size(); i += 4) {
    lut5.insert(lut5.end(), lut.begin() + static_cast<ptrdiff_t>(i), lut.begin() + static_cast<ptrdiff_t>(i) + 4);
    lut5.push_back(std::max({lut[i], lut[i + 1], lut[i + 2], lut[i + 3]}));
  }
  const Bytes lut5_res = WriteLutRes({LutColorTag("clut", 3, {1, 2, 3, 0, 16}, axis, lut5, 1),
                                      LutGammaTag("cdbg", {100, 100}), LutGammaTag("gama", {100})});
  RateRes rate5;
  rate5.columns = 1;
  for (int16_t code : {1, 2, 3, 0, 16}) rate5.rows.push_back({code, {{0, 0, 255, 255}}});
  const Bytes lut_res = WriteLutRes({LutColorTag("clut", 3, {1, 2, 3, 0}, axis, lut, 1),
                                     LutGammaTag("cdbg", {100, 100}), LutGammaTag("gama", {100})});
  RateRes rate;
  rate.columns = 1;
  for (int16_t code : {1, 2, 3, 0}) rate.rows.push_back({code, {{0, 0, 255, 255}}});
  SmlRes sml, sml2;
  sml.gradations = sml2.gradations = 256;
  std::vector<uint16_t> ramp(256);
  for (uint16_t g = 0; g < 256; ++g) ramp[g] = static_cast<uint16_t>(g * 16);
  // With 2 bits, three dot sizes share each gradation, each with its own
  // rate ramp and weight.
  for (uint8_t code : {1, 2, 3, 0}) {
    sml.colors.push_back({code, 4080, {10}, 100, 100, ramp});
    SmlColor c{code, 4080, {}, 100, 100, {}};
    for (int k = 0; k < 3; ++k) {
      c.weights.push_back(static_cast<int16_t>(10 * (k + 1)));
      for (uint32_t g = 0; g < 256; ++g) c.rates.push_back(static_cast<uint16_t>(g * (16 - 4 * k) / 3));
    }
    sml2.colors.push_back(c);
  }
  SmlRes sml5 = sml;
  sml5.colors.push_back({16, 4080, {10}, 100, 100, ramp});
  // A Bayer-like 16 x 16 threshold matrix over 0..4080.
  PlainDither dither;
  dither.width = 16;
  dither.height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int v = 0;
      for (int bit = 0; bit < 4; ++bit) {
        const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        v |= ((xb ^ yb) << (7 - 2 * bit)) | (yb << (6 - 2 * bit));
      }
      dither.thresholds.push_back(static_cast<uint16_t>(v * 16 + 8));
    }
  // The same thresholds, the matrix turned by 5 x k columns.
  const auto turned = [&dither](int k) {
    PlainDither t = dither;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) t.thresholds[y * 16 + x] = dither.thresholds[y * 16 + (x + 5 * k) % 16];
    return WritePlainDither(t);
  };
  std::vector<std::pair<std::vector<int>, std::vector<uint8_t>>> layers;
  for (int k = 1; k <= g_layers; ++k) layers.push_back({{kEngineResourceDir, 40 + 2 * k}, turned(k)});
  std::vector<std::pair<std::vector<int>, std::vector<uint8_t>>> all = {
          {{kEngineResourceDir, 0}, std::vector<uint8_t>(index.begin(), index.end())},
          {{kEngineResourceDir, 10}, plain_lut ? lut_res : CompressedContainer(lut_res)},
          {{kEngineResourceDir, 20}, WriteRateRes(rate)},
          {{kEngineResourceDir, 30}, WriteSmlRes(sml)},
          {{kEngineResourceDir, 32}, WriteSmlRes(sml2)},
          {{kEngineResourceDir, 11}, plain_lut ? lut5_res : CompressedContainer(lut5_res)},
          {{kEngineResourceDir, 21}, WriteRateRes(rate5)},
          {{kEngineResourceDir, 33}, WriteSmlRes(sml5)},
          {{kEngineResourceDir, 43}, WriteDitherOffset(1, std::vector<DitherOffsetEntry>(5, {1, 1, 0, 1, 1, 0}))},
          {{kEngineResourceDir, 40}, turned(g_turn)},
          {{kEngineResourceDir, 41}, WriteDitherOffset(1, std::vector<DitherOffsetEntry>(4, {1, 1, 0, 1, 1, 0}))}};
  all.insert(all.end(), layers.begin(), layers.end());
  return all;
}

// The kit's weaving model: one head of 8 nozzles, feed 4, every line split
// into its even and its odd dots, printed on alternate passes, so that each
// raster is printed by two passes; the inks are the engine's colour codes
// (cyan 1, magenta 2, yellow 3, black 0, white 16), each printed in the
// colour the simple transform gives it.
zr::testkit::mw::Model WeaveModel() {
  zr::testkit::mw::Model m = zr::testkit::mw::OverlapModel(5, 1);
  // The passes start 4 rasters above the page, so the first rasters get
  // both their halves too.
  m.logics[0].start_offset = 4;
  const std::vector<uint8_t> codes = {1, 2, 3, 0, 16};
  m.cmd_table_a = codes;
  m.cmd_table_b.clear();
  for (uint8_t c : codes) m.cmd_table_b.push_back(static_cast<uint8_t>(0x40 + c));
  m.units[0].column_ink = codes;
  return m;
}

// The job and page commands: the page ends with a carriage return; the
// microweave library sends the page set-up itself.
zr::testkit::ComResFile Commands() {
  using zr::testkit::ComResElement;
  zr::testkit::ComResFile f;
  f.phases.push_back({7, {{ComResElement::Direct({0x0D})}}});
  return f;
}

// The ink-consumption resource of the sample model: the four colour inks and
// white, the inks of the print modes, with three dot sizes (the 1-bit modes
// print the first), a single-head 720 dpi model of 32-line passes.
std::vector<uint8_t> InkResource() {
  using inkres::Record;
  using namespace selvik;
  // Dot sizes 1, 2, 3 of dot-size set 1; the weights run dot size after dot
  // size, one per ink.
  const std::vector<int64_t> sizes = {0x101, 0x102, 0x103};
  std::vector<double> weights;
  for (double w : {2e6, 3e6, 4e6}) weights.insert(weights.end(), 5, w);
  return inkres::Build({Record::Int(ANIDS32_AN_CALCULATOR_TYPE, {0}),
                        Record::Int(RSCIDS32_INK_CODES, {200, 201, 202, 203, 218}),
                        Record::Int(RSCIDS32_DOT_SIZE_CODES, sizes),
                        Record::Int(RSCIDS32_VSD_LIST, {1}),
                        Record::Real(RSCIDS32_DOT_WEIGHT, weights),
                        Record::Int(RSCIDS32_FL_DOT_SIZE_CODES, {0x101}),
                        Record::Int(RSCIDS32_NOZZLE_NUM, {32}),
                        Record::Int(RSCIDS32_UNIT_LIST, {1}),
                        Record::Int(RSCIDS32_PRT_RES_Y, {kResolution}),
                        Record::Int(RSCIDS32_PASS_NUM, {1}),
                        Record::Int(RSCIDS32_FEED_DOTS, {32}),
                        Record::Int(RSCIDS32_CR_SPEED_GROUP_NO, {1}),
                        Record::Real(RSCIDS32_PASS_TIME, {1.0}),
                        Record::Real(RSCIDS32_PERIOD_FL_INTERVAL, {10.0}),
                        Record::Real(RSCIDS32_INK_AMOUNT_DIVISOR, {1.0, 1.0, 1.0, 1.0, 1.0}),
                        Record::Int(ANIDS32_AN_LOWEST_VERSION, {10000})},
                       inkres::ByteOrder::Big);
}

}  // namespace

int main(int argc_in, char** argv_in) {
  // Options after the folder and libraries: "--plain-lut" keeps the colour
  // table plain (the kit carries it compressed, as the calibration tools
  // write it); "--two-bit" makes the print mode print 2 bits a dot (three dot
  // sizes) instead of 1; "--stacked" makes it a stacked mode of two layers
  // (each layer's mode with a dither of its own); "--dither-turn K" gives the
  // plain mode the dither of stacked layer K; "--multi-level 1" makes it a
  // stacked mode of one 2-bit layer printed through the multi-level converter.
  std::vector<char*> args;
  bool plain_lut = false;
  for (int i = 0; i < argc_in; ++i) {
    const std::string a = argv_in[i];
    if (i > 0 && a == "--plain-lut") plain_lut = true;
    else if (i > 0 && a == "--two-bit") g_default_pm = kPmTwoBit;
    else if (i > 0 && a == "--stacked") g_layers = 2;
    else if (i > 0 && a == "--q3") g_q3 = true;
    else if (i > 0 && a == "--dither-turn" && i + 1 < argc_in) g_turn = std::atoi(argv_in[++i]) % 16;
    else if (i > 0 && a == "--multi-level" && i + 1 < argc_in && std::atoi(argv_in[i + 1]) == 1) {
      // One stacked layer at 2 bits a dot, handed through the converter.
      g_levels = std::atoi(argv_in[++i]);
      g_layers = std::max(g_layers, 1);
      g_default_pm = kPmTwoBit;
    }
    else if (i > 0 && a.rfind("--", 0) == 0) {
      Usage();
      return 2;
    } else {
      args.push_back(argv_in[i]);
    }
  }
  const int argc = static_cast<int>(args.size());
  char** argv = args.data();
  if (argc != 5 && argc != 7) {
    Usage();
    return 2;
  }
  const std::string dir = argv[1];
  const int w = argc == 7 ? std::atoi(argv[5]) : 720;
  const int h = argc == 7 ? std::atoi(argv[6]) : 480;
  if (w < 16 || h < 16 || w > 20000 || h > 20000) {
    Usage();
    return 2;
  }
  try {
    zr::testkit::WritePmIndexFile(PrinterModel(), dir + "/pm.tdf");
    // The halftone stage checks the halftone resource's signature before it
    // binds the library.
    zr::testkit::PmIndexModel halftone = zr::testkit::SampleModel();
    halftone.signature = "JAR";
    halftone.raw_blocks = EngineResources(kResolution, plain_lut);
    zr::testkit::WritePmIndexFile(halftone, dir + "/ht.res");
    zr::testkit::WriteComResFile(Commands(), dir + "/cr.res");
    // The halftone library names each plane by the engine's colour code k
    // (cyan 1, magenta 2, yellow 3, black 0); code k prints as colour 0x40 + k.
    std::vector<std::pair<uint8_t, uint8_t>> colours;
    for (uint8_t k = 0; k < 6; ++k) colours.emplace_back(k, static_cast<uint8_t>(0x40 + k));
    colours.emplace_back(16, 0x50);  // white
    zr::testkit::ModelFile model;
    model.Raw(768, zr::testkit::mw::BuildSimpleTransform(32, 1, colours));
    if (!g_q3) model.Raw(256, zr::testkit::mw::BuildCompressed(WeaveModel()));
    model.Write(dir + "/mw.mwr");
    if (!g_q3 && !inkres::WriteFile(dir + "/an.res", InkResource())) throw std::runtime_error("cannot write an.res");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zr-make-samples: %s\n", e.what());
    return 1;
  }
  std::ofstream ini(dir + "/sample.ini", std::ios::binary);
  ini << "// Sample rendering instance: resources beside this file, libraries by\n"
      << "// absolute path.\n"
      << "PM=./pm.tdf\n"
      << "HR=./ht.res\n"
      << "CR=./cr.res\n"
      << "MR=./mw.mwr\n"
      << "HT=" << argv[2] << "\n"
      << "MW=" << argv[3] << "\n";
  if (!g_q3) ini << "AM=" << argv[4] << "\n" << "AR=./an.res\n";
  ini << "HT_ThreadNum=4\n";
  const std::vector<uint8_t> page = DrawPage(w, h);
  const std::string png = SavePng(dir + "/page.png", w, h, 3, page.data());
  if (!ini || !png.empty()) {
    std::fprintf(stderr, "zr-make-samples: cannot write into %s%s%s\n", dir.c_str(), png.empty() ? "" : ": ",
                 png.c_str());
    return 1;
  }
  std::printf("wrote the sample model into %s (page %dx%d)\n", dir.c_str(), w, h);
  return 0;
}
