/*
 * Holds the ink quantities that the colour conversion writes, two lines per ink, and optionally
 * two lines of intent, all in one buffer. Creation checks the sizes and takes both the header and
 * the buffer from the caller's memory port. After that the setters record the state of a band:
 * which lines are valid, whether its two lines are one picture, and which columns are written. The
 * line getters apply that state on every call, so it must be set before pointers are fetched, and
 * a pointer fetched earlier doesn't follow a later change. Setters return 0 on success and 1 on
 * refusal, leaving the data unchanged.
 */
#include "halftone/colorconv/IntermediateData.h"

#include <cstddef>
#include <limits>

#include "halftone/engine/EngineBuild.h"

struct IntIntermediateData {
  std::int32_t inkCount;
  std::int32_t lineLength;  // values per ink line, always past the width
  std::int32_t elementSize;
  std::int32_t hasIntent;
  void* buffer;  // ink k: lines 2k, 2k + 1; then the two intent lines
  std::uint32_t reductionMethod;
  // Half-open range of columns: writeEnd is the first column not written.
  std::int32_t writeFirst;
  std::int32_t writeEnd;
  std::uint32_t vExpansion;
  // By ink and line; 0 makes the ink getters return null for that line.
  std::uint32_t valid[kIntMaxInks][2];
  std::uint32_t inkOff[kIntMaxInks];
  std::uint32_t clearPosition;
  std::uint32_t imageNormalize;
};

namespace {

void* lineAddress(IntIntermediateData* d, std::int32_t lineIndex) {
  const std::size_t offset = static_cast<std::size_t>(lineIndex) * static_cast<std::size_t>(d->lineLength) *
                             static_cast<std::size_t>(d->elementSize);
  return static_cast<std::uint8_t*>(d->buffer) + offset;
}

// The caller's element size must match the stored one, so 16-bit data is never handed out as bytes
// or the reverse.
void* inkLine(IntIntermediateData* d, std::int32_t ink, std::int32_t line, std::int32_t elementSize) {
  if (d == nullptr || ink < 0 || ink >= d->inkCount || line < 0 || line > 1) return nullptr;
  if (d->elementSize != elementSize) return nullptr;
  if (d->vExpansion == 1) line = 0;
  if (d->valid[ink][line] == 0) return nullptr;
  return lineAddress(d, ink * 2 + line);
}

void* intentLine(IntIntermediateData* d, std::int32_t line, std::int32_t elementSize) {
  if (d == nullptr || d->hasIntent == 0 || line < 0 || line > 1) return nullptr;
  if (d->elementSize != elementSize) return nullptr;
  if (d->vExpansion == 1) line = 0;
  return lineAddress(d, d->inkCount * 2 + line);
}

}  // namespace

IntIntermediateData* Int_CreateIntermediateData(std::int32_t inkCount, std::int32_t width, std::int32_t elementSize,
                                                std::int32_t hasIntent, const std::uint32_t* inkOffFlags,
                                                std::uint32_t clearPosition, std::uint32_t imageNormalize,
                                                const CnvMemoryPort* memory) {
  if (memory == nullptr || memory->allocZeroed == nullptr) return nullptr;
  // The flag arrays hold 32 inks; a larger count would run past them.
  if (inkCount < 1 || inkCount > kIntMaxInks || width < 1 || width > std::numeric_limits<std::int32_t>::max() - 16)
    return nullptr;
  if (hasIntent != 0 && hasIntent != 1) return nullptr;
  if (elementSize != 1 && elementSize != 2) return nullptr;

  // The line length rule belongs to the engine build; this form is the
  // 32-colour build's, which every kernel test and benchmark uses.
  const std::int64_t length = zr::hte::CprBuild::IntermLineLength(width, elementSize);
  // The length is computed in 64 bits and checked before it is narrowed below.
  if (length > std::numeric_limits<std::int32_t>::max() || length <= width) return nullptr;
  return Int_CreateIntermediateDataWithLength(inkCount, width, static_cast<std::int32_t>(length), elementSize, hasIntent,
                                              inkOffFlags, clearPosition, imageNormalize, memory);
}

// Takes the line length from the caller, for builds with another length rule. Returns null for
// arguments out of range or a failed allocation. The length must exceed the width by at least one
// value.
IntIntermediateData* Int_CreateIntermediateDataWithLength(std::int32_t inkCount, std::int32_t width,
                                                          std::int32_t length, std::int32_t elementSize,
                                                          std::int32_t hasIntent, const std::uint32_t* inkOffFlags,
                                                          std::uint32_t clearPosition, std::uint32_t imageNormalize,
                                                          const CnvMemoryPort* memory) {
  if (memory == nullptr || memory->allocZeroed == nullptr) return nullptr;
  if (inkCount < 1 || inkCount > kIntMaxInks || width < 1 || length <= width) return nullptr;
  if (hasIntent != 0 && hasIntent != 1) return nullptr;
  if (elementSize != 1 && elementSize != 2) return nullptr;
  // hasIntent is used as a number here, hence the check for exactly 0 or 1. Four inks with intent
  // make (4 + 1) * 2 = 10 lines; at 1024 two-byte values each, 20480 bytes.
  const std::int64_t lines = static_cast<std::int64_t>(inkCount + hasIntent) * 2;
  const std::int64_t bytes = lines * length * elementSize;
  if (static_cast<std::uint64_t>(bytes) > std::numeric_limits<std::size_t>::max() / 2) return nullptr;

  // The members not assigned below rely on zeroed memory: vExpansion 0 (two separate lines),
  // reductionMethod 0 and an empty writing area.
  auto* d = static_cast<IntIntermediateData*>(memory->allocZeroed(memory->context, sizeof(IntIntermediateData)));
  if (d == nullptr) return nullptr;
  d->buffer = memory->allocZeroed(memory->context, static_cast<std::size_t>(bytes));
  if (d->buffer == nullptr) return nullptr;
  d->inkCount = inkCount;
  d->lineLength = static_cast<std::int32_t>(length);
  d->elementSize = elementSize;
  d->hasIntent = hasIntent;
  // Runs over all slots, so those past inkCount are invalid and have a zero ink-off flag. Both
  // lines of a used ink start valid.
  for (std::int32_t k = 0; k < kIntMaxInks; ++k) {
    const bool used = k < inkCount;
    d->valid[k][0] = d->valid[k][1] = used ? 1 : 0;
    d->inkOff[k] = (used && inkOffFlags != nullptr) ? inkOffFlags[k] : 0;
  }
  d->clearPosition = clearPosition;
  d->imageNormalize = imageNormalize;
  return d;
}

