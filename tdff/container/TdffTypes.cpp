/*
 * Supplies the element sizes of the type codes and the exception that carries a result code.
 * SizeOf is the single source of the sizes; SizeTable runs it for codes 0 to 99 at compile time,
 * and the exported array copies the result, so it is ready before any constructor runs.
 */
#include "tdff/container/TdffTypes.h"

ZR_TDFF_BEGIN

namespace {
// Sizes are per counted element, so types whose count is already in bytes have size 1: a string
// "abc" has count 4 and takes 4 bytes. A result of 0 marks a code without a size.
constexpr unsigned int SizeOf(unsigned int type) {
  switch (type) {
    case TDFF_TYPE_UINT8:
    case TDFF_TYPE_SINT8:
    case TDFF_TYPE_STR:
    case TDFF_TYPE_OFFSET:
    case TDFF_TYPE_UNDEFINE:
      return 1;
    case TDFF_TYPE_UINT16:
    case TDFF_TYPE_SINT16:
      return 2;
    case TDFF_TYPE_UINT32:
    case TDFF_TYPE_SINT32:
      return 4;
    case TDFF_TYPE_URATIONAL32:
    case TDFF_TYPE_SRATIONAL32:
      return 8;
    case TDFF_TYPE_DATE:
      return 12;
    default:
      return 0;
  }
}

struct SizeTable {
  unsigned int v[100];
  constexpr SizeTable() : v() {
    for (unsigned int t = 0; t < 100; ++t) v[t] = SizeOf(t);
  }
};
constexpr SizeTable kSizes{};
// The 12 returned for TDFF_TYPE_DATE must match the record in memory.
static_assert(sizeof(VALUEDATE) == 12, "a date record is twelve bytes");
}  // namespace

// Constant in both generations: filling it when a document is made would let
// a reader on another thread meet a cleared size while a second document is
// being constructed.
const unsigned int g_ulTypeSizeTable[100] = {
#define R10(b) kSizes.v[b], kSizes.v[b + 1], kSizes.v[b + 2], kSizes.v[b + 3], kSizes.v[b + 4], \
               kSizes.v[b + 5], kSizes.v[b + 6], kSizes.v[b + 7], kSizes.v[b + 8], kSizes.v[b + 9]
    R10(0), R10(10), R10(20), R10(30), R10(40), R10(50), R10(60), R10(70), R10(80), R10(90)
#undef R10
};

TdffException::TdffException(unsigned int code) : std::domain_error(Name(code)), code_(code) {}
// The text changes only what(); Code() still gives the code.
TdffException::TdffException(unsigned int code, const char* text) : std::domain_error(text), code_(code) {}

const char* TdffException::Name(unsigned int code) {
  switch (code) {
    case TDFF_ERR_NONE: return "TDFF_ERR_NONE";
    case TDFF_ERR_FILE: return "TDFF_ERR_FILE";
    case TDFF_ERR_FILE_OPEN: return "TDFF_ERR_FILE_OPEN";
    case TDFF_ERR_FILE_READ: return "TDFF_ERR_FILE_READ";
    case TDFF_ERR_FILE_WRITE: return "TDFF_ERR_FILE_WRITE";
    case TDFF_ERR_ALLOC_MEM: return "TDFF_ERR_ALLOC_MEM";
    case TDFF_ERR_MEMORY_ACCESS: return "TDFF_ERR_MEMORY_ACCESS";
    case TDFF_ERR_PARAM: return "TDFF_ERR_PARAM";
    case TDFF_ERR_INSUFFICENT_BUFFER: return "TDFF_ERR_INSUFFICENT_BUFFER";
    case TDFF_ERR_NOTSUPPORT: return "TDFF_ERR_NOTSUPPORT";
    default: return "TDFF_ERR_UNKNOWN";
  }
}

ZR_TDFF_END
