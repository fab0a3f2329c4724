/*
 * Opens ICC profiles from memory or a file and hands out their header, tag list and tag bytes.
 * Opening checks the signature, reads the header and tag table through one stream, and records for
 * each tag whether it lies inside the data. Tag bytes are read only when asked for, held under a
 * use count and copied to the caller. The tag manager is a function table over the same profile
 * for walking tags, seeking to one and converting byte colours between XYZ and Lab. Reads, header
 * queries and tag seeks share the stream's position, and the tag walk keeps its cursor in the
 * profile.
 */
#include "cmm/profile/IccProfile.h"

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr bool kLittleHost = std::endian::native == std::endian::little;
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }

}  // namespace

// Swapping bytes is its own inverse, so each pair of functions to and from the host order has the
// same body.
uint32_t byteorder_uint_msb2host(uint32_t v) { return kLittleHost ? Swap32(v) : v; }
uint32_t byteorder_uint_host2msb(uint32_t v) { return kLittleHost ? Swap32(v) : v; }
uint16_t byteorder_ushort_msb2host(uint16_t v) { return kLittleHost ? Swap16(v) : v; }
uint16_t byteorder_ushort_host2msb(uint16_t v) { return kLittleHost ? Swap16(v) : v; }
uint32_t byteorder_uint_lsb2host(uint32_t v) { return kLittleHost ? v : Swap32(v); }
uint32_t byteorder_uint_host2lsb(uint32_t v) { return kLittleHost ? v : Swap32(v); }
uint16_t byteorder_ushort_lsb2host(uint16_t v) { return kLittleHost ? v : Swap16(v); }
uint16_t byteorder_ushort_host2lsb(uint16_t v) { return kLittleHost ? v : Swap16(v); }

namespace {

const IccColourSpace kColourSpaces[25] = {
    {"XYZ ", 3, "CIE XYZ"},   {"Lab ", 3, "CIE L*a*b*"}, {"Luv ", 3, "Luv"},         {"YCbr", 3, "YCbCr"},
    {"Yxy ", 3, "Yxy"},       {"RGB ", 3, "RGB"},        {"GRAY", 1, "Gray-scale"},  {"HSV ", 3, "HSV"},
    {"HLS ", 3, "HLS"},       {"CMYK", 4, "CMYK"},       {"CMY ", 3, "CMY"},         {"2CLR", 2, "2-colour"},
    {"3CLR", 3, "3-colour"},  {"4CLR", 4, "4-colour"},   {"5CLR", 5, "5-colour"},    {"6CLR", 6, "6-colour"},
    {"7CLR", 7, "7-colour"},  {"8CLR", 8, "8-colour"},   {"9CLR", 9, "9-colour"},    {"ACLR", 10, "10-colour"},
    {"BCLR", 11, "11-colour"}, {"CCLR", 12, "12-colour"}, {"DCLR", 13, "13-colour"}, {"ECLR", 14, "14-colour"},
    {"FCLR", 15, "15-colour"},
};

}  // namespace

const IccColourSpace* find_colour_space(const char* signature) {
  if (signature == nullptr) return nullptr;
  for (const IccColourSpace& row : kColourSpaces) {
    // Compares exactly four bytes, including padding spaces and letter case, so the signature
    // needs no terminator but must have four readable bytes.
    if (std::memcmp(row.signature, signature, 4) == 0) return &row;
  }
  return nullptr;
}

// ---------------------------------------------------------------- profile

struct IccTagEntry {
  char signature[4];
  uint32_t offset;
  uint32_t size;
};

// Loading state of one tag, parallel to the IccTagEntry with the same index. data is null until
// LoadItem fetches it, and a nonzero fixed keeps the release code from freeing it.
struct IccTaggedItem {
  char signature[4];
  uint32_t size;
  unsigned char* data;
  uint32_t offset;
  uint32_t fixed;
  int32_t use_count;
  bool inside;  // the tag lies inside the profile's data
};

