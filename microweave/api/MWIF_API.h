/* The microweave library's exported C interface (5 functions; 4 in the older
 * generation's build, ZR_MWQ3, which has no MWIF_Flush) and the two records
 * that cross it. The rendering plug-in binds the functions by name at run
 * time; one instance serves one thread at a time. */
#ifndef MWIF_API_H
#define MWIF_API_H

#include <stdint.h>

#include "halftone/api/ZR_SharedRecords.h"

#ifndef ZR_MWQ3
#define ZR_MWQ3 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MWIF_BUILDING_LIBRARY)
#define MWIF_EXPORT __attribute__((visibility("default")))
#else
#define MWIF_EXPORT
#endif

/* Value reader of the caller: stores into *value a pointer to the storage of
 * print-mode value id in the caller's parameter store (null when not set) and
 * returns the element count. The library writes its derived values back
 * through the same pointer. */
typedef int32_t (*MW_GET_VALUE_FUNC)(void* context, PARAM_ID id, void** value, int32_t* element_size,
                                     int32_t* type);
/* Output of command bytes: non-zero when the caller accepted them. The flag is
 * passed through as the engine gives it. */
typedef int8_t (*MW_RASTER_OUT_FUNC)(void* context, uint8_t* data, int32_t size, int8_t flag);

typedef struct MW_INIT_PARAM_ST {
  void* m_getValueParam;
  MW_GET_VALUE_FUNC m_getValueFunc;
  int32_t leftMargin;   /* in the unit whose resolution is print-mode value 512 */
  int32_t inkNum;       /* ink planes in a band */
  int32_t* hr_inkCode;  /* rendering ink codes, one per ink */
  int8_t* ht_inkCode;   /* halftone ink codes, one byte per ink */
  MW_RASTER_OUT_FUNC rasterOut;
  void* rasterOutParam;
  int32_t m_repeatModeFlg;
  int32_t ht_image_info_num;
  int32_t ht_conv_info_num;
  ZRHR_BASE_INFO* p_base_info;
  ZRHR_IMAGE_INFO* p_image_info;
  ZRHR_CONVERT_INFO* p_conv_info;
#if !ZR_MWQ3
  int32_t escHeadNo;  /* in: head number of the simple-transform module */
  int32_t escLineNum; /* out: lines per head pass, written at page start */
#endif
  char* errText;      /* the library does not write to it */
  int32_t errTextSize;
  void* log; /* the caller's log object */
} MW_INIT_PARAM_ST;

typedef struct MW_DO_PARAM_ST {
  int32_t inkNum;
  int32_t inkOffset; /* bytes from one ink's plane to the next */
  uint8_t* data;     /* first line of the first plane; null with bPageEnd = 1 ends the page */
  int32_t size;      /* bytes of one raster line over all inks */
  int32_t htLineNum;
  int32_t vPosition; /* raster line number of the first line */
  int32_t bPageEnd;
} MW_DO_PARAM_ST;

/* Result codes; an engine failure is its own code ORed with MWIF_ERR_ENGINE. */
enum {
  MWIF_OK = 0,
  MWIF_DRAW_FAILED = 1, /* MWIF_DoMicroWeave: a draw call was refused */
  MWIF_ERR_MEMORY = 0x09000000,
  MWIF_ERR_PARAM = 0x0A000000,
  MWIF_ERR_INTERNAL = 0x7F000000,
  MWIF_ERR_ENGINE = 0x7F200000
};

/* Creates the instance when *handle is null, else re-initialises it; on
 * failure the instance is gone and *handle is null. */
MWIF_EXPORT int32_t MWIF_Initialize(void** handle, MW_INIT_PARAM_ST* init);
MWIF_EXPORT int32_t MWIF_DoMicroWeave(void* handle, MW_DO_PARAM_ST* param);
MWIF_EXPORT int32_t MWIF_MoveDown(void* handle, int32_t lines, int32_t position);
/* Ends the engine job and destroys the instance; the flag is ignored. */
MWIF_EXPORT int32_t MWIF_Terminate(void* handle, int32_t flag);
#if !ZR_MWQ3
/* Ends the engine page and starts a new one. */
MWIF_EXPORT int32_t MWIF_Flush(void* handle);
#endif

#ifdef __cplusplus
}
#endif

#endif
