// Intermediate data of one band: two lines of ink quantities per ink (8 or 16
// bits per value) and, when the job has an intent plane, two intent lines.
// The colour converter writes it, the binarizers read it.
#pragma once
#include <cstdint>

#include "halftone/colorconv/CnvEnginePorts.h"

struct IntIntermediateData;

constexpr std::int32_t kIntMaxInks = 32;

// Null when inkCount is outside 1..32, width below 1 or too large to address,
// hasIntent not 0 or 1, elementSize not 1 or 2, or memory runs out.
// inkOffFlags may be null (no ink switched off); otherwise 32 words.
IntIntermediateData* Int_CreateIntermediateData(std::int32_t inkCount, std::int32_t width, std::int32_t elementSize,
                                                std::int32_t hasIntent, const std::uint32_t* inkOffFlags,
                                                std::uint32_t clearPosition, std::uint32_t imageNormalize,
                                                const CnvMemoryPort* memory);

// The same with the line length given (values per ink line, past the width):
// each engine build has its own rule for it.
IntIntermediateData* Int_CreateIntermediateDataWithLength(std::int32_t inkCount, std::int32_t width,
                                                          std::int32_t length, std::int32_t elementSize,
                                                          std::int32_t hasIntent, const std::uint32_t* inkOffFlags,
                                                          std::uint32_t clearPosition, std::uint32_t imageNormalize,
                                                          const CnvMemoryPort* memory);

int Int_SetVExpansion(IntIntermediateData* interm, std::uint32_t v);
int Int_SetWritingArea(IntIntermediateData* interm, std::int32_t first, std::int32_t end);
int Int_GetWrittenArea(const IntIntermediateData* interm, std::int32_t* first, std::int32_t* count);
// lines: lineCount (1 or 2) groups of inkCount input pointers; an ink line is
// valid when its pointer is not null. With one line every line-1 flag is cleared.
int Int_SetValidInput(IntIntermediateData* interm, const void* const* lines, std::int32_t lineCount);

std::uint8_t* Int_GetInkQuantityBuf8(IntIntermediateData* interm, std::int32_t ink, std::int32_t line);
std::uint16_t* Int_GetInkQuantityBuf16(IntIntermediateData* interm, std::int32_t ink, std::int32_t line);
void* Int_GetInkQuantityBuf(IntIntermediateData* interm, std::int32_t ink, std::int32_t line);
std::uint8_t* Int_GetIntentBuf8(IntIntermediateData* interm, std::int32_t line);
std::uint16_t* Int_GetIntentBuf16(IntIntermediateData* interm, std::int32_t line);
void* Int_GetIntentBuf(IntIntermediateData* interm, std::int32_t line);

std::int32_t Int_Get1Color1LinePixelSize(const IntIntermediateData* interm);
std::uint32_t Int_GetInkElementSize(const IntIntermediateData* interm);
std::int32_t Int_GetInkNum(const IntIntermediateData* interm);
std::uint32_t Int_GetInkDirectInkOffFlag(const IntIntermediateData* interm, std::int32_t ink);
std::uint32_t Int_GetIntermClearPos(const IntIntermediateData* interm);
std::uint32_t Int_GetReductionMethod(const IntIntermediateData* interm);
int Int_SetReductionMethod(IntIntermediateData* interm, std::uint32_t method);
std::uint32_t Int_GetImageNormalizeFlag(const IntIntermediateData* interm);