// An open profile, owner of its stream, tag table and loaded tag bytes. profile_size is what the
// header claims and data_size what the source really holds; tag bounds are judged by data_size.
// cursor is the index of the tag last returned by the walk, -1 before the first.
struct PVKPS_Profile {
  PVK_CMMIO source;
  PVKCM_Stream* stream;
  const PVKPS_TagManager* tagManager;
  int32_t cursor;
  uint32_t profile_size;
  char device_class[4];
  uint64_t data_size;  // bytes the source holds
  uint32_t tag_count;
  IccTagEntry* tags;
  IccTaggedItem* items;
};

namespace {

int32_t ReadFully(PVKCM_Stream* s, void* buffer, uint32_t offset, int32_t length) {
  if (length < 1) return 0;
  // The stream's seek takes a signed 32-bit offset, so larger ones are refused before the cast.
  if (offset > 0x7FFFFFFFu || s->seek(s, static_cast<int32_t>(offset), PVKCM_SEEK_START) != 0) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  int32_t got = 0;
  // A read may return fewer bytes than asked, so it is repeated until all have come; 0 or less
  // before that counts as failure.
  while (got < length) {
    const int32_t n = s->read(s, out + got, length - got);
    if (n < 1) return -1;
    got += n;
  }
  return 0;
}

int32_t ReadU32(PVKCM_Stream* s, uint32_t* v, uint32_t offset) {
  if (v == nullptr || ReadFully(s, v, offset, 4) != 0) return -1;
  *v = byteorder_uint_msb2host(*v);
  return 0;
}

// The BCD byte's digits into two 4-bit fields of a word: high digit in bits
// 0-3, low digit in bits 4-7.
uint32_t Digits(uint8_t b) { return static_cast<uint32_t>((b >> 4) & 0xF) | (static_cast<uint32_t>(b & 0xF) << 4); }

int32_t ReadHeader(PVKCM_Stream* s, PVKPS_Header* h) {
  *h = PVKPS_Header{};
  // Every field lies in the first 128 bytes: one read of them, instead of a
  // seek and a read per field on every header query.
  uint8_t b[128];
  if (ReadFully(s, b, 0, sizeof b) != 0) return -1;
  auto u32 = [&b](uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return byteorder_uint_msb2host(v);
  };
  auto u16 = [&b](uint32_t at) {
    uint16_t v;
    std::memcpy(&v, b + at, 2);
    return byteorder_ushort_msb2host(v);
  };
  h->size = u32(0);
  std::memcpy(h->cmm, b + 4, 4);
  const uint8_t* version = b + 8;
  std::memcpy(h->device_class, b + 12, 4);
  std::memcpy(h->colour_space, b + 16, 4);
  std::memcpy(h->connection_space, b + 20, 4);
  // Digits swaps the two halves of the byte, so these are not plain numbers: version byte 0x04
  // gives 0x40, and 0x30 gives 0x03.
  h->major = Digits(version[0]);
  h->minor = Digits(version[1]);
  h->version_reserved[0] = version[2];
  h->version_reserved[1] = version[3];
  for (uint32_t i = 0; i < 6; ++i) h->date[i] = u16(24 + 2 * i);
  std::memcpy(h->signature, b + 36, 4);
  std::memcpy(h->platform, b + 40, 4);
  const uint8_t* flags = b + 44;
  const uint16_t half = u16(46);
  std::memcpy(h->manufacturer, b + 48, 4);
  std::memcpy(h->model, b + 52, 4);
  std::memcpy(h->attributes, b + 56, 8);
  std::memcpy(h->intent, b + 64, 4);
  PVKPS_Fixed* illuminant[3] = {&h->illuminant.x, &h->illuminant.y, &h->illuminant.z};
  // Each coordinate is a 16.16 fixed-point number kept as two halves, whole part first: 1.0 is
  // stored as 0x00010000 and gives 1 and 0.
  for (uint32_t i = 0; i < 3; ++i) *illuminant[i] = PVKPS_Fixed{u16(68 + 4 * i), u16(70 + 4 * i)};
  std::memcpy(h->creator, b + 80, 4);
  std::memcpy(h->id, b + 84, 16);
  std::memcpy(h->reserved, b + 100, 28);
  for (int i = 0; i < 8; ++i) {
    h->flag_bits[i] = (flags[0] >> i) & 1;
    h->flag_bits[8 + i] = (flags[1] >> i) & 1;
  }
  h->flag_half = half;
  // Checked last, so a header with the wrong signature is still filled in although the call fails.
  return std::memcmp(h->signature, "acsp", 4) == 0 ? 0 : -1;
}

// Returns 0 when the size cannot be found, which makes ReadTagTable reject the profile because
// even an empty table needs 132 bytes.
uint64_t SourceSize(const PVK_CMMIO& source) {
  if (source.type == 1) {
    struct stat st;
    return source.data != nullptr && stat(static_cast<const char*>(source.data), &st) == 0 && st.st_size > 0
               ? static_cast<uint64_t>(st.st_size)
               : 0;
  }
  return source.size > 0 ? static_cast<uint64_t>(source.size) : 0;
}

// Also used on a half-opened profile: it relies on the structure and the items having been
// cleared, so that whatever was not reached is null. The items' data must go before the items
// themselves.
void FreeProfile(PVKPS_Profile* p) {
  if (p == nullptr) return;
  if (p->items != nullptr) {
    for (uint32_t i = 0; i < p->tag_count; ++i) {
      if (p->items[i].fixed == 0) PVKCM_Heap_Free(p->items[i].data);
    }
  }
  PVKCM_Heap_Free(p->items);
  PVKCM_Heap_Free(p->tags);
  if (p->stream != nullptr) p->stream->close(p->stream);
  PVKCM_Heap_Free(p);
}

// The tag table: the count at 128, then 12 bytes per entry, all inside the
// data. A tag that reaches past the data stays in the table but is never
// loaded.
int32_t ReadTagTable(PVKPS_Profile* p) {
  uint32_t count = 0;
  if (ReadU32(p->stream, &count, 128) != 0) return -1;
  // Worked out in 64 bits so that a huge count cannot wrap round and pass: 0xFFFFFFFF entries
  // would need 51539607672 bytes. This also bounds the count before it sizes the allocations.
  if (132 + uint64_t{count} * 12 > p->data_size) return -1;
  p->tag_count = count;
  if (count == 0) return 0;
  // A tag table that cannot be made is no usable profile (-2); a directory
  // that cannot be made leaves its tags unreadable (-1).
  p->tags = static_cast<IccTagEntry*>(PVKCM_Heap_Alloc(count, sizeof(IccTagEntry)));
  if (p->tags == nullptr) return -2;
  p->items = static_cast<IccTaggedItem*>(PVKCM_Heap_Alloc(count + 5, sizeof(IccTaggedItem)));
  if (p->items == nullptr) return -1;
  // Cleared before anything can fail: the profile's release walks the items.
  PVKCM_MemClear(p->items, (count + 5) * static_cast<uint32_t>(sizeof(IccTaggedItem)));
  for (uint32_t i = 0; i < count; ++i) {
    IccTagEntry& e = p->tags[i];
    const uint32_t at = 132 + 12 * i;
    if (ReadFully(p->stream, e.signature, at, 4) != 0 || ReadU32(p->stream, &e.offset, at + 4) != 0 ||
        ReadU32(p->stream, &e.size, at + 8) != 0) {
      return -1;
    }
    IccTaggedItem& item = p->items[i];
    std::memcpy(item.signature, e.signature, 4);
    item.size = e.size;
    item.offset = e.offset;
    // With 1000 bytes of data, a tag at offset 900 is inside with size 100 and outside with 101.
    // The limit on size is there because ReadFully takes a signed length.
    item.inside = uint64_t{e.offset} + e.size <= p->data_size && e.size <= 0x7FFFFFFFu;
  }
  return 0;
}

// Loads an item's bytes (once for several users): 0 loaded; -2400 when it
// lies outside the data or cannot be read in full, -2000 when memory runs out.
int32_t LoadItem(PVKPS_Profile* p, IccTaggedItem* item) {
  if (!item->inside || item->size == 0) return PVKPS_ERR_ARGUMENT;
  // Bytes that an earlier user loaded are shared. A new buffer is attached only after a full read,
  // so a failure leaves data null and a later call tries again.
  if (item->data == nullptr && item->fixed == 0) {
    auto* data = static_cast<unsigned char*>(PVKCM_Heap_Alloc(item->size, 1));
    if (data == nullptr) return PVKPS_ERR_MEMORY;
    if (ReadFully(p->stream, data, item->offset, static_cast<int32_t>(item->size)) != 0) {
      PVKCM_Heap_Free(data);
      return PVKPS_ERR_ARGUMENT;
    }
    item->data = data;
  }
  // Each successful load must be matched by one ReleaseItem; failed loads are not counted.
  ++item->use_count;
  return PVKPS_OK;
}

void ReleaseItem(IccTaggedItem* item) {
  // The last user frees the bytes, and the null pointer makes the next LoadItem read them again. A
  // release without a matching load does nothing.
  if (item->use_count > 0 && --item->use_count == 0 && item->fixed == 0) {
    PVKCM_Heap_Free(item->data);
    item->data = nullptr;
  }
}

// ---- tag manager

constexpr double kCubeEdge = 0.008856;
// This is 841/108, and kInverseSlope is 108/841, so the straight parts of LabF and LabFInverse
// undo each other.
constexpr double kLinearSlope = 7.787037037037037;
constexpr double kLinearOffset = 0.1379310344827586;  // 16 / 116
constexpr double kInverseEdge = 0.2068930344229638;   // 6 / 29
constexpr double kInverseSlope = 0.12841854934601665;

double LabF(double t) { return t > kCubeEdge ? std::pow(t, 1.0 / 3.0) : kLinearSlope * t + kLinearOffset; }
double LabFInverse(double f) { return f > kInverseEdge ? f * f * f : (f - kLinearOffset) * kInverseSlope; }

// Lookup tables between a Y byte, where 255 is 1.0, and an L* byte, where 255 is 100. Fractions
// are cut off: yToL[128] comes from 194.28 and is 194, lToY[128] comes from 47.39 and is 47.
struct ByteTables {
  uint8_t yToL[256];
  uint8_t lToY[256];
};

ByteTables MakeByteTables() {
  ByteTables t{};
  for (int i = 0; i < 256; ++i) {
    const double lightness = 116.0 * LabF(i / 255.0) - 16.0;
    t.yToL[i] = static_cast<uint8_t>(255.0 * lightness / 100.0);
    const double y = LabFInverse((100.0 * i / 255.0 + 16.0) / 116.0);
    // Y of L* = 100 is 1.0 (to rounding): the byte is held at 255.
    const double v = 255.0 * y;
    t.lToY[i] = static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
  }
  return t;
}

const ByteTables kByteTables = MakeByteTables();

uint8_t ClampByte(double v) { return v < 0.0 ? 0 : v >= 255.0 ? 255 : static_cast<uint8_t>(v); }

uint32_t cmm_entry_tagman_counttag(PVKPS_Profile* p) { return p != nullptr ? p->tag_count : 0; }

int32_t cmm_entry_tagman_findnexttag(PVKPS_Profile* p, char signature[4], uint32_t* size) {
  if (p == nullptr || signature == nullptr || size == nullptr) return 1;
  // The cursor moves only when there is a next tag, so calls at the end keep returning 1. As the
  // cursor belongs to the profile, two walks over one profile disturb each other.
  if (p->cursor + 1 >= static_cast<int64_t>(p->tag_count)) return 1;
  ++p->cursor;
  const IccTagEntry& e = p->tags[p->cursor];
  std::memcpy(signature, e.signature, 4);
  *size = e.size;
  return 0;
}

int32_t cmm_entry_tagman_findfirsttag(PVKPS_Profile* p, char signature[4], uint32_t* size) {
  if (p == nullptr) return 1;
  p->cursor = -1;
  return cmm_entry_tagman_findnexttag(p, signature, size);
}

// Leaves the stream at the first tag with this signature, for the caller to read from; later reads
// by the profile functions move it away. Only the offset is checked here, not whether the tag's
// whole size fits.
int32_t cmm_entry_tagman_jumptotagelement(PVKPS_Profile* p, const char signature[4]) {
  if (p == nullptr || signature == nullptr) return 1;
  for (uint32_t i = 0; i < p->tag_count; ++i) {
    const IccTagEntry& e = p->tags[i];
    if (std::memcmp(e.signature, signature, 4) != 0) continue;
    if (e.offset > p->profile_size || e.offset > p->data_size || e.offset > 0x7FFFFFFFu) return 1;
    return p->stream->seek(p->stream, static_cast<int32_t>(e.offset), PVKCM_SEEK_START) == 0 ? 0 : 1;
  }
  return 1;
}

void cmm_entry_tagman_XYZtoLAB(const uint8_t xyz[3], uint8_t lab[3]) {
  const double fx = LabF(xyz[0] / 255.0), fy = LabF(xyz[1] / 255.0), fz = LabF(xyz[2] / 255.0);
  lab[0] = kByteTables.yToL[xyz[1]];
  // The two colour axes are centred on 128, so equal X, Y and Z bytes give 128 for both. Strong
  // colours pass the byte's range and are clamped: X = 255 with Y = 0 comes to about 559 and is
  // held at 255.
  lab[1] = ClampByte(500.0 * (fx - fy) + 128.0);
  lab[2] = ClampByte(200.0 * (fy - fz) + 128.0);
}

void cmm_entry_tagman_LABtoXYZ(const uint8_t lab[3], uint8_t xyz[3]) {
  const double fy = (lab[0] * 100.0 / 255.0 + 16.0) / 116.0;
  const double fx = fy + (lab[1] - 128) / 500.0, fz = fy - (lab[2] - 128) / 200.0;
  // A colour beyond the white in X or Z would pass 255: held at the byte's top.
  auto byte = [](double f) {
    const double v = LabFInverse(f);
    // Scaling by 255.99 and rounding down makes 1.0 give 255. Values of f below 16/116 would come
    // out negative and are held at 0.
    return ClampByte(std::floor((v < 0.0 ? 0.0 : v) * 255.99));
  };
  xyz[0] = byte(fx);
  xyz[1] = kByteTables.lToY[lab[0]];
  xyz[2] = byte(fz);
}

constexpr PVKPS_TagManager kTagManager{cmm_entry_tagman_counttag,         cmm_entry_tagman_findfirsttag,
                                       cmm_entry_tagman_findnexttag,      cmm_entry_tagman_jumptotagelement,
                                       cmm_entry_tagman_XYZtoLAB,         cmm_entry_tagman_LABtoXYZ};

}  // namespace