int Int_SetVExpansion(IntIntermediateData* interm, std::uint32_t v) {
  if (interm == nullptr || v > 1) return 1;
  interm->vExpansion = v;
  return 0;
}

// The end may reach lineLength, which lies past the picture width.
int Int_SetWritingArea(IntIntermediateData* interm, std::int32_t first, std::int32_t end) {
  if (interm == nullptr || first < 0 || first > end || end > interm->lineLength) return 1;
  interm->writeFirst = first;
  interm->writeEnd = end;
  return 0;
}

int Int_GetWrittenArea(const IntIntermediateData* interm, std::int32_t* first, std::int32_t* count) {
  if (interm == nullptr || first == nullptr || count == nullptr) return 1;
  *first = interm->writeFirst;
  *count = interm->writeEnd - interm->writeFirst;
  return 0;
}

int Int_SetValidInput(IntIntermediateData* interm, const void* const* lines, std::int32_t lineCount) {
  if (interm == nullptr || lines == nullptr || lineCount < 1 || lineCount > 2) return 1;
  for (std::int32_t line = 0; line < lineCount; ++line)
    for (std::int32_t k = 0; k < interm->inkCount; ++k)
      interm->valid[k][line] = lines[line * interm->inkCount + k] != nullptr ? 1 : 0;
  if (lineCount == 1)
    for (std::int32_t k = 0; k < interm->inkCount; ++k) interm->valid[k][1] = 0;
  return 0;
}

std::uint8_t* Int_GetInkQuantityBuf8(IntIntermediateData* interm, std::int32_t ink, std::int32_t line) {
  return static_cast<std::uint8_t*>(inkLine(interm, ink, line, 1));
}

std::uint16_t* Int_GetInkQuantityBuf16(IntIntermediateData* interm, std::int32_t ink, std::int32_t line) {
  return static_cast<std::uint16_t*>(inkLine(interm, ink, line, 2));
}

// The null test is needed here because elementSize is read before inkLine can check the pointer.
void* Int_GetInkQuantityBuf(IntIntermediateData* interm, std::int32_t ink, std::int32_t line) {
  if (interm == nullptr) return nullptr;
  return inkLine(interm, ink, line, interm->elementSize);
}

std::uint8_t* Int_GetIntentBuf8(IntIntermediateData* interm, std::int32_t line) {
  return static_cast<std::uint8_t*>(intentLine(interm, line, 1));
}

std::uint16_t* Int_GetIntentBuf16(IntIntermediateData* interm, std::int32_t line) {
  return static_cast<std::uint16_t*>(intentLine(interm, line, 2));
}

void* Int_GetIntentBuf(IntIntermediateData* interm, std::int32_t line) {
  if (interm == nullptr) return nullptr;
  return intentLine(interm, line, interm->elementSize);
}

std::int32_t Int_Get1Color1LinePixelSize(const IntIntermediateData* interm) {
  return interm == nullptr ? 0 : interm->lineLength;
}

// Null gives 0xFFFFFFFF, not 0 as in the neighbouring getters.
std::uint32_t Int_GetInkElementSize(const IntIntermediateData* interm) {
  return interm == nullptr ? 0xFFFFFFFFu : static_cast<std::uint32_t>(interm->elementSize);
}

std::int32_t Int_GetInkNum(const IntIntermediateData* interm) { return interm == nullptr ? 0 : interm->inkCount; }

// Bounded by the array size, not by inkCount: the flags of unused inks are 0.
std::uint32_t Int_GetInkDirectInkOffFlag(const IntIntermediateData* interm, std::int32_t ink) {
  if (interm == nullptr || ink < 0 || ink >= kIntMaxInks) return 0;
  return interm->inkOff[ink];
}

std::uint32_t Int_GetIntermClearPos(const IntIntermediateData* interm) {
  return interm == nullptr ? 0 : interm->clearPosition;
}

std::uint32_t Int_GetReductionMethod(const IntIntermediateData* interm) {
  return interm == nullptr ? 0 : interm->reductionMethod;
}

// Asking for method 0 on 16-bit data succeeds but stores 1, so the getter may return something
// other than what was set.
int Int_SetReductionMethod(IntIntermediateData* interm, std::uint32_t method) {
  if (interm == nullptr || method > 1) return 1;
  // 16-bit ink quantities are always reduced through the decoded mean.
  interm->reductionMethod = (method == 0 && interm->elementSize == 2) ? 1 : method;
  return 0;
}

std::uint32_t Int_GetImageNormalizeFlag(const IntIntermediateData* interm) {
  return interm == nullptr ? 0 : interm->imageNormalize;
}
