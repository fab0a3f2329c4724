// The engine core is written once and built for 32 colours (the build that
// serves stacked mode with its SLUT block and tables), for 16 colours (the
// build that converts and halftones every band) and for the older 16-colour
// generation. Everything that differs between the builds is a constant of one
// of these traits types; modules take the build as a template parameter, so
// the builds live side by side in one library, each with its own symbols and
// its own process-wide state.
#pragma once
#include <cstdint>

namespace zr::hte {

// Resource kinds the engine asks its host for; each build has its own numbers.
enum class ResKind {
  Index,        // print-mode index text
  Lut,          // LUT resource
  LutReadInfo,  // LUT area list
  Sml,
  SmlReadInfo,
  Rate,
  RateReadInfo,
  Config,       // configuration resource (identifier 991)
  Dither,       // dither or dither-switch resource of one area
  DitherColor,  // dither resource of one colour
  DitherReadInfo,
  DitherOffset,
  DitherOffsetReadInfo,
};

// 32-colour build.
struct CprBuild {
  static constexpr const char* kName = "cpr";
  static constexpr int kMaxColors = 32;
  static constexpr int kMultiDutyWords = 32;
  // Area getters serve indexes 0..kAreaSlots-1 when one resource covers all.
  static constexpr int kAreaSlots = 64;
  static constexpr int kMaxIntents = 1;
  // Error details are major x 10000 + minor.
  static constexpr uint32_t Detail(uint32_t major, uint32_t minor) { return major * 10000u + minor; }
  // The instance's own detail numbers (callbacks, memory manager, read controller).
  static constexpr uint32_t kDetailCallbacks = 2030001;
  static constexpr uint32_t kDetailMemMgr = 2030002;
  static constexpr uint32_t kDetailReadController = 2030003;
  // Deleting a null resource manager.
  static constexpr uint32_t kResMgrNull = 310003;
  // Whether deleting the resource manager reports a failing release.
  static constexpr bool kResMgrReportsReleaseFailure = true;
  // The print-mode index knows the rate read-info column "CorrectExe-ID".
  static constexpr bool kIndexHasCorrectExe = true;
  // The index's DocType and subType name lists continue over lines ending in
  // "@", as the media list does, with up to 128 names each.
  static constexpr bool kIndexDocTypesContinued = true;
  static constexpr int kIndexDocTypeNames = 128;
  // The memory manager is created from allocate, release and fill callbacks.
  static constexpr bool kMemMgrTakesFill = true;
  // LUT resources may carry 16-bit tables ("wlut", "wmlt") and must hold a
  // colour table, a 16-bit table or an XMTP table.
  static constexpr bool kLutWideTables = true;
  // A dither-offset resource of the other IO format is refused without a detail.
  static constexpr bool kDthOffFormatDetail = false;
  static constexpr int ResType(ResKind k) {
    switch (k) {
      case ResKind::Index: return 0;
      case ResKind::Lut: return 1;
      case ResKind::LutReadInfo: return 2;
      case ResKind::Sml: return 3;
      case ResKind::SmlReadInfo: return 4;
      case ResKind::Rate: return 5;
      case ResKind::RateReadInfo: return 6;
      case ResKind::Config: return 7;
      case ResKind::Dither: return 8;
      case ResKind::DitherColor: return 9;
      case ResKind::DitherReadInfo: return 10;
      case ResKind::DitherOffset: return 11;
      case ResKind::DitherOffsetReadInfo: return 12;
    }
    return -1;
  }
  // Values per ink line of the intermediate data, by element size (1 or 2).
  static constexpr int IntermLineLength(int width, int elementSize) {
    return elementSize == 2 ? ((width + 4) / 4) * 4 : ((width + 8) / 8) * 8;
  }
  // Kernel tables have rows for 13, 14 and 15 inks.
  static constexpr bool kInkRows13To15 = true;
  // Major number of the data shift's error details.
  static constexpr uint32_t kDataShiftMajor = 301;
};

// 16-colour build.
struct Q8Build {
  static constexpr const char* kName = "q8";
  static constexpr int kMaxColors = 16;
  static constexpr int kMultiDutyWords = 16;
  static constexpr int kAreaSlots = 6;
  static constexpr int kMaxIntents = 2;
  // Error details are major x 100 + minor.
  static constexpr uint32_t Detail(uint32_t major, uint32_t minor) { return major * 100u + minor; }
  static constexpr uint32_t kDetailCallbacks = 9021;
  static constexpr uint32_t kDetailMemMgr = 9022;
  static constexpr uint32_t kDetailReadController = 9023;
  static constexpr uint32_t kResMgrNull = 3203;
  static constexpr bool kResMgrReportsReleaseFailure = false;
  static constexpr bool kIndexHasCorrectExe = false;
  static constexpr bool kIndexDocTypesContinued = true;
  static constexpr int kIndexDocTypeNames = 128;
  // Created from allocate and release callbacks only.
  static constexpr bool kMemMgrTakesFill = false;
  // 8-bit tables only; a resource without a colour table still parses.
  static constexpr bool kLutWideTables = false;
  static constexpr bool kDthOffFormatDetail = true;
  static constexpr int ResType(ResKind k) {
    switch (k) {
      case ResKind::Index: return 0;
      case ResKind::Lut: return 1;
      case ResKind::Sml: return 2;
      case ResKind::Rate: return 3;
      case ResKind::Config: return 4;
      case ResKind::Dither: return 5;        // dither switch
      case ResKind::DitherColor: return 6;
      case ResKind::DitherOffset: return 7;
      default: return -1;                    // read infos do not exist here
    }
  }
  static constexpr int IntermLineLength(int width, int /*elementSize*/) { return ((width + 8) / 8) * 8; }
  static constexpr bool kInkRows13To15 = false;
  static constexpr uint32_t kDataShiftMajor = 101;
  // Job rules. XMTP intent is an intent info derived from both intent records
  // (7 or 24 in either), and an instance whose two intents disagree is refused.
  static constexpr bool kIntentInfo = true;
  // Collecting the SML double-gamma pairs stops at the first output colour
  // without a code.
  static constexpr bool kSmlGammaStopsAtUnset = true;
  // A UBEC LUT without its debug tables stores detail 7651 for normal intent only.
  static constexpr bool kUbecDetailAlways = false;
  // Dither-manager numbers: a second print mode may name other dither
  // resources only when both dither kinds may differ, whichever identifier
  // differs, and the RH data gives modes of one number one dither data.
  static constexpr bool kDitherNumbers = true;
  // XMTP jobs read each print mode's XMTP LUT: the RH data's XMTP SML section
  // numbers the SMLs of every mode, each merged through its own LUT, and the
  // binarizer merges each switch position's SML through its mode's LUT.
  static constexpr bool kXmtpFirstModeOnly = false;
  // Pattern dither reuses a remembered lookup only after a uniform block.
  static constexpr bool kPdWithoutUniform = false;
};

// The older 16-colour generation: the 16-colour build's values, with the
// rules in which that generation differs.
struct Q3Build : Q8Build {
  static constexpr const char* kName = "q3";
  // DocType and subType name lists are one line each (at most 35 names); a
  // final "@" is a name of its own.
  static constexpr bool kIndexDocTypesContinued = false;
  static constexpr int kIndexDocTypeNames = 35;
  // No intent info: XMTP intent is intent type 7 of the halftone record
  // alone (24 is a normal intent), and the option record's second intent
  // type is never compared with it.
  static constexpr bool kIntentInfo = false;
  // An output colour without a code is looked up like any other (its pair
  // stays unset) and the later colours are still filled.
  static constexpr bool kSmlGammaStopsAtUnset = false;
  static constexpr bool kUbecDetailAlways = true;
  // No dither-manager numbers: each dither identifier that differs needs
  // only its own kind to be one that may differ, and every print mode gets
  // dither data of its own in the RH data.
  static constexpr bool kDitherNumbers = false;
  // XMTP jobs read the first print mode's XMTP LUT alone: the RH data's XMTP
  // SML section comes from the first mode (the second switch position's
  // numbers are the first's), and the binarizer merges both switch positions'
  // SMLs through the first mode's LUT.
  static constexpr bool kXmtpFirstModeOnly = true;
  // Its pattern-dither kernels reuse a remembered lookup after any flat
  // block of the same class and colour (no uniform term in the test).
  static constexpr bool kPdWithoutUniform = true;
};

}  // namespace zr::hte
