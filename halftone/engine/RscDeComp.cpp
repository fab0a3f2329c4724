#include "halftone/engine/RscDeComp.h"

#include <limits>
#include <new>
#include <vector>

#include "halftone/engine/LeBytes.h"
#include "halftone/rsccoder/RscCoder.h"

namespace zr::hte {

struct RscDeCompWork {
  rsc::DecompCommonInfo coder;
};

namespace {

// The container head: signature, stream length, and the stream's size word.
constexpr uint32_t kHead = static_cast<uint32_t>(rsc::kContainerHead + rsc::kRawSizeBytes);

int32_t Expand(RscDeCompWork* work, const uint8_t* data, uint32_t size, rsc::ContainerKind kind, uint8_t** out,
               uint32_t* outSize, MgrMemMgr* mem) {
  if (size < kHead) return kDeCompBadStream;
  const uint32_t streamLen = CPR_LeToUint32(data + 8);
  const uint32_t raw = CPR_LeToUint32(data + rsc::kContainerHead);
  // The stream must lie inside the resource, and its stated size must be
  // something a stream that long can produce: a few damaged bytes never make
  // the engine allocate gigabytes.
  if (streamLen < rsc::kRawSizeBytes || streamLen > size - rsc::kContainerHead) return kDeCompBadStream;
  if (raw == 0 || !rsc::RawSizePlausible(raw, streamLen)) return kDeCompBadStream;
  if (raw > std::numeric_limits<uint32_t>::max() - kRscZeroTail) return kDeCompBadStream;
  auto* buf = static_cast<uint8_t*>(Mgr_AllocMem(mem, raw + kRscZeroTail));
  if (buf == nullptr) return static_cast<int32_t>(kDeCompNoMemory);
  auto fail = [&](int32_t code) {
    Mgr_FreeMem(mem, buf);
    return code;
  };
  if (Rsc_Decompress(data + rsc::kContainerHead, streamLen, buf, raw, work) != raw) return fail(kDeCompBadStream);
  if (kind == rsc::ContainerKind::Planar) {
    // Only a LUT resource is stored planar; its table must lie wholly inside
    // the decoded bytes and have at least one channel.
    rsc::ClutTable table{};
    if (!rsc::LocateClutTable(buf, raw, table)) return fail(kDeCompNotLut);
    try {
      std::vector<uint8_t> scratch;
      rsc::ClutToInterleaved(buf + table.offset, table, scratch);
    } catch (const std::bad_alloc&) {
      return fail(static_cast<int32_t>(kDeCompNoMemory));
    }
  }
  *out = buf;
  *outSize = raw;
  return 0;
}

uint32_t SeamCreate(void** work, MgrMemMgr* mem) {
  if (work == nullptr) return kDeCompNoArgument;
  RscDeCompWork* w = nullptr;
  const uint32_t rc = Rsc_DeCompNew(&w, mem);
  *work = w;
  return rc;
}

int32_t SeamExpand(void* work, const uint8_t* data, uint32_t size, const uint8_t** out, uint32_t* outSize,
                   MgrMemMgr* mem) {
  return Rsc_DeComp(static_cast<RscDeCompWork*>(work), data, size, out, outSize, mem);
}

uint32_t SeamDestroy(void* work, MgrMemMgr* mem) { return Rsc_DeCompDelete(static_cast<RscDeCompWork*>(work), mem); }

const RscDecoder kDeCompDecoder{SeamCreate, SeamExpand, SeamDestroy};

}  // namespace

uint32_t Rsc_DeCompNew(RscDeCompWork** work, MgrMemMgr* mem) {
  if (work == nullptr || mem == nullptr) return kDeCompNoArgument;
  *work = static_cast<RscDeCompWork*>(Mgr_AllocMem(mem, sizeof(RscDeCompWork)));
  return *work == nullptr ? kDeCompNoMemory : 0;
}

uint32_t Rsc_DeCompDelete(RscDeCompWork* work, MgrMemMgr* mem) {
  if (work == nullptr || mem == nullptr) return kDeCompNoArgument;
  return Mgr_FreeMem(mem, work);
}

uint32_t Rsc_Decompress(const uint8_t* stream, uint32_t length, uint8_t* out, uint32_t capacity,
                        RscDeCompWork* work) {
  uint32_t raw = 0;
  if (out == nullptr || work == nullptr || !rsc::ReadRawSize(stream, length, raw)) return 0;
  // Nothing to decode: the stream is answered with its own length (a
  // container that states a size of 0 is still refused by Rsc_DeComp).
  if (raw == 0) return length;
  const rsc::DecodeResult r =
      rsc::DecodeBits(stream + rsc::kRawSizeBytes, length - rsc::kRawSizeBytes, out, capacity, raw, work->coder);
  return r.status == rsc::DecodeStatus::Ok ? r.produced : 0;
}

int32_t Rsc_DeComp(RscDeCompWork* work, const uint8_t* data, uint32_t size, const uint8_t** result,
                   uint32_t* resultSize, MgrMemMgr* mem) {
  if (work == nullptr || data == nullptr || result == nullptr || resultSize == nullptr || mem == nullptr) {
    return kDeCompBadStream;
  }
  const rsc::ContainerKind kind = rsc::DetectContainer(data, size);
  if (kind == rsc::ContainerKind::None) {
    *result = data;
    *resultSize = size;
    return 0;
  }
  uint8_t* out = nullptr;
  uint32_t outSize = 0;
  const int32_t rc = Expand(work, data, size, kind, &out, &outSize, mem);
  if (rc != 0) return rc;
  *result = out;
  *resultSize = outSize;
  return 0;
}

const RscDecoder* Rsc_DeCompDecoder() { return &kDeCompDecoder; }

}  // namespace zr::hte
