/* The library's exported interface is the public one; this header only makes
 * sure the definitions here are exported. */
#pragma once
#ifndef AN_BUILDING_LIBRARY
#define AN_BUILDING_LIBRARY 1
#endif
#include "inkestimate/api/AN_API.h"
