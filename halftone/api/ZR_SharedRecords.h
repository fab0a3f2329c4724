/* Page records shared by the rendering plug-in's interface and the halftone
 * library's interface: parameter identifiers, data types, channel codes and
 * the base, image, conversion and colour-convert-channel records, and the
 * rendering result codes that the plug-in and its libraries return. The host
 * fills them, the plug-in copies them, and the halftone library reads the
 * plug-in's copies. This header stands below both interfaces and includes
 * nothing of either. Plain C layout, natural alignment. */
#ifndef ZR_SHARED_RECORDS_H
#define ZR_SHARED_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZRHR_PARAM_ID; /* public parameter identifier, -1: none */
typedef int32_t PARAM_ID;      /* internal identifier: group << 8 | index */

/* data_type values */
enum {
  ZRHR_DATA_RGB = 1,
  ZRHR_DATA_RGB16 = -1,
  ZRHR_DATA_CMYK = 2,
  ZRHR_DATA_CMYK16 = -2,
  ZRHR_DATA_INK = 3,
  ZRHR_DATA_INK16 = -3,
  ZRHR_DATA_SINGLE = 4,
  ZRHR_DATA_SINGLE16 = -4,
  ZRHR_HALFTONE_DIRECT = 8
};

/* bytes_for_next_pixel of pre-halftoned images */
enum { ZRHR_HALFTONE_1BIT_PER_PIXEL = -1, ZRHR_HALFTONE_2BIT_PER_PIXEL = -2 };

/* channel and ink codes */
enum {
  ZRHR_CH_CCC = 17,        /* colour-convert-channel data */
  ZRHR_CH_RGB = 50,        /* expands to 0, 1, 2, 3 */
  ZRHR_CH_CMYK = 51,       /* expands to 4, 5, 6, 7 */
  ZRHR_CH_CMYK5 = 52,      /* expands to 4, 5, 6, 7, 3 */
  ZRHR_CH_ALL_INKS = 100,  /* every ink of the print mode */
  ZRHR_CH_COLOR_INKS = 101,
  ZRHR_CH_TWHITE_INKS = 102,
  ZRHR_INK_CODE_MIN = 200,
  ZRHR_INK_CODE_MAX = 3000
};

typedef struct tagZRHR_OUT_GROUP_INFO {
  int32_t out_ink_num;
  int32_t* p_out_ink_code;
  int32_t use_conv_num;
  int32_t* p_use_conv_index;
} ZRHR_OUT_GROUP_INFO;

typedef struct tagZRHR_COLOR_CONVERT_CH_INFO {
  int32_t image_index;
  int32_t color_conv_index_value_num;
  int32_t* p_conv_info_index;
  int32_t* p_color_conv_ch_value;
} ZRHR_COLOR_CONVERT_CH_INFO;

typedef struct tagZRHR_BASE_INFO {
  int32_t paper_size_id;
  int32_t paper_size_x;
  int32_t paper_size_y;
  int32_t out_group_info_num;
  struct tagZRHR_OUT_GROUP_INFO* p_out_group_info;
  int32_t color_conv_ch_info_num;
  struct tagZRHR_COLOR_CONVERT_CH_INFO* p_color_conv_ch_info;
} ZRHR_BASE_INFO;

typedef struct tagZRHR_IMAGE_INFO {
  int32_t image_res_x;
  int32_t image_res_y;
  int32_t image_size_x;
  int32_t image_size_y;
  int32_t data_type;
  int32_t data_ch_num;
  int32_t* p_data_ch_code;
  int32_t bytes_for_next_pixel;
} ZRHR_IMAGE_INFO;

typedef struct tagZRHR_CUSTOM_PARAM {
  ZRHR_PARAM_ID param_id;
  int32_t num;
  void* the_value;
} ZRHR_CUSTOM_PARAM;

typedef struct tagZRHR_CONVERT_INFO {
  int32_t image_index;
  int32_t out_ink_num;
  int32_t* p_out_ink_code;
  int32_t color_reproduction;
  int32_t custom_param_num;
  struct tagZRHR_CUSTOM_PARAM* p_custom_param;
} ZRHR_CONVERT_INFO;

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
