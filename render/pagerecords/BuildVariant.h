// The rendering plug-in is built for two printer families from one source:
// ZR_RDQ7 is 1 in the older family's build and 0 (or unset) otherwise.
#pragma once
#ifndef ZR_RDQ7
#define ZR_RDQ7 0
#endif
