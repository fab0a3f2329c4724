// The microweave sources build two generations of the library: ZR_MWQ3 is 1
// in the older generation's build (four exports, smaller engine records, the
// simple-transform road only, three-digit engine codes) and 0 (or unset)
// otherwise. Where the generations differ the sources test kMwQ3 or pick a
// column of MW_CODE; everything else is one code for both.
#pragma once
#ifndef ZR_MWQ3
#define ZR_MWQ3 0
#endif

inline constexpr bool kMwQ3 = ZR_MWQ3 != 0;

// An engine result code of each generation: (current, older). The code tables
// of the modules are written with it, so each table lists both columns.
#define MW_CODE(current, older) (ZR_MWQ3 ? (older) : (current))
