// Flat interface of the 32-colour engine build: an instance is created from
// image, halftone and option records and the host's callbacks; values are set
// per dither area; a job start reads the print mode's resources and builds the
// job's data (LUT, SML, dither, halftone controller and the output kind's
// data); pages then run band by band. Every function answers 0 or a code
// whose leading digits name it; the process-wide detail says more.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/SlutBlock.h"

// Value kinds of QVS_CPR_SetValue.
inline constexpr int QVS_CPR_MDF = 768;
inline constexpr int QVS_CPR_CLEAR_FLAG = 1024;
inline constexpr int QVS_CPR_ADDITIONAL_LUT = 1280;
inline constexpr int QVS_CPR_W_PRINT_OUTPUT = 4096;
inline constexpr int QVS_CPR_W_PRINT_W = 4112;
inline constexpr int QVS_CPR_W_PRINT_REDUCTION = 4128;
inline constexpr int QVS_CPR_PATTERN_DITHER = 4352;
inline constexpr int QVS_CPR_UNDER_WHITE = 4608;
inline constexpr int QVS_CPR_REDUCTION_METHOD = 4864;
inline constexpr int QVS_CPR_TEXT_ENHANCE = 5120;

extern "C" {

uint32_t QVS_CPR_GetDefaultValue(_QVS_CPR_OPTION_INFO* option);
uint32_t QVS_CPR_GetDefaultJobSetting(_QVS_CPR_JOB_SETTING* job);
int32_t QVS_CPR_GetOutputColorOrderRough(int32_t outputType, signed char* codes, const _QVS_CALLBACK_FUNC* cb);
uint32_t QVS_CPR_CreateInstance(void** handle, const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
                                const _QVS_CPR_OPTION_INFO* option, const _QVS_CALLBACK_FUNC* cb, uint32_t kind,
                                uint32_t areas);
uint32_t QVS_CPR_SetValue(void* handle, int kind, int area, void* value);
uint32_t QVS_CPR_StartJob(void* handle, _QVS_CPR_JOB_SETTING* job);
uint32_t QVS_CPR_SetBRSFunc(void* handle, const void* brs);
uint32_t QVS_CPR_SetDataShiftFunc(void* handle, const void* shift);
uint32_t QVS_CPR_StartPage(void* handle);
uint32_t QVS_CPR_Halftone(void* handle, unsigned char** output, int* generateFlag, const void** input,
                          const unsigned char** intent, int hSize, int hOffset, int vSize, int vPosition);
uint32_t QVS_CPR_ConvertColor(void* handle, unsigned char** inkBuffers, int* startOffset, int* dataSize,
                              const void** input, const unsigned char** intent, int hSize, int hOffset, int vSize,
                              int vPosition);
uint32_t QVS_CPR_EndPage(void* handle);
uint32_t QVS_CPR_EndJob(void* handle);
uint32_t QVS_CPR_DeleteInstance(void* handle);
int32_t QVS_CPR_GetOutputColorOrder(void* handle, signed char* codes);
uint32_t QVS_CPR_GetOutputBufferSize(void* handle, int* sizes);
uint32_t QVS_CPR_GetInkBufferSize(void* handle, int* size);
uint32_t QVS_CPR_GetDotCount64(void* handle, unsigned long long* counts);
// LUT double gammas and, per colour (all output colours for colour 255), the
// SML double gammas as read and current; the arrays hold 32 entries.
uint32_t QVS_CPR_GetDoubleGamma(void* handle, int area, signed char colour, uint32_t* lut0, uint32_t* lut255,
                                uint32_t* smlRead0, uint32_t* smlRead255, uint32_t* sml0, uint32_t* sml255);
// Summary of the level-3 table block (200002 for other jobs).
uint32_t QVS_CPR_GetSlutGeneralValue(void* handle, zr::hte::_QVS_CPR_SLUT_GENERALVALUE* value);
// The level-3 table block of the job (1160001 for other jobs).
uint32_t QVS_CPR_GetSlut(void* handle, unsigned char** block, unsigned int* size);
uint32_t QVS_CPR_GetColorConvertData(void* handle, unsigned char* output, const void* input, int area,
                                     const _QVS_CPR_IMAGE_INFO* image);

}  // extern "C"
