// The compressed form of a model resource: the plain header's first four
// bytes, byte 4 = 1, the decoded size scrambled into bytes 5 to 8 (byte 5
// bits 16-23, byte 6 bits 0-7, byte 7 bits 24-31, byte 8 bits 8-15), then the
// resource coder's bare bit stream. Decoded, it is the same nine header bytes
// with byte 4 = 0, followed by the decoded bytes, which start AB B0 A0.
#pragma once
#include <cstdint>

#include "microweave/platform/MwGeneration.h"
#include "microweave/platform/ZrfCommon.h"

inline constexpr std::uint32_t kModelHeaderSize = 9;

// Decompressor codes: (current, older).
enum : std::int32_t {
  RDM_ERR_NO_MEMORY = MW_CODE(80301, 520),
  RDM_ERR_NULL_ARGUMENT = MW_CODE(80601, 501),
  RDM_ERR_PACKED_SIZE = MW_CODE(80603, 503),
  RDM_ERR_DESTINATION_SHORT = MW_CODE(80604, 504),
  RDM_ERR_NOT_COMPRESSED = MW_CODE(80605, 505),
  RDM_ERR_DECODED_SIZE = MW_CODE(80606, 506),
  RDM_ERR_SIGNATURE = MW_CODE(80607, 507),
  RDM_ERR_IDENT_CODE = MW_CODE(80609, 509),
  RDM_ERR_QUERY_NULL = MW_CODE(80652, 531),
  RDM_ERR_QUERY_NOT_COMPRESSED = MW_CODE(80653, 532),
  RDM_ERR_INVALID_SYMBOL = MW_CODE(80802, 511),
  RDM_ERR_OUTPUT_OVERFLOW = MW_CODE(80803, 512),
  RDM_ERR_NO_OUTPUT = MW_CODE(80804, 511),
  RDM_ERR_SOURCE_SHORT = MW_CODE(80805, 521),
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
