// Flat interface of the 16-colour engine build, called by the halftone
// library's engine adapter: one instance per worker thread, created from the
// image, halftone and option records and the host's callbacks; a job start
// reads the print mode's resources and builds the job's data; bands are then
// halftoned or colour-converted one or two lines at a time.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8Types.h"

// Value kinds of QVS_SetValue.
inline constexpr int QVS_REDUCTION_METHOD = 16;
inline constexpr int QVS_TEXT_ENHANCE = 17;
inline constexpr int QVS_PATTERN_DITHER_UPPER = 256;
inline constexpr int QVS_PATTERN_DITHER_UPPER_1 = 257;
inline constexpr int QVS_PIXEL_UNDER_WHITE = 258;
inline constexpr int QVS_CALIB_MDF = 768;
inline constexpr int QVS_CALIB_OTHER_MDF_1 = 769;
inline constexpr int QVS_LUT_ADJUST_W_PRINT_OUTPUT = 1024;
inline constexpr int QVS_LUT_ADJUST_W_PRINT_CALC_W = 1025;
inline constexpr int QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK = 1026;
inline constexpr int QVS_COPY_ADDITIONAL_LUT = 1280;
inline constexpr int QVS_COPY_ADDITIONAL_LUT_1 = 1281;

// The host's 2:1 horizontal reduction.
inline constexpr int32_t kQvsHalving = 0x20001;

namespace zr::hte {
// QVS_CreateInstanceEx with the job rules of build B: Q8Build (what
// QVS_CreateInstanceEx makes) or Q3Build, the older generation. Every other
// call serves both kinds of instance.
template <class B>
uint32_t QVSCreateInstanceOf(void** handle, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                             const _QVS_OPTION_INFO* option, const _QVS_CALLBACK_FUNC* callbacks, uint32_t dataMask);
}  // namespace zr::hte

extern "C" {

uint32_t QVS_GetDefaultValue(_QVS_OPTION_INFO* option);
int32_t QVS_GetOutputColorOrderRough(int32_t outputType, signed char* order, const _QVS_CALLBACK_FUNC* callbacks);
uint32_t QVS_CreateInstanceEx(void** handle, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                              const _QVS_OPTION_INFO* option, const _QVS_CALLBACK_FUNC* callbacks,
                              uint32_t dataMask);
uint32_t QVS_StartJob(void* handle);
uint32_t QVS_SetValue(void* handle, int kind, const void* value);
uint32_t QVS_EndJob(void* handle);
uint32_t QVS_DeleteInstance(void* handle);
uint32_t QVS_SetBRSFunc(void* handle, const _QVS_BRS_FUNC* brs);
uint32_t QVS_SetDataShiftFunc(void* handle, const _QVS_DATASHIFT_FUNC* shift);
uint32_t QVS_SetABRFunc(void* handle, const _QVS_ABR_FUNC* abr);
uint32_t QVS_ResetSwitchingPos(void* handle, const int32_t* switchPos);
uint32_t QVS_StartPage(void* handle, const int32_t* switchPos);
uint32_t QVS_Halftone(void* handle, unsigned char** outputBuffer, int32_t* generateFlag, const void** inputBuffer,
                      const unsigned char** intentData, int32_t hSize, int32_t hOffset, int32_t vSize,
                      int32_t vPosition);
uint32_t QVS_ConvertColor(void* handle, unsigned char** inkBuffer, int32_t* startOffset, int32_t* dataSize,
                          const void** inputBuffer, const unsigned char** intentData, int32_t hSize, int32_t hOffset,
                          int32_t vSize, int32_t vPosition);
uint32_t QVS_EndPage(void* handle);
int32_t QVS_GetOutputColorOrder(void* handle, signed char* order);
uint32_t QVS_GetOutputBufferSize(void* handle, int32_t* sizes);
uint32_t QVS_GetInkBufferSize(void* handle, int32_t* size);
uint32_t QVS_GetDotCount(void* handle, unsigned int* counts, int32_t a, int32_t b);
uint32_t QVS_GetDotCount64(void* handle, unsigned long long* counts, int32_t a);
uint32_t QVS_GetSlut(void* handle, unsigned char** slut, int32_t* size);
uint32_t QVS_GetDoubleGamma(void* handle, int32_t* dgLut0, int32_t* dgLut255, int32_t* dgSml0, int32_t* dgSml255);
uint32_t QVS_GetErrorInfo(const char** text);
uint32_t QVS_GetColorConvertData(void* handle, unsigned char* out, const void* in);

}  // extern "C"
