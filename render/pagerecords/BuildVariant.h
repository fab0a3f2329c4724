// The rendering plug-in is built for three printer families from one source:
// ZR_RDQ7 is 1 in the Q7 family's build, ZR_RDQ3 in the older Q3 family's
// (which also sets ZR_HTQ3, ZR_MWQ3 and ZR_TDFFQ3: its halftone and
// microweave records and the older TDFF container); both are 0 (or unset)
// otherwise.
#pragma once
#ifndef ZR_RDQ7
#define ZR_RDQ7 0
#endif
#ifndef ZR_RDQ3
#define ZR_RDQ3 0
#endif
