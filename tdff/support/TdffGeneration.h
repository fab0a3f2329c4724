// The container classes and the log object come in two generations built from
// these sources: ZR_TDFFQ3 is 1 in the older generation's build (a path bound
// on the by-path GetValueAll, the reads' own codes for an unreadable header,
// the older log head) and 0 (or unset) otherwise. The older build's classes
// live in a namespace of their own, so a program may link both builds
// without their symbols meeting.
#pragma once
#ifndef ZR_TDFFQ3
#define ZR_TDFFQ3 0
#endif

#if ZR_TDFFQ3
#define ZR_TDFF_BEGIN inline namespace tdff_q3 {
#define ZR_TDFF_END }
#else
#define ZR_TDFF_BEGIN
#define ZR_TDFF_END
#endif
