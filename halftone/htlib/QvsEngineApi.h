// The two engine builds' flat C interfaces, as tables of functions. An
// adapter calls its engine only through its table, so an engine build plugs
// in by providing a filled table (LinkedQvs8Engine / LinkedQvsCprEngine), and
// suites drive the adapters over scripted tables. A missing entry answers
// 9999 (no implementation for this engine).
#pragma once
#include <cstdint>

#include "halftone/htlib/QvsRecords.h"

// Puts a table of function pointers between an adapter and its engine build, so that changing the
// table changes the engine without touching the adapter's code. The adapter creates an instance
// through the table and hands the resulting handle to the later calls. A handle is an untyped
// pointer in both tables, so the compiler can't catch one build's handle being passed to the other
// build's functions. The two tables look alike but differ in constness, signedness and arguments,
// so their entries are not interchangeable.
struct Qvs8EngineApi {
  // Takes no handle, so option defaults can be fetched before an instance exists.
  int32_t (*GetDefaultValue)(_QVS_OPTION_INFO* option);
  int32_t (*GetOutputColorOrderRough)(int32_t output_type, int8_t* codes, _QVS_CALLBACK_FUNC* callbacks);
  int32_t (*CreateInstanceEx)(void** handle, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                              const _QVS_OPTION_INFO* option, _QVS_CALLBACK_FUNC* callbacks, uint32_t mode);
  // Has the same type as StartJob, EndJob and EndPage, so a table filled by position with two of
  // these swapped still compiles; keep initialisers in declaration order.
  int32_t (*DeleteInstance)(void* handle);
  int32_t (*StartJob)(void* handle);
  int32_t (*EndJob)(void* handle);
  int32_t (*SetBRSFunc)(void* handle, const _QVS_BRS_FUNC* func);
  int32_t (*SetDataShiftFunc)(void* handle, const _QVS_DATASHIFT_FUNC* func);
  int32_t (*SetABRFunc)(void* handle, const _QVS_ABR_FUNC* func);
  int32_t (*ResetSwitchingPos)(void* handle, const int32_t* pos);
  int32_t (*StartPage)(void* handle, const int32_t* switch_pos);
  // No argument carries the capacity of the output buffers, so the caller must have sized them
  // beforehand.
  int32_t (*Halftone)(void* handle, uint8_t** output, int32_t* generate, const void** input, const uint8_t** intent,
                      int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position, void* spare);
  int32_t (*ConvertColor)(void* handle, uint8_t** ink, int32_t* start, int32_t* size, const void** input,
                          const uint8_t** intent, int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                          void* spare);
  int32_t (*EndPage)(void* handle);
  int32_t (*GetOutputColorOrder)(void* handle, int8_t* codes);
  int32_t (*GetOutputBufferSize)(void* handle, int32_t* size);
  int32_t (*GetInkBufferSize)(void* handle, int32_t* size);
  // A 32-bit count can't exceed 4,294,967,295; larger totals need the 64-bit entry below.
  int32_t (*GetDotCount)(void* handle, uint32_t* count, int32_t unit);
  int32_t (*GetDotCount64)(void* handle, uint64_t* count, int32_t unit);
  int32_t (*GetDoubleGamma)(void* handle, int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255);
  int32_t (*SetValue)(void* handle, int32_t kind, void* value);
  int32_t (*GetErrorInfo)(void* handle, const char** text);
  int32_t (*GetSlut)(void* handle, uint8_t** slut, int32_t* size);
  int32_t (*GetColorConvertData)(void* handle, uint8_t* out, const void* in, const _QVS_IMAGE_INFO* image);
};

struct QvsCprEngineApi {
  int32_t (*GetDefaultValue)(_QVS_CPR_OPTION_INFO* option);
  int32_t (*GetOutputColorOrderRough)(int32_t output_type, int8_t* codes, _QVS_CALLBACK_FUNC* callbacks);
  int32_t (*CreateInstance)(void** handle, const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
                            const _QVS_CPR_OPTION_INFO* option, _QVS_CALLBACK_FUNC* callbacks, uint32_t kind,
                            uint32_t areas);
  // Returns nothing, unlike the 16-colour entry, so an adapter that reports a status for deletion
  // has to supply it itself.
  void (*DeleteInstance)(void* handle);
  int32_t (*SetValue)(void* handle, int32_t kind, int32_t area, void* value);
  int32_t (*GetDefaultJobSetting)(_QVS_CPR_JOB_SETTING* job);
  // The record is passed as non-const, as in the two setters below, so hand over a modifiable one.
  int32_t (*StartJob)(void* handle, _QVS_CPR_JOB_SETTING* job);
  int32_t (*SetBRSFunc)(void* handle, _QVS_CPR_BRS_FUNC* func);
  int32_t (*SetDataShiftFunc)(void* handle, _QVS_CPR_DATASHIFT_FUNC* func);
  int32_t (*StartPage)(void* handle);
  int32_t (*Halftone)(void* handle, uint8_t** output, int32_t* generate, const void** input, const uint8_t** intent,
                      int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position);
  int32_t (*ConvertColor)(void* handle, uint8_t** ink, int32_t* start, int32_t* size, const void** input,
                          const uint8_t** intent, int32_t h_size, int32_t h_offset, int32_t v_size,
                          int32_t v_position);
  int32_t (*EndPage)(void* handle);
  int32_t (*EndJob)(void* handle);
  int32_t (*GetOutputColorOrder)(void* handle, int8_t* codes);
  int32_t (*GetOutputBufferSize)(void* handle, int32_t* size);
  int32_t (*GetInkBufferSize)(void* handle, int32_t* size);
  int32_t (*GetDotCount64)(void* handle, uint64_t* count);
  // Answers for one area and one colour per call and through unsigned pointers, where the
  // 16-colour entry takes neither selector and uses signed ones; int32_t buffers can't be passed
  // here without a conversion.
  int32_t (*GetDoubleGamma)(void* handle, int32_t area, int8_t colour, uint32_t* lut0, uint32_t* lut255,
                            uint32_t* sml0, uint32_t* sml255, uint32_t* cur0, uint32_t* cur255);
  // The SLUT summary record belongs to the engine; the adapter keeps its bytes.
  int32_t (*GetSlutGeneralValue)(void* handle, void* summary);
  int32_t (*GetSlut)(void* handle, uint8_t** slut, uint32_t* size);
  int32_t (*GetColorConvertData)(void* handle, uint8_t* out, const void* in, int32_t area,
                                 _QVS_CPR_IMAGE_INFO* image);
};

// The engine builds linked into this library; null while a build is not
// part of it.
const Qvs8EngineApi* LinkedQvs8Engine();
// A null table and a null entry are separate cases: test this pointer before reading an entry, and
// the entry before calling it.
const QvsCprEngineApi* LinkedQvsCprEngine();
