/* Property-list values as they cross into a loaded module: a read-only tree
 * of plain C records that either side can walk without calling the other.
 * The side that builds a tree owns it and says how long it stays valid. */
#ifndef ZR_CFVALUE_H
#define ZR_CFVALUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ZRCF_STRING = 0,     /* bytes/length: UTF-8, not terminated */
  ZRCF_DATA = 1,       /* bytes/length */
  ZRCF_INTEGER = 2,    /* integer */
  ZRCF_REAL = 3,       /* real */
  ZRCF_BOOLEAN = 4,    /* integer 0 or 1 */
  ZRCF_DATE = 5,       /* integer: seconds since 1970-01-01 UTC */
  ZRCF_ARRAY = 6,      /* items[length] */
  ZRCF_DICTIONARY = 7  /* keys[length] (strings) and items[length] */
};

typedef struct ZRCFValue {
  int32_t type;
  int64_t integer;
  double real;
  uint64_t length;
  const uint8_t* bytes;
  const struct ZRCFValue* items;
  const struct ZRCFValue* keys;
} ZRCFValue;

#ifdef __cplusplus
}
#endif

#endif
