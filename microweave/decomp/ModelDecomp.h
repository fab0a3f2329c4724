// The compressed form of a model resource: the plain header's first four
// bytes, byte 4 = 1, the decoded size scrambled into bytes 5 to 8 (byte 5
// bits 16-23, byte 6 bits 0-7, byte 7 bits 24-31, byte 8 bits 8-15), then the
// resource coder's bare bit stream. Decoded, it is the same nine header bytes
// with byte 4 = 0, followed by the decoded bytes, which start AB B0 A0.
#pragma once
#include <cstdint>

#include "microweave/platform/ZrfCommon.h"

inline constexpr std::uint32_t kModelHeaderSize = 9;

enum : std::int32_t {
  RDM_ERR_NO_MEMORY = 80301,
  RDM_ERR_NULL_ARGUMENT = 80601,
  RDM_ERR_PACKED_SIZE = 80603,
  RDM_ERR_DESTINATION_SHORT = 80604,
  RDM_ERR_NOT_COMPRESSED = 80605,
  RDM_ERR_DECODED_SIZE = 80606,
  RDM_ERR_SIGNATURE = 80607,
  RDM_ERR_IDENT_CODE = 80609,
  RDM_ERR_QUERY_NULL = 80652,
  RDM_ERR_QUERY_NOT_COMPRESSED = 80653,
  RDM_ERR_INVALID_SYMBOL = 80802,
  RDM_ERR_OUTPUT_OVERFLOW = 80803,
  RDM_ERR_NO_OUTPUT = 80804,
  RDM_ERR_SOURCE_SHORT = 80805,
};

// The decoded size stored in a compressed header (bytes 5 to 8).
std::uint32_t RDM_PackedSize(const std::uint8_t* header);
void RDM_StorePackedSize(std::uint8_t* header, std::uint32_t packedSize);

// Decoded size of a compressed resource (packed_size + 9). 80652 null
// arguments, 80805 fewer than 10 bytes, 80653 byte 4 not 1; a size that does
// not fit 32 bits is 80805 as well.
std::int32_t IRAC_GetResourceDataSize(const std::uint8_t* src, std::uint32_t srcSize, std::uint32_t* outSize);

// Decodes into dst[0 .. dstSize). The identification code must be null. 0 or
// a code of the enum above; nothing is ever written at or past dstSize.
std::int32_t IRAC_DecompressResource(const std::uint8_t* src, std::uint32_t srcSize, std::uint8_t* dst,
                                     std::uint32_t dstSize, const void* identCode, const ZRF_COMMON* table);
