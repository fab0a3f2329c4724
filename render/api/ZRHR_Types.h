/* Page and band records of the rendering plug-in's C interface.
 * The host fills these; the plug-in checks them and keeps deep copies of the
 * page records for the length of the page. Plain C layout, natural alignment.
 * The page records that the halftone library reads as well (identifiers,
 * image, conversion and colour-convert-channel records) live in the lower
 * header ZR_SharedRecords.h; the band records and the result codes are here. */
#ifndef ZRHR_TYPES_H
#define ZRHR_TYPES_H

#include <stdint.h>

#include "halftone/api/ZR_SharedRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagZRHR_RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ZRHR_RECT;

typedef struct tagZRHR_POINT {
  int32_t x;
  int32_t y;
} ZRHR_POINT;

typedef struct tagZRHR_AREA_INFO {
  struct tagZRHR_RECT band_rect;
  struct tagZRHR_RECT clip_rect;
} ZRHR_AREA_INFO;

typedef struct tagZRHR_BANDBMP_INFO {
  uint8_t* p_bits;
  int32_t bytes_for_next_line;
  int32_t area_info_index;
} ZRHR_BANDBMP_INFO;

typedef struct tagZRHR_BANDBMP_INFO_2 {
  uint8_t** pp_bits;
  int32_t bytes_for_next_line;
  int32_t area_info_index;
} ZRHR_BANDBMP_INFO_2;

/* Rendering result code: class in bits 24..31, module in 16..23, detail in 0..15. */
enum {
  ZRHR_OK = 0,
  ZRHR_ERR_ORDER = 0x01000000,
  ZRHR_ERR_BUFFER = 0x02000000,
  ZRHR_ERR_UNSUPPORTED = 0x03000000,
  ZRHR_ERR_ARGUMENT = 0x04000000,
  ZRHR_ERR_PMI = 0x05000000,    /* print-mode values or definitions refused */
  ZRHR_ERR_FILE = 0x06000000,
  ZRHR_ERR_SYMBOL = 0x07000000,
  ZRHR_ERR_READ = 0x07000000,   /* same class: a file or library found but unusable */
  ZRHR_ERR_WRITE = 0x08000000,
  ZRHR_ERR_MEMORY = 0x09000000,
  ZRHR_ERR_PARAM = 0x0A000000,
  ZRHR_ERR_RESOURCE = 0x0C000000,
  ZRHR_ERR_OUTPUT = 0x0D000000, /* the host refused output, or a dump file failed */
  ZRHR_ERR_INTERNAL = 0x7F000000
};
enum {
  ZRHR_MOD_HALFTONE = 0x00100000,
  ZRHR_MOD_PRINTDATA = 0x00200000,
  ZRHR_MOD_PMFORMAT = 0x00300000, /* print-mode index format check */
  ZRHR_MOD_COMRES = 0x00400000,
  ZRHR_MOD_INI = 0x00500000,
  ZRHR_MOD_PMINDEX = 0x00600000,
  ZRHR_MOD_INK = 0x00C00000
};

#ifdef __cplusplus
}
#endif

#endif
