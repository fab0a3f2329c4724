// Shared vocabulary of the tagged data-file container: result codes, type
// codes, the on-disk value records, tag-path rules and the internal exception.
//
// A container file is a 12-byte header, 16 reserved bytes and a tree of
// directories. A directory is an entry count followed by 16-byte entries
// (tag, type, count, value field) and then the out-of-line data of those
// entries. Entries of type TDFF_TYPE_OFFSET hold a whole sub-directory.
//
// Tag paths: callers name an entry by an array of signed 32-bit tags ended by
// TDFF_PATH_END (-1), for example {0x100, 5, -1} names entry 5 inside the
// sub-directory of entry 0x100 of the root. Operations that act on a whole
// directory take the path of its OFFSET entry, or {-1} alone for the
// directory the search starts in. -1 is therefore never an entry tag.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tdff/support/TdffGeneration.h"

ZR_TDFF_BEGIN

// Result codes of every container operation; 0 is success.
enum TDFF_ERR_CODE : unsigned int {
  TDFF_ERR_NONE = 0,
  TDFF_ERR_FILE = 0x1000,          // positioning a file stream failed
  TDFF_ERR_FILE_OPEN = 0x1100,     // file not opened / not open / no stream for a document
  TDFF_ERR_FILE_READ = 0x1200,     // a file read came up short, bad magic, damaged structure
  TDFF_ERR_FILE_WRITE = 0x1300,    // a file write came up short
  TDFF_ERR_ALLOC_MEM = 0x2000,     // memory or an object could not be had; unknown type code in a loaded tree
  TDFF_ERR_MEMORY_ACCESS = 0x2001, // a memory stream access would pass the end of its buffer
  TDFF_ERR_PARAM = 0x3000,         // null pointer, bad type code or count, path through a non-OFFSET entry
  TDFF_ERR_INSUFFICENT_BUFFER = 0x3100,  // caller's buffer too small (needed size reported first)
  TDFF_ERR_NOTSUPPORT = 0x3200,    // tag not found, index past the end, operation not offered
  TDFF_ERR_UNKNOWN = 0xFFFF,       // bad position, missing sub-directory, any non-container failure
};

// Type codes of directory entries and their element sizes.
enum TDFF_TYPE : unsigned int {
  TDFF_TYPE_UINT8 = 1,         // 1 byte
  TDFF_TYPE_SINT8 = 2,         // 1 byte
  TDFF_TYPE_UINT16 = 3,        // 2 bytes, byte-order converted
  TDFF_TYPE_SINT16 = 4,        // 2 bytes, byte-order converted
  TDFF_TYPE_UINT32 = 5,        // 4 bytes, byte-order converted
  TDFF_TYPE_SINT32 = 6,        // 4 bytes, byte-order converted
  TDFF_TYPE_URATIONAL32 = 25,  // 8 bytes: two unsigned 32-bit words
  TDFF_TYPE_SRATIONAL32 = 26,  // 8 bytes: two signed 32-bit words
  TDFF_TYPE_STR = 51,          // 1 byte; count includes the terminator; stored inverted
  TDFF_TYPE_DATE = 61,         // 12 bytes: one VALUEDATE; only count 1 is valid
  TDFF_TYPE_OFFSET = 71,       // sub-directory; count is its byte size
  TDFF_TYPE_UNDEFINE = 99,     // raw byte
};

// Byte-order marks. The mark is stored raw (low byte first) at offset 4 of
// the header; 0x1111 makes every multi-byte value big-endian, any other
// value little-endian.
constexpr unsigned short TDFF_ENDIAN_LITTLE = 0x0000;
constexpr unsigned short TDFF_ENDIAN_BIG = 0x1111;

constexpr int TDFF_PATH_END = -1;

// Position of the root directory in every image the writer produces, and the
// size of the header the document reads (magic, mark, version, root offset).
constexpr unsigned int TDFF_ROOT_OFFSET = 28;
constexpr unsigned int TDFF_HEADER_SIZE = 12;

// Loading refuses trees nested deeper than this; paths of real files are a
// handful of levels deep.
constexpr int TDFF_MAX_DEPTH = 64;

// A date record: six unsigned 16-bit fields whose meaning belongs to the kind
// of file that uses them.
struct VALUEDATE {
  unsigned short field[6];
};

// The 4-byte value field of a directory entry: the value itself or an offset
// from the directory's base.
typedef unsigned int VALUEOFFSET;

// Element size of every type code 0..99; codes without a size have 0.
extern const unsigned int g_ulTypeSizeTable[100];

// Element size of a type code; 0 for codes that have none (including > 99).
inline unsigned int TdffTypeSize(unsigned int type) {
  return type <= 99 ? g_ulTypeSizeTable[type] : 0u;
}

// Byte size of count elements of a type, computed without 32-bit wrap.
inline std::uint64_t TdffValueBytes(unsigned int type, unsigned int count) {
  return static_cast<std::uint64_t>(TdffTypeSize(type)) * count;
}

// Internal carrier of a result code. Never leaves the container's interface:
// every operation callers can reach catches it and returns its code.
class TdffException : public std::domain_error {
 public:
  explicit TdffException(unsigned int code);
  TdffException(unsigned int code, const char* text);
  unsigned int Code() const noexcept { return code_; }
  static const char* Name(unsigned int code);

 private:
  unsigned int code_;
};

// Runs f (which returns a result code) and turns every exception into a code:
// a TdffException gives its own, an allocation failure TDFF_ERR_ALLOC_MEM
// (or the code given) and anything else TDFF_ERR_UNKNOWN.
template <class F>
int TdffGuard(F&& f, int bad_alloc_code = TDFF_ERR_ALLOC_MEM) noexcept {
  try {
    return f();
  } catch (const TdffException& e) {
    return static_cast<int>(e.Code());
  } catch (const std::bad_alloc&) {
    return bad_alloc_code;
  } catch (...) {
    return TDFF_ERR_UNKNOWN;
  }
}

ZR_TDFF_END