const uint8_t* const y_to_l_table = kByteTables.yToL;
const uint8_t* const l_to_y_table = kByteTables.lToY;

const PVKPS_TagManager* PVKPS_GetTagManager(const PVKPS_Profile* profile) {
  return profile != nullptr ? profile->tagManager : nullptr;
}

// Leaves null in profile on every failure for which the pointer itself is given. For a memory
// source only the description is copied, so the block must stay in place until the profile is
// closed.
int32_t PVKPS_OpenProfile(const PVK_CMMIO* source, PVKPS_Profile** profile) {
  if (profile != nullptr) *profile = nullptr;
  if (source == nullptr || profile == nullptr) return PVKPS_ERR_ARGUMENT;
  PVKCM_Stream* stream = PVKCM_fileio_open(source, 1, 0);
  if (stream == nullptr) return PVKPS_ERR_UNREADABLE;
  char signature[4];
  // Tested before anything is allocated for the profile. Until p holds the stream, each failure
  // has to close it directly; afterwards FreeProfile does so.
  if (ReadFully(stream, signature, 36, 4) != 0 || std::memcmp(signature, "acsp", 4) != 0) {
    stream->close(stream);
    return PVKPS_ERR_NOT_PROFILE;
  }
  auto* p = static_cast<PVKPS_Profile*>(PVKCM_Heap_Alloc(1, sizeof(PVKPS_Profile)));
  if (p == nullptr) {
    stream->close(stream);
    return PVKPS_ERR_MEMORY;
  }
  *p = PVKPS_Profile{};
  p->source = *source;
  p->stream = stream;
  p->cursor = -1;
  p->data_size = SourceSize(*source);
  PVKPS_Header header;
  if (ReadHeader(stream, &header) != 0) {
    FreeProfile(p);
    return PVKPS_ERR_NOT_PROFILE;
  }
  p->profile_size = header.size;
  std::memcpy(p->device_class, header.device_class, 4);
  const int32_t r = ReadTagTable(p);
  if (r != 0) {
    FreeProfile(p);
    return r == -2 ? PVKPS_ERR_NOT_PROFILE : PVKPS_ERR_UNREADABLE;
  }
  p->tagManager = &kTagManager;
  // Named-colour profiles are turned away only after the tag table has been read, so a broken
  // table reports its own error first.
  if (std::memcmp(p->device_class, "nmcl", 4) == 0) {
    FreeProfile(p);
    return PVKPS_ERR_REFUSED;
  }
  *profile = p;
  return PVKPS_OK;
}

