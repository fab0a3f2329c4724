// The reference printer model: every parameter the plug-in reads, three print
// modes, two halftone sets, two media sets, one ink-reduction set, a paper-size
// table, a print-mode table, custom parameters and an add-media index.
#include "testkit/pmindex/PmIndexModel.h"

namespace zr::testkit {
namespace {
// Public identifiers of the reference model: group x 1000 + index, so that
// they never collide and read back at a glance.
int32_t PublicOf(PARAM_ID id) { return (id >> 8) * 1000 + (id & 0xFF); }

// The builder calls hand back a reference to the temporary definition, so returning by value
// copies it out before the temporary ends. The count check takes 1 to 1024 elements or an empty
// value, so a path may stay unset.
ParamDef Path(PARAM_ID id, const char* name) {
  return StringParam(id, name).Counts({{1, 1024}}, true).Access(1);
}
// Besides ink lists this serves other short integer lists, such as the spool types. A caller that
// needs another bound chains Counts again, which replaces this one: 308 does so to take one
// element at most. Ranges sets the separate check on the element values, as for 285.
ParamDef Inks(PARAM_ID id, const char* name, std::vector<int32_t> def = {}) {
  return IntArrayParam(id, name, std::move(def)).Counts({{0, 20}}, true);
}
// The upper bound differs per text, so the caller passes it: JOB_OWNER takes 1 to 64 elements or
// an empty value.
ParamDef JobText(PARAM_ID id, const char* name, int32_t longest) {
  return StringParam(id, name).Counts({{1, longest}}, true);
}
// The default of 100 lies in the middle of the range. A print mode can narrow both through
// customs, as kPmFast does for 1592.
ParamDef Ratio(PARAM_ID id, const char* name) { return IntParam(id, name, 100).Ranges({{0, 200}}); }

// Lists the definitions in one initialiser and then numbers them in one pass. Identifiers have to
// be unique: nothing in this function looks for a repeat, and PutParam would replace only the
// first of two.
std::vector<ParamDef> SampleParams() {
  std::vector<ParamDef> p = {
      // Instance and module set-up.
      IntParam(257, "REINITIALIZE", 0),
      IntParam(258, "PRINT_MODE", sample::kPmFast).Ranges({{0, 299999999}}),
      IntParam(259, "PRINT_MODE_NUM", 0).Access(1),
      IntParam(260, "PARAM_ID_END", 0).Access(1),
      Path(261, "CURRENT_PATH"),
      Path(262, "PMI_PATH"),
      Path(263, "HT_MODULE_PATH"),
      Path(264, "HT_RESOURCE_PATH"),
      Path(265, "MW_MODULE_PATH"),
      Path(266, "MW_RESOURCE_PATH"),
      Path(267, "UC_PATH"),
      Path(268, "COMRES_PATH"),
      Path(269, "LOG_FOLDER"),
      IntParam(270, "LOG_LEVEL", 0).Access(1),
      BoolParam(277, "MW_PARAM_USE", false).Access(1),
      IntParam(278, "BAND_LINES", 64),
      IntParam(279, "BAND_DIRECTION", 0),
      IntParam(280, "MARGIN_LEFT", 0),
      IntParam(281, "MARGIN_TOP", 0),
      IntParam(282, "BAND_AREA_MAX", 16).Ranges({{1, 1000}}),
      IntParam(283, "BAND_BITMAP_ALLOWANCE", 1).Ranges({{1, 1000}}),
      IntParam(284, "OUTPUT_ORDER", 0),
      Inks(285, "CALIB_CHANNEL_LIST").Ranges({{-2, 2}}),
      IntParam(286, "IMAGE_SCALE", 100),
      IntParam(287, "COPIES", 1).Ranges({{1, 999}}),
      IntParam(288, "COLLATE", 0),
      IntParam(289, "HT_THREAD_NUM", 1).Ranges({{1, 16}}),
      Path(290, "YS_PATH"),
      Path(291, "YR_PATH"),
      Path(292, "SL_PATH"),
      Path(293, "SR_PATH"),
      Path(294, "TM_PATH"),
      Path(295, "TR_PATH"),
      IntParam(298, "DUMP_MODE", 0),
      Path(299, "IMAGE_FOLDER"),
      IntParam(300, "SPOOL_BUFFER_SIZE", 0).Ranges({{0, 0x7FFFFFFF}}),
      IntParam(301, "INTERFACE_LEVEL", 0).Access(1),
      StringParam(302, "VERSION").Counts({{1, 64}}, true).Access(1),
      Inks(303, "SPOOL_TYPE_LIST", {0, 1, 2, 3, 5, 6, 7}).Access(1),
      Inks(308, "SPOOL_TYPE").Counts({{1, 1}}, true).Access(1),
      Path(312, "AN_MODULE_PATH"),
      Path(313, "AN_RESOURCE_PATH"),
      IntParam(314, "AN_MODE", 0),
      // Resolutions and ink sets.
      IntParam(512, "RESOLUTION_X", 720).Ranges({{1, 5760}}).Access(1),
      IntParam(513, "RESOLUTION_Y", 720).Ranges({{1, 5760}}).Access(1),
      IntParam(515, "DOT_SIZE", 0),
      Inks(518, "INKSET_ALL_SRC").Access(1),
      Inks(519, "INKSET_COLOR_SRC").Access(1),
      Inks(528, "INKSET_EXTRA").Access(1),
      IntParam(529, "DOT_SET", 0),
      IntParam(530, "PIXEL_ASPECT", 0),
      IntParam(770, "FINAL_RESOLUTION_X2", 0),
      IntParam(771, "FINAL_RESOLUTION_Y2", 0),
      IntParam(774, "PRINT_DIRECTION", 0).Allowed({0, 1, 2}),
      IntParam(777, "PAGE_VALUE", 0),
      IntParam(783, "PAPER_SIZE_ID", 0).Ranges({{0, 1000}}),
      IntParam(784, "PAPER_SIZE_X", 0).Ranges({{0, 1000000}}),
      IntParam(785, "PAPER_SIZE_Y", 0).Ranges({{0, 1000000}}),
      Inks(786, "INKSET_ALL").Access(1).Public(-1),
      Inks(787, "INKSET_COLOR").Access(1),
      Inks(789, "INKSET_TINTED_WHITE").Access(1),
      IntParam(791, "MW_LAYERS", 1).Ranges({{1, 16}}),
      IntParam(795, "HEAD_GROUPS", 1),
      IntParam(796, "MEDIA_THICKNESS", 0).Public(pmi::kOldPublicId),
      Path(811, "JM_PATH"),
      IntParam(816, "PLATEN_SIZE", 0),
      IntParam(820, "PASS_MODE", 0),
      IntParam(828, "UNI_DIRECTION", 0),
      IntParam(829, "FINAL_RESOLUTION_X", 0),
      IntParam(830, "FINAL_RESOLUTION_Y", 0),
      Inks(833, "PM_SPOOL_TYPES").Access(1),
      BoolParam(835, "GEOMETRIC_AVAILABLE", false).Access(1),
      IntParam(836, "SPOT_COLOR_MODE", 0).Allowed({0, 1}),
      IntParam(837, "WHITE_MODE", 0),
      // Media, edge treatment.
      StringParam(1042, "ADD_MEDIA_FOLDER").Counts({{1, 1024}}, true),
      IntParam(1044, "MW_RESOURCE_VARIANT", 0).Allowed({0, 1}),
      IntParam(1046, "MEDIA_FEED", 0),
      IntParam(1072, "EDGE_MODE", 0),
      IntParam(1076, "EDGE_WIDTH", 0),
      IntParam(1077, "EDGE_HEIGHT", 0),
      IntParam(1078, "EDGE_LEVEL", 0),
      BoolParam(1079, "GEOMETRIC", false),
      IntParam(1080, "GEOMETRIC_RESOLUTION_X", 0),
      IntParam(1081, "GEOMETRIC_RESOLUTION_Y", 0),
      IntParam(1083, "IDS32_E_GEOMETRIC_BLUR_SIZE", 3).Ranges({{1, 15}}),
      IntParam(1084, "IDS32_E_GEOMETRIC_BLUR_SIGMA", 10).Ranges({{1, 100}}),
      // Job information and ink amounts.
      JobText(1280, "JOB_NAME", 256),
      JobText(1281, "JOB_OWNER", 64),
      JobText(1282, "JOB_HOST", 64),
      JobText(1283, "JOB_APPLICATION", 64),
      JobText(1284, "JOB_DATE", 32),
      JobText(1285, "JOB_COMMENT", 256),
      IntParam(1294, "JOB_ID", 0),
      IntParam(1295, "INKAMOUNT_MODE_COPY", 0),
      IntParam(1297, "INKAMOUNT_UNIT", 0),
      IntParam(1299, "ZRIDS32_J_INKAMOUNT_CALC_MODE", 0).Allowed({0, 1, 2}),
      IntParam(1300, "ZRIDS32_J_INKAMOUNT_SKIP_PIXEL", 0).Ranges({{0, 255}}),
      JobText(1302, "INKAMOUNT_JOB_KEY", 64),
      IntParam(1303, "INKAMOUNT_PAGE", 0),
      IntParam(1304, "INKAMOUNT_COPIES", 1),
      IntParam(1311, "JOB_PRIORITY", 0),
      // Memory blocks, MDF, calibration.
      BytesParam(1549, "PRINTER_SETTING").Counts({{0, 4096}}, true),
      StringParam(1550, "BLOCK_A_PATH").Counts({{1, 1024}}, true),
      BytesParam(1551, "BLOCK_A_DATA"),
      StringParam(1552, "BLOCK_B_PATH").Counts({{1, 1024}}, true),
      BytesParam(1553, "BLOCK_B_DATA"),
      IntArrayParam(1555, "MDF_RAW").Ranges({{0, 2048}}).Counts({{0, 20}}, true),
      IntParam(1559, "MEDIA_TYPE", 0),
      IntParam(1560, "MEDIA_SUBTYPE", 0),
      IntParam(1566, "HT_PRT_RESOLUTION_X", 720).Access(1),
      IntParam(1567, "HT_PRT_RESOLUTION_Y", 720).Access(1),
      IntParam(1568, "HT_PRT_LINES", 0),
      IntParam(1570, "COLOR_REPRODUCTION", 0).Public(pmi::kOldPublicId),
      IntParam(1571, "INTENT_DEFAULT", 0),
      IntParam(1583, "CALIB_MODE", 0),
      IntParam(1584, "PROFILE_MODE", 0),
      BytesParam(1585, "BLOCK_A").Access(1),
      BytesParam(1586, "BLOCK_B").Access(1),
      IntArrayParam(1591, "MDF_RATIO").Ranges({{0, 200}}).Counts({{0, 20}}, true),
      Ratio(1592, "MDF_COLOR_RATIO"),
      Ratio(1593, "MDF_RATIO_218"),
      Ratio(1594, "MDF_RATIO_219"),
      Inks(1595, "INKSET_ALL_HT_IN").Access(1),
      IntParam(1596, "HT_OPTION", 0),
      IntParam(1610, "STACKED_LAYERS", 0).Ranges({{0, 16}}),
      BytesParam(1612, "CALIB_DATA"),
      BytesParam(1622, "PROFILE_DATA"),
      IntParam(1623, "CALIB_STATUS", 0).Access(1),
      Inks(1626, "HT_OUTPUT_ORDER").Access(3),
      BytesParam(1627, "HT_EDITED_LUT").Access(3),
      IntParam(1628, "HT_LUT_MODE", 0),
      IntParam(1641, "ALT_MEDIA_TYPE", 0),
      IntParam(1642, "HT_EXTRA", 0),
      BytesParam(2314, "MW_PARAM_BLOCK").Access(1),
      IntParam(2323, "MW_OPTION", 0),
      BytesParam(2340, "STACKED_SLUT_BLOCK"),
      IntParam(2341, "OUT_OPTION_2", 0),
      IntParam(2342, "OUT_OPTION_3", 0),
      IntParam(2344, "INKAMOUNT_JOB_KEY_LENGTH", 0).Access(1),
      IntParam(2357, "OUT_OPTION_4", 0),
      IntParam(2361, "OUT_OPTION_5", 0),
  };
  // Here -1 means that no public identifier was given, and such a definition gets one from its id:
  // 770 is 3 x 256 + 2, hence 3002. Public(-1) on 786 cannot be told from the default, so the loop
  // has to name 786 to leave it at -1. A further definition meant to keep -1 needs the same
  // exception.
  for (ParamDef& s : p)
    if (s.public_id == -1 && s.id != 786) s.public_id = PublicOf(s.id);
  return p;
}

// The items every print mode of the reference model holds itself: resolution,
// ink sets (the colour inks are the first four), spool types, edge treatment.
PmItems InkModeItems(int32_t res_x, const std::vector<int32_t>& inks, std::vector<int32_t> spool_types,
                     bool geometric) {
  // Needs at least four inks, or begin() + 4 runs past the end. For the six inks of kPmQuality
  // this gives 200 to 203, so 218 and 224 appear only in the full lists 518, 786 and 1595.
  const std::vector<int32_t> colour(inks.begin(), inks.begin() + 4);
  // Only the X resolution varies between modes; 513 is fixed at 720. Item 789 is present with an
  // empty list rather than left out, and the flag geometric is stored as the integer 1 or 0.
  return {{512, PmValue::Ints({res_x})}, {513, PmValue::Ints({720})},     {518, PmValue::Ints(inks)},
          {519, PmValue::Ints(colour)},  {786, PmValue::Ints(inks)},      {787, PmValue::Ints(colour)},
          {789, PmValue::Ints({})},      {1595, PmValue::Ints(inks)},     {833, PmValue::Ints(std::move(spool_types))},
          {277, PmValue::Ints({0})},     {835, PmValue::Ints({geometric ? 1 : 0})}};
}

// The three fields after the day are set to zero.
VALUEDATE Date(uint16_t y, uint16_t m, uint16_t d) { return VALUEDATE{{y, m, d, 0, 0, 0}}; }
}  // namespace

// The parts refer to each other by number: a print mode names its halftone, ink-reduction and
// media sets, and a custom entry names a print mode and a parameter. Renumbering one end means
// changing the other as well.
PmIndexModel SampleModel() {
  PmIndexModel m;
  m.signature = "PMID";
  m.model_code = sample::kModelCode;
  // 0x3 is 0x1 | 0x2, so it covers the masks of kPmFast and kPmQuality below.
  m.country = 0x3;
  m.date1 = Date(2026, 3, 1);
  m.date2 = Date(2026, 6, 1);
  m.comment = "reference model";
  m.params = SampleParams();
  m.public_items = {512, 513, 833};
  // These are the eleven items InkModeItems returns plus 1559, 1566 and 1567, which come from the
  // item sets or from what a mode adds for itself.
  m.all_items = {512, 513, 518, 519, 786, 787, 789, 1595, 833, 277, 835, 1559, 1566, 1567};
  m.add_media_items = {1559};
  const std::vector<int32_t> four = {200, 201, 202, 203};
  const std::vector<int32_t> six = {200, 201, 202, 203, 218, 224};
  // The numbers after the mode are its halftone, ink-reduction and media sets. kPmFast uses set 1
  // of each kind, kPmQuality has no ink reduction, and kPmPlain shares halftone set 1 with kPmFast
  // and has neither of the others. The country of kPmPlain is nullopt rather than 0, because an
  // absent mask is not the same as a mask without bits.
  m.print_modes = {
      {sample::kPmFast, 1, 1, 1, true, 0x1u, std::nullopt, InkModeItems(720, four, {0, 1, 2, 3, 5}, true)},
      {sample::kPmQuality, 2, 0, 2, true, 0x2u, std::nullopt, InkModeItems(1440, six, {0, 1, 2, 3}, false)},
      {sample::kPmPlain, 1, 0, 0, true, std::nullopt, std::nullopt, InkModeItems(720, four, {5, 6, 7}, false)},
  };
  // PrintMode throws for an unknown number, so this has to follow the filling of print_modes. Item
  // 1566 now exists twice for kPmQuality: 1440 in the mode itself and 720 in halftone set 2.
  m.PrintMode(sample::kPmQuality).items.push_back({1566, PmValue::Ints({1440})});
  // kPmPlain has no media set, so it holds 1559 itself. The value 9 differs from the 1 and 2 of
  // the media sets, which shows where a value came from.
  m.PrintMode(sample::kPmPlain).items.push_back({1559, PmValue::Ints({9})});
  // Only the intent lists tell the two sets apart; 1566 and 1567 are 720 in both.
  m.ht_sets = {{1, {{pmi::kIntentItem, PmValue::Ints({0, 1, 2})}, {1566, PmValue::Ints({720})}, {1567, PmValue::Ints({720})}}},
               {2, {{pmi::kIntentItem, PmValue::Ints({0, 3})}, {1566, PmValue::Ints({720})}, {1567, PmValue::Ints({720})}}}};
  // Set 1 holds 1566 as 360 while halftone set 1 holds 720, so kPmFast reaches two different
  // values of one item through its sets.
  m.mc_sets = {{1, {{1559, PmValue::Ints({1})}, {1566, PmValue::Ints({360})}}}, {2, {{1559, PmValue::Ints({2})}}}};
  // One table, for the value 0x300, with thresholds falling from 1000 through 500 to 0. Tags
  // follow the order of the pairs, so {1000, 3} gets tag 1 and {0, 1} gets tag 3; reordering them
  // changes the tags.
  m.ir_sets = {{1, {{0x300, {{1000, 3}, {500, 2}, {0, 1}}}}}};
  // Sizes are in 1/360 inch: 3060 x 3960 is 8.5 x 11 inches, and the fallback of 3600 is 10 inches
  // each way. In the second table info 0 gives 1044 the value 1 under the condition that 258 is
  // kPmQuality, and info 1 has no condition and gives 0.
  m.convert_tables = {
      PaperSizeTable({{1, 2977, 4209}, {2, 3060, 3960}}, 3600, 3600),
      {{0, {{258, {sample::kPmQuality}}}, {{1044, {1}}}}, {1, {}, {{1044, {0}}}}},
  };
  // For kPmFast, 1592 narrows from 0..200 to 50..150 and its default moves from 100 to 90, which
  // lies inside the new range. For kPmQuality, 1299 loses the allowed value 2; the entry carries
  // no default of its own, and the general default 0 still fits.
  m.customs = {
      {sample::kPmFast, 1592, CheckDef{1, {{50, 150}}, {}}, std::nullopt, PmValue::Ints({90})},
      {sample::kPmQuality, 1299, CheckDef{2, {}, {0, 1}}, std::nullopt, std::nullopt},
  };
  return m;
}

// Sets no parameter definitions, convert tables, ink-reduction sets or media sets; each print mode
// names a base mode of the main index instead. The model code and the three item lists repeat
// those of SampleModel, so a change there has to be made here too.
PmIndexModel SampleAddMedia() {
  PmIndexModel m;
  m.signature = "ZRMI";
  m.model_code = sample::kModelCode;
  m.public_items = {512, 513, 833};
  m.all_items = {512, 513, 518, 519, 786, 787, 789, 1595, 833, 277, 835, 1559, 1566, 1567};
  m.add_media_items = {1559};
  // Each mode holds only 1559 itself. The values 5 and 6 occur in no mode or media set of
  // SampleModel, so a test can tell them from a value of the base mode.
  m.print_modes = {
      {sample::kAddMediaPm1, 0, 0, 0, true, std::nullopt, sample::kPmFast, {{1559, PmValue::Ints({5})}}},
      {sample::kAddMediaPm2, 1, 0, 0, true, std::nullopt, sample::kPmQuality, {{1559, PmValue::Ints({6})}}},
  };
  // Set numbers are counted per index: this set 1, used by kAddMediaPm2, lists intent 0 alone,
  // while set 1 of the main index lists three.
  m.ht_sets = {{1, {{pmi::kIntentItem, PmValue::Ints({0})}}}};
  // The base mode kPmQuality has no custom entry for 1592, so 80..120 stands against the general
  // range 0..200.
  m.customs = {{sample::kAddMediaPm2, 1592, CheckDef{1, {{80, 120}}, {}}, std::nullopt, PmValue::Ints({100})}};
  return m;
}

}  // namespace zr::testkit
