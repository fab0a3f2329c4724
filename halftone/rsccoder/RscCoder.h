// Resource coder: LZ77 with an adaptive canonical Huffman code, and the
// compressed resource container that wraps LUT resources and other blocks.
//
// Stream:    4-byte little-endian raw size, then the bit stream.
// Container: 8-byte signature (last byte B9 plain, BA planar colour table),
//            4-byte stream length, then the stream.
//
// Every call works on its own state: the encoder allocates its working set per
// call, and the decoder uses the caller's DecompCommonInfo, so any number of
// threads may encode and decode at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr::rsc {

inline constexpr int kSymbols = 392;        // 256 literals, 256 unused, 135 match classes
inline constexpr int kMaxCodeLength = 12;
inline constexpr std::uint32_t kWindowSize = 16384;
inline constexpr std::size_t kRawSizeBytes = 4;
// The most one stream bit can yield: a 1-bit match symbol of 257 bytes.
inline constexpr std::uint64_t kMaxBytesPerStreamByte = 257u * 8u;

// Scratch of the code builder (sort index and tree); kept in the caller's
// state so that a rebuild allocates nothing.
struct CodeScratch {
  std::uint32_t sorted[kSymbols];
  std::uint16_t index[kSymbols];
  std::uint32_t child[kSymbols - 1][2];
  std::uint32_t weight[kSymbols - 1];
};

// Decoder context. The coder part is cleared by every decode; the front-end
// part (output buffer) serves DeComp and grows to the largest block seen.
struct DecompCommonInfo {
  std::uint16_t table[1u << kMaxCodeLength];  // symbol of every 12-bit pattern
  std::uint8_t length[kSymbols];
  std::uint32_t count[kSymbols];
  std::uint32_t counter;
  CodeScratch scratch;
  // front end
  std::uint8_t* outBuffer;
  std::uint32_t outCapacity;
  std::uint32_t rawSize;
  std::uint8_t compressed;
};

// ---- encoder ---------------------------------------------------------------

// Encodes src into dst (raw size first). Returns the number of bytes written,
// never more than dstCapacity; bytes beyond the capacity are dropped, so a
// result equal to the capacity means the stream may be cut. With a null src or
// dst it returns srcSize and writes nothing. Returns 0 (nothing written) when
// srcSize does not fit the 32-bit size field or the working set cannot be
// allocated.
std::size_t Compress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst,
                     std::size_t dstCapacity);

// The whole stream of src (never cut).
std::vector<std::uint8_t> CompressToVector(const std::uint8_t* src, std::size_t srcSize);

// ---- decoder ---------------------------------------------------------------

enum class DecodeStatus {
  Ok,
  BadArgument,        // null pointer
  ShortStream,        // fewer than the 4 size bytes
  ImpossibleSize,     // the raw size cannot come out of a stream this long
  InvalidSymbol,      // symbol 256
  OutputFull,         // the output filled before the raw size was produced
  Truncated,          // the stream ends before the raw size was produced
  RebuildFailed,
};

struct DecodeResult {
  DecodeStatus status;
  std::uint32_t produced;  // bytes written to the output
};

// Decodes a bare bit stream (no size field) of `bitsSize` bytes that stands
// for `rawSize` bytes into out[0 .. outCapacity). Bits beyond the input may be
// looked at (as zeros) but a symbol that needs them fails as Truncated, unless
// `zerosPastEnd` takes them as zero bits until the raw size is produced. A raw size above kMaxBytesPerStreamByte * bitsSize is refused before
// anything is written; nothing is ever written at or past outCapacity. Matches
// that reach back before out[0] copy zeros.
DecodeResult DecodeBits(const std::uint8_t* bits, std::size_t bitsSize, std::uint8_t* out,
                        std::size_t outCapacity, std::uint32_t rawSize, DecompCommonInfo& ctx,
                        bool zerosPastEnd = false);

// Reads the raw-size field of a stream; false when fewer than 4 bytes.
bool ReadRawSize(const std::uint8_t* stream, std::size_t streamSize, std::uint32_t& rawSize);

// Whether a stream of streamSize bytes can stand for rawSize bytes.
bool RawSizePlausible(std::uint32_t rawSize, std::size_t streamSize);

// Decodes a whole stream (size field first). Returns the bytes produced (the
// raw size) on success and 0 on any failure; a raw size of 0 returns the
// stream size.
std::uint32_t Decompress(const std::uint8_t* stream, std::uint32_t streamSize, std::uint8_t* dst,
                         std::uint32_t dstCapacity, DecompCommonInfo* ctx);

// ---- container -------------------------------------------------------------

inline constexpr std::uint8_t kSignature[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9};
inline constexpr std::uint8_t kPlanarLastByte = 0xBA;
inline constexpr std::size_t kContainerHead = 12;  // signature and stream length

enum class ContainerKind { None, Plain, Planar };

// Kind of a block by its first 8 bytes (None for blocks shorter than 8).
ContainerKind DetectContainer(const std::uint8_t* data, std::size_t size);

// Result codes of wrapping and unwrapping.
inline constexpr int kOk = 0;
inline constexpr int kErrMemory = 0x10001;
inline constexpr int kErrBadInput = 0x20000;
inline constexpr int kErrNotUnwrappable = 0x80003;

// Position of the 8-bit colour table of a LUT resource.
struct ClutTable {
  std::size_t offset;       // from the start of the resource
  std::size_t points;       // grid points
  std::uint32_t channels;   // values per point, never 0
};

// Finds the colour table of a LUT resource (current or older layout); false
// when the block is not a LUT resource with a usable table inside its bytes.
bool LocateClutTable(const std::uint8_t* data, std::size_t size, ClutTable& table);

// Rearranges table bytes in place: interleaved (point-major) to planar
// (channel-major) and back. `scratch` is resized to the table size.
void ClutToPlanar(std::uint8_t* table, const ClutTable& t, std::vector<std::uint8_t>& scratch);
void ClutToInterleaved(std::uint8_t* table, const ClutTable& t, std::vector<std::uint8_t>& scratch);

// Wraps a block: a LUT resource gets its colour table made planar and the
// planar signature. `out` receives the container, or the block itself when it
// already is a container or the stream would not be shorter. Codes: kOk,
// kErrBadInput (null, 8 bytes or fewer, above 2 GiB), kErrNotUnwrappable (a
// "ZR" block without a usable colour table), kErrMemory.
int Wrap(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Unwraps a block: a container is decoded (and a planar colour table made
// interleaved again); other data is copied unchanged. Codes: kOk, kErrBadInput
// (null or empty), kErrNotUnwrappable, kErrMemory.
int Unwrap(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Decoder front end over a reusable context. DeComp hands back either the
// input itself (not a container) or the context's buffer holding the block,
// valid until the next DeComp or DeCompDelete; ctx->compressed and
// ctx->rawSize tell which and how long.
inline constexpr int kDeCompBadStream = -200;  // null argument, bad head or stream
inline constexpr int kDeCompNotLut = -300;     // planar signature on a block without a colour table
inline constexpr int kDeCompNoMemory = 257;
inline constexpr int kDeCompBadContext = 260;
int DeCompNew(DecompCommonInfo** ctx);
int DeComp(DecompCommonInfo* ctx, const std::uint8_t* data, std::size_t size,
           const std::uint8_t** result);
int DeCompDelete(DecompCommonInfo* ctx);

}  // namespace zr::rsc