int32_t PVKPS_CloseProfile(PVKPS_Profile* profile) {
  if (profile == nullptr) return PVKPS_ERR_ARGUMENT;
  FreeProfile(profile);
  return PVKPS_OK;
}

// Reads the header from the stream again on each call, which moves the stream's position.
int32_t PVKPS_GetProfileHeader(PVKPS_Profile* profile, PVKPS_Header* header) {
  if (profile == nullptr || header == nullptr) return PVKPS_ERR_ARGUMENT;
  return ReadHeader(profile->stream, header) == 0 ? PVKPS_OK : PVKPS_ERR_REFUSED;
}

int32_t PVKPS_GetProfileCountElement(PVKPS_Profile* profile, uint32_t* count) {
  if (profile == nullptr || count == nullptr) return PVKPS_ERR_ARGUMENT;
  *count = profile->tag_count;
  return PVKPS_OK;
}

int32_t PVKPS_GetProfileElementTag(PVKPS_Profile* profile, int32_t index, PVKPS_TagElement* element) {
  if (profile == nullptr || element == nullptr || index < 0 || static_cast<uint32_t>(index) >= profile->tag_count) {
    return PVKPS_ERR_ARGUMENT;
  }
  const IccTagEntry& e = profile->tags[index];
  std::memcpy(element->signature, e.signature, 4);
  // The terminator takes a fifth character in the element's signature. Size and offset are passed
  // on as the table states them, even for a tag that reaches outside the data.
  element->signature[4] = '\0';
  element->size = e.size;
  element->offset = e.offset;
  return PVKPS_OK;
}

