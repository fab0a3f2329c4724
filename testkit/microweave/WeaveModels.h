// Weaving models for the sample kit and the suites: small heads whose
// schedules print every raster of the page once (per group) and that have no
// off-areas. Inks are codes 1 .. n; command colours 10 + code.
#pragma once
#include <vector>

#include "testkit/microweave/ModelBuilder.h"

namespace zr::testkit::mw {

// One head of 8 nozzles at pitch 1, feed 8: every raster once.
Model PlainBandModel(int inks = 1, int bitLen = 1);
// One head of 8 nozzles at pitch 2 whose passes alternate feeds of 7 and 9:
// rasters 0..6 are printed only where even (the sample pages leave the odd
// ones blank), every raster from 7 on once.
Model PlainInterleaveModel(int inks = 1, int bitLen = 1);

// Overlap C = 2: every input line is split into two masked lines (even and
// odd dots), printed by groups 1 and 2 on alternate passes of 8 nozzles at
// pitch 1, feed 4. Rasters 0..3 get only group 1 (the even dots).
Model OverlapModel(int inks = 1, int bitLen = 1);

// POL partners: passes 6 apart over 8 nozzles at pitch 1; the upper pass's
// last two nozzles and the lower pass's first two share their rasters, each
// printing its half of every byte (mask value `mask`, 1-bit data). Rasters 0,
// 1 and the last two of a page have one partner only.
Model PolPartnerModel(int inks = 1, std::uint16_t mask = 0xAA);

// Passes in pairs at one position: 8 nozzles at pitch 1 with feeds 0 and 8;
// the first pass of a pair prints nozzles 0..3, the second 4..7.
Model PairedPassModel(int inks = 1);

// A feed transition before the page end, 8 nozzles at pitch 1: normal
// passes fed by 6 share two rasters with the next (POL index 0, stored
// patterns of mask entry 0 for two passes); two or three feed-transition
// passes fed by 5 share their last two nozzles with the next pass under POL
// index 1, whose mask entry 1 has no pass count of its own; lower passes fed
// by 5 end the page. The layer record tiles the rasters, so that the
// page-end passes take each raster once. Rasters 0 and 1 have one partner
// only. Stored-pattern table 0 holds rows AA 55 55 AA, table 1 rows
// F0 3C 0F C3 (row k's inverse is row k + 2), one byte each.
Model FeedTransitionModel(int inks = 1);

// Two heads of 8 nozzles stacked without overlap (16 virtual nozzles, pitch
// 1, feed 16): head 0 prints ink code c in colour c, head 1 in colour 20 + c
// (its own line inks), from 8 rasters lower.
Model TwoHeadBandModel(int inks);

// Two heads of 8 nozzles overlapping by 2 (14 virtual nozzles, pitch 1,
// feed 14): head 1 starts 6 rasters lower; both heads print the 2 shared
// rasters of a pass, split by the connection's POL mask (mask value `mask`,
// 1-bit data). Colours as in TwoHeadBandModel.
Model TwoHeadOverlapModel(int inks, std::uint16_t mask = 0xAA);

// Split nozzle lines: the band model's 8 virtual nozzles come from two lines
// of 4 (split factor 2); line s prints nozzles s, s + 2, ... in the colour
// codes[2 * (ink - 1) + s] (255: the line prints nothing). Ink code c has
// command colour c here (a row's colour names its line column).
Model SplitLineModel(int inks, std::vector<std::uint8_t> codes);

}  // namespace zr::testkit::mw
