#include "microweave/decomp/ModelDecomp.h"

#include <cstring>

#include "halftone/rsccoder/RscCoder.h"

namespace {

constexpr std::uint8_t kSignature[3] = {0xAB, 0xB0, 0xA0};

}  // namespace

std::uint32_t RDM_PackedSize(const std::uint8_t* h) {
  return std::uint32_t{h[5]} << 16 | std::uint32_t{h[6]} | std::uint32_t{h[7]} << 24 | std::uint32_t{h[8]} << 8;
}

void RDM_StorePackedSize(std::uint8_t* h, std::uint32_t n) {
  h[5] = static_cast<std::uint8_t>(n >> 16);
  h[6] = static_cast<std::uint8_t>(n);
  h[7] = static_cast<std::uint8_t>(n >> 24);
  h[8] = static_cast<std::uint8_t>(n >> 8);
}

std::int32_t IRAC_GetResourceDataSize(const std::uint8_t* src, std::uint32_t srcSize, std::uint32_t* outSize) {
  if (src == nullptr || outSize == nullptr) return RDM_ERR_QUERY_NULL;
  if (srcSize < kModelHeaderSize + 1) return RDM_ERR_SOURCE_SHORT;
  if (src[4] != 1) return RDM_ERR_QUERY_NOT_COMPRESSED;
  const std::uint64_t total = std::uint64_t{RDM_PackedSize(src)} + kModelHeaderSize;
  if (total > 0xFFFFFFFFu) return RDM_ERR_SOURCE_SHORT;
  *outSize = static_cast<std::uint32_t>(total);
  return 0;
}

std::int32_t IRAC_DecompressResource(const std::uint8_t* src, std::uint32_t srcSize, std::uint8_t* dst,
                                     std::uint32_t dstSize, const void* identCode, const ZRF_COMMON* table) {
  if (identCode != nullptr) return RDM_ERR_IDENT_CODE;
  if (src == nullptr || dst == nullptr || table == nullptr) return RDM_ERR_NULL_ARGUMENT;
  if (srcSize < kModelHeaderSize + 1) return RDM_ERR_SOURCE_SHORT;
  const std::uint32_t packed = RDM_PackedSize(src);
  if (packed < 3) return RDM_ERR_PACKED_SIZE;
  // In 64 bits: a size near 4 GiB must not wrap to a small one.
  if (std::uint64_t{packed} + kModelHeaderSize > dstSize) return RDM_ERR_DESTINATION_SHORT;
  if (src[4] != 1) return RDM_ERR_NOT_COMPRESSED;
  if (table->Malloc == nullptr || table->Free == nullptr) return RDM_ERR_NULL_ARGUMENT;

  std::memcpy(dst, src, kModelHeaderSize);
  auto* work = static_cast<zr::rsc::DecompCommonInfo*>(table->Malloc(sizeof(zr::rsc::DecompCommonInfo)));
  if (work == nullptr) return RDM_ERR_NO_MEMORY;
  std::memset(work, 0, sizeof *work);
  // The resource coder's bare-stream decoder: one code builder with the
  // encoder, so both sides rebuild the same code. Output is capped at the
  // decoded size. The current generation reads bits past the end of the
  // stream as zeros until the decoded size is out (a stream may stop before
  // its last code's final zero bits); the older one refuses such a stream.
  const zr::rsc::DecodeResult r = zr::rsc::DecodeBits(src + kModelHeaderSize, srcSize - kModelHeaderSize,
                                                     dst + kModelHeaderSize, packed, packed, *work, !kMwQ3);
  table->Free(work);

  using zr::rsc::DecodeStatus;
  switch (r.status) {
    case DecodeStatus::Ok:
      break;
    case DecodeStatus::InvalidSymbol:
    case DecodeStatus::RebuildFailed:
    case DecodeStatus::BadArgument:
      return RDM_ERR_INVALID_SYMBOL;
    case DecodeStatus::OutputFull:
      return RDM_ERR_OUTPUT_OVERFLOW;
    case DecodeStatus::ShortStream:
    case DecodeStatus::ImpossibleSize:
      return RDM_ERR_DECODED_SIZE;
    case DecodeStatus::Truncated:
      // The older generation refuses a stream that ends early.
      return r.produced == 0 ? RDM_ERR_NO_OUTPUT : RDM_ERR_DECODED_SIZE;
  }
  if (r.produced != packed) return RDM_ERR_DECODED_SIZE;
  if (std::memcmp(dst + kModelHeaderSize, kSignature, sizeof kSignature) != 0) return RDM_ERR_SIGNATURE;
  dst[4] = 0;
  return 0;
}
