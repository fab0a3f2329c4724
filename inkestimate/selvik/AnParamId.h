// Parameter identifiers of the ink-consumption library: 0xGGTTIIII, group byte,
// element-type byte, 16-bit index. Only the element-type byte is interpreted.
#pragma once
#include <cstdint>

#include "inkestimate/api/AN_API.h"

namespace selvik {

// The shift drops the index and the mask drops the group: 0x2060004 gives 0x206, then 6 for
// double, and 0x2010002 gives 1 for int32.
constexpr unsigned ElementTypeOf(AnParamId id) { return (id >> 16) & 0xFFu; }

// Interface values (group 0x01) are the public ones of the exported interface.

// Resource values the calculators read (int32 0x201xxxx, float64 0x206xxxx).
constexpr AnParamId RSCIDS32_INK_CODES = 0x2010002;
// One count shared by all inks, read only when RSCIDS32_INK_NOZZLE_NUMS is absent.
constexpr AnParamId RSCIDS32_NOZZLE_NUM = 0x2010003;
// Names the rows of RSCIDS32_DOT_WEIGHT and of the calculator's dot-count table, so its order must
// match the weights.
constexpr AnParamId RSCIDS32_DOT_SIZE_CODES = 0x2010004;
constexpr AnParamId RSCIDS32_VSD_LIST = 0x2010005;
// Names the rows of the four flushing segment matrices; their columns are the resource inks.
constexpr AnParamId RSCIDS32_FL_DOT_SIZE_CODES = 0x2010007;
constexpr AnParamId RSCIDS32_PERIOD_FL_SEG = 0x2010008;
constexpr AnParamId RSCIDS32_START_FL_SEG = 0x2010009;
constexpr AnParamId RSCIDS32_INTERVAL_FL_SEG = 0x201000A;
constexpr AnParamId RSCIDS32_NVT_FL_SEG = 0x201000B;
constexpr AnParamId RSCIDS32_START_FL_NUM = 0x201000C;
constexpr AnParamId RSCIDS32_INTERVAL_FL_NUM = 0x201000D;
constexpr AnParamId RSCIDS32_NVT_FL_NUM = 0x201000E;
constexpr AnParamId RSCIDS32_UNIT_LIST = 0x201000F;
constexpr AnParamId RSCIDS32_PRT_RES_Y = 0x2010011;
constexpr AnParamId RSCIDS32_CR_SPEED_GROUP_NO = 0x2010012;
constexpr AnParamId RSCIDS32_PASS_NUM = 0x2010013;
constexpr AnParamId RSCIDS32_FEED_DOTS = 0x2010014;
constexpr AnParamId RSCIDS32_CRS_RATE_LIST = 0x2010015;
constexpr AnParamId RSCIDS32_SPECIAL_PRINT_MODE_LIST = 0x2010016;
constexpr AnParamId RSCIDS32_CR_SPEED_GROUP_LIST = 0x2010018;
// When present, replaces the whole of RSCIDS32_PRT_RES_Y, so it needs an entry for the unit in
// use.
constexpr AnParamId RSCIDS32_PRT_RES_Y_OVERRIDE = 0x201001A;
// One VSD per unit; when present it takes precedence over the host's ANIDS32_AN_PRINT_VSD.
constexpr AnParamId RSCIDS32_UNIT_VSD = 0x201001B;
constexpr AnParamId RSCIDS32_LENGTH_REPEAT_NUM = 0x201001C;
constexpr AnParamId RSCIDS32_INK_NOZZLE_NUMS = 0x201001D;
constexpr AnParamId RSCIDS32_INK_AMOUNT_DIVISOR = 0x2060001;
constexpr AnParamId RSCIDS32_LENGTH_REPEAT_PITCH = 0x2060002;
constexpr AnParamId RSCIDS32_CR_EXTRA_LENGTH = 0x2060003;
constexpr AnParamId RSCIDS32_DOT_WEIGHT = 0x2060004;
constexpr AnParamId RSCIDS32_PERIOD_FL_INTERVAL = 0x2060005;
// Three-dimensional table: the rate index runs fastest, then the speed group, then the special
// print mode.
constexpr AnParamId RSCIDS32_PASS_TIME = 0x2060006;
// Three coefficients per special print mode, for dot sizes 1, 2 and 3.
constexpr AnParamId RSCIDS32_PRINT_COEFFICIENT = 0x2060007;
constexpr AnParamId RSCIDS32_CR_SPEED = 0x2060008;
constexpr AnParamId RSCIDS32_DOT_COUNT_FACTOR = 0x2060009;
constexpr AnParamId RSCIDS32_JUDGE_MARGIN = 0x206000A;
constexpr AnParamId RSCIDS32_JUDGE_TIME1 = 0x206000B;
constexpr AnParamId RSCIDS32_JUDGE_TIME2 = 0x206000C;
constexpr AnParamId RSCIDS32_JUDGE_UNIT_TIME = 0x206000D;

}  // namespace selvik
