/* Records exchanged between the rendering plug-in and the halftone library
 * through the HTIF_* functions, and the library's result codes. */
#ifndef HTIF_RECORDS_H
#define HTIF_RECORDS_H

#include <stdint.h>

#include "halftone/api/ZR_SharedRecords.h"

/* ZR_HTQ3 is 1 in the older generation's library and its plug-in: their
 * initialisation record ends after the set-value callback. */
#ifndef ZR_HTQ3
#define ZR_HTQ3 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Getter: returns the element count (0 when absent); *value points into the
 * host's own storage. */
typedef int32_t (*HT_GET_VALUE_FUNC)(void* context, PARAM_ID id, void** value,
                                     int32_t* element_size, int32_t* type);
/* Setter: returns num on success, 0 on failure. */
typedef int32_t (*HT_SET_VALUE_FUNC)(void* context, PARAM_ID id, void* value, int32_t num);

typedef struct HT_INIT_PARAM_ST {
  void* p_get_value_param;
  HT_GET_VALUE_FUNC get_value_func;
  int32_t reserved1[6];
  int32_t image_info_num;
  int32_t conv_info_num;
  ZRHR_BASE_INFO* p_base_info;
  ZRHR_IMAGE_INFO* p_image_info;
  ZRHR_CONVERT_INFO* p_conv_info;
  int32_t ht_conv_index;
  int32_t ccc_info_num;
  ZRHR_COLOR_CONVERT_CH_INFO* p_ccc_info;
  int32_t ht_input_img_is_white;
  int32_t cmm_subtype_proper;
  void* reserved_ptr;
  void* p_log; /* the plug-in's CLog; null switches logging off */
  int32_t ht_mode;
  int32_t ht_stacked;
  int32_t reserved2[2];
  void* p_set_value_param;
  HT_SET_VALUE_FUNC set_value_func;
#if !ZR_HTQ3
  int32_t use_alt_media_type;
  int32_t ht_reserved;
  int8_t ht_use_cpr;
  int8_t ht_use_8;
#endif
} HT_INIT_PARAM_ST;

typedef struct HT_CCC_DATA_ST {
  uint8_t* p_data;
  int32_t bytes_per_line;
} HT_CCC_DATA_ST;

enum { HT_MAX_INPUT_CH = 20, HT_MAX_INK = 20, HT_MAX_CCC = 10 };

typedef struct HT_DO_PARAM_ST {
  uint8_t* inputData[HT_MAX_INPUT_CH];
  int32_t inputChNum;
  int32_t bpl;
  int32_t h_data_size;
  uint8_t* intentData;
  int32_t intent_bpl;
  int32_t intent_next_pixel;
  int32_t width;
  int32_t height;
  int32_t xOffset;
  int32_t yOffset;
  int32_t yExpand;
  int32_t clipRect[4];
  int32_t reserved1;
  int32_t ccc_yOffset;
  HT_CCC_DATA_ST* p_ccc_data;
  uint8_t* p_input_buffer;
  int32_t input_buffer_size;
  uint8_t* p_ccc_buffer;
  int32_t ccc_buffer_size;
  uint8_t* p_intent_buffer;
  int32_t intent_buffer_size;
  uint8_t* input_line_ptr[40];
  uint8_t* intent_line_ptr[2];
  uint8_t* ccc_line_ptr[HT_MAX_CCC][2];
  uint8_t reserved2[20];
  int32_t staged_line_num;
  int32_t reserved3;
  int32_t last_band;
} HT_DO_PARAM_ST;

typedef struct HT_DO_OUTPUT_ST {
  uint8_t* outputData;
  int32_t bufferHeight;
  int32_t outputLineNum;
  int32_t outputHeadNum;
  int32_t outputLineSize;
  int32_t vPos;
  int32_t inkNum;
  int32_t inkCode[HT_MAX_INK];
  int32_t inkOffset;
  uint8_t* output_line_ptr[40];
} HT_DO_OUTPUT_ST;

typedef struct HT_TERM_PARAM_ST {
  int32_t reserved;
} HT_TERM_PARAM_ST;

/* Result codes of the halftone library (class in the top byte). */
enum {
  HTIF_OK = 0,
  HTIF_ERR_MISMATCH = 0x03000000,
  HTIF_ERR_INPUT = 0x04000000,
  HTIF_ERR_INKSET = 0x05000000,
  HTIF_ERR_MEMORY = 0x09000000,
  HTIF_ERR_MEMORY_CCC = 0x09100000,
  HTIF_ERR_PARAM = 0x0A000000,
  HTIF_ERR_RESOURCE = 0x0C000000,
  HTIF_ERR_INTERNAL = 0x7F000000,
  HTIF_ERR_ENGINE = 0x7F100000 /* ORed with the engine's own code */
};

#ifdef __cplusplus
}
#endif

#endif
