// Result codes of the resource module and its sub-modules:
// module * 10000 + category * 100 + number.
#pragma once
#include <cstdint>

enum : std::int32_t {
  RSC_OK = 0,
  RSC_ERR_NO_UNIT = 20101,
  RSC_ERR_PAPER_SOURCE = 20102,
  RSC_ERR_NO_LOGIC = 20103,
  RSC_ERR_NO_CMD_UNIT = 20104,
  RSC_ERR_ALLOC_OBJECT = 20301,
  RSC_ERR_ALLOC_BLOCK = 20302,
  RSC_ERR_NOT_AVAILABLE = 20801,
  RSC_ERR_COMPRESSED = 20803,
  RSC_ERR_VERSION = 20805,
  // The resource ends inside a field, or a count is negative or points
  // outside the resource.
  RSC_ERR_TRUNCATED = 20806,
  // A value that the engine divides by (or takes as a bit depth) is out of
  // range.
  RSC_ERR_BAD_VALUE = 20807,
  RSC_ERR_VARIANT_WIDTH = 20808,

  LHT_ERR_USE_INK = 110101,
  LHT_ERR_KIND = 110102,
  LHT_ERR_ALLOC = 110302,
  SSS_ERR_ALLOC = 120302,
  LNC_ERR_ALLOC = 130301,
  CCMN_ERR_LOSS_MAX = 140106,
  CCMN_ERR_ALLOC = 140301,
  CCMN_ERR_LOAD = 140308,
  CMS_ERR_ALLOC = 150301,
  CMS_ERR_LOAD = 150302,
  PMC_ERR_ALLOC = 160301,
  PMC_ERR_LOAD = 160302,
  NHC_ERR_ALLOC = 170301,
  YDS_ERR_CODES = 180101,
  YDS_ERR_SPLIT_ZERO = 180102,
  YDS_ERR_SPLIT_LARGE = 180103,
  YDS_ERR_ALLOC = 180302,
  // A correction table with a zero denominator.
  YDS_ERR_ZERO_DENOMINATOR = 180801,
  NLM_ERR_CODES = 190101,
  NLM_ERR_SPLIT_ZERO = 190102,
  NLM_ERR_SPLIT_LARGE = 190103,
  NLM_ERR_ALLOC = 190302,
  NLM_ERR_CHIP_KIND = 190303,
  RLS_ERR_CODES = 200101,
  RLS_ERR_SPLIT_ZERO = 200102,
  RLS_ERR_SPLIT_LARGE = 200103,
  RLS_ERR_ALLOC = 200302,
};
