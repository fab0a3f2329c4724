// Where the halftone library's two generations differ, as constants of the
// build: the older generation's library is compiled from the same sources
// with ZR_HTQ3 set to 1 (see HTIF_Records.h).
#pragma once
#include "halftone/api/HTIF_Records.h"

struct HtGeneration {
  static constexpr bool kOlder = ZR_HTQ3 != 0;
  // A band's first and last rows: the older generation adds 0.9 to the
  // scaled clip edges and truncates; the current one rounds them up exactly.
  static constexpr bool kClipAddsNineTenths = kOlder;
  // The total-ink limit runs on every staged row, also on the way to the
  // colour conversion (the current one limits the halftone path alone).
  static constexpr bool kInkLimitOnEveryInput = kOlder;
  // The halftone call's width and offset are the band record's own (the
  // current generation takes the clip rectangle's and keeps them for the
  // flush).
  static constexpr bool kWidthFromRecord = kOlder;
  // The add-media file path counts as built only when the path builder
  // answers exactly 1 (the current generation: any positive answer).
  static constexpr bool kPathBuiltOnOne = kOlder;
  // The resource-edit layer runs the op step: a non-zero op ratio with per-ink
  // op values rewrites the LUT's ink 22 through the calibration.
  static constexpr bool kOpStep = kOlder;
  // The engine record's output type, media type and resolutions (1569,
  // 1559, 1566, 1567) are read as present values: a host without one is
  // refused (the current generation takes 0).
  static constexpr bool kPrintModeValuesPresent = kOlder;
  // Pixel-position tables of percent x width / 100 entries, truncated.
  static constexpr bool kPositionTablesTruncated = kOlder;
  // Pre-halftoned input is told by the image record at the conversion's
  // index (the current generation: the selected conversion's image).
  static constexpr bool kDirectByConversionIndex = kOlder;
  // The engine's output ink order (1626) reaches the host only through the
  // edit-parameter step; the job start fetches it only while none is held.
  static constexpr bool kOrderPublishedByEditStep = kOlder;
  // The total-ink limit's maximum duty is reset at every page start (the
  // current generation: at the job start only).
  static constexpr bool kMaxDutyPerPage = kOlder;
  // Room for colour-convert-channel entries and values per entry.
  static constexpr int kCccEntries = kOlder ? 200 : 10;
  // Image records of a page the controller keeps: the older generation's
  // plug-in hands up to 200 (an area needs its image), the current ones 10.
  static constexpr int kImages = kOlder ? 200 : 10;
  // A changed CCC value list forces a new engine instance.
  static constexpr bool kCompareCcc = kOlder;
};