int32_t PVKPS_IsProfileElementInside(const PVKPS_Profile* profile, const PVKPS_TagElement* element) {
  if (profile == nullptr || element == nullptr) return 0;
  for (uint32_t i = 0; i < profile->tag_count; ++i) {
    const IccTaggedItem& item = profile->items[i];
    // Applies the same test as LoadItem to the first entry with the signature; the element's own
    // size and offset are not looked at.
    if (std::memcmp(item.signature, element->signature, 4) == 0) return item.inside && item.size != 0 ? 1 : 0;
  }
  return 0;
}

int32_t PVKPS_GetProfileElement(PVKPS_Profile* profile, const PVKPS_TagElement* element, void* buffer) {
  if (profile == nullptr || element == nullptr || buffer == nullptr || element->size < 1) return PVKPS_ERR_ARGUMENT;
  for (uint32_t i = 0; i < profile->tag_count; ++i) {
    IccTaggedItem& item = profile->items[i];
    if (std::memcmp(item.signature, element->signature, 4) != 0) continue;
    // The first entry with the signature answers, also when it cannot be read.
    const int32_t loaded = LoadItem(profile, &item);
    if (loaded != PVKPS_OK) return loaded;
    // element->size is the caller's limit and the surplus is dropped without an error: a limit of
    // 20 on a 32-byte tag copies its first 20 bytes.
    const uint32_t n = element->size < item.size ? element->size : item.size;
    PVKCM_MemCopy(buffer, item.data, n);
    // Without another user this frees the bytes at once, so the next request for the tag reads the
    // stream again.
    ReleaseItem(&item);
    return PVKPS_OK;
  }
  return PVKPS_ERR_ARGUMENT;
}
