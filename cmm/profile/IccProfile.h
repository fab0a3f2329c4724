// The colour-management module's ICC profile reader: opens a profile held
// in memory or in a file, checks and decodes its header, reads its tag table
// and loads a tag's bytes on demand. All numbers in a profile are big-endian.
// The tag table and every tag must lie inside the profile's data: a table
// that does not fit refuses the profile, a tag that does not fit is never
// read.
#pragma once
#include <cstdint>

#include "cmm/platform/CmPlatform.h"

// Result codes.
enum : int32_t {
  PVKPS_OK = 0,
  PVKPS_ERR_NOT_PROFILE = -1000,
  PVKPS_ERR_REFUSED = -1200,
  PVKPS_ERR_UNREADABLE = -1400,
  PVKPS_ERR_MEMORY = -2000,
  PVKPS_ERR_ARGUMENT = -2400,
};

// Byte-order conversions (the profile is big-endian; the host may be either).
uint32_t byteorder_uint_msb2host(uint32_t v);
uint32_t byteorder_uint_host2msb(uint32_t v);
uint16_t byteorder_ushort_msb2host(uint16_t v);
uint16_t byteorder_ushort_host2msb(uint16_t v);
uint32_t byteorder_uint_lsb2host(uint32_t v);
uint32_t byteorder_uint_host2lsb(uint32_t v);
uint16_t byteorder_ushort_lsb2host(uint16_t v);
uint16_t byteorder_ushort_host2lsb(uint16_t v);

// A fixed-point number: integer half, fraction half.
struct PVKPS_Fixed {
  uint16_t integer;
  uint16_t fraction;
};
struct PVKPS_XYZ {
  PVKPS_Fixed x, y, z;
};

struct PVKPS_Header {
  uint32_t size;
  char cmm[4];
  uint32_t major;  // low byte: bits 0-3 high digit of byte 8, bits 4-7 its low digit
  uint32_t minor;  // low byte: bits 0-3 minor version, bits 4-7 bug-fix version
  uint8_t version_reserved[2];
  char device_class[4];
  char colour_space[4];
  char connection_space[4];
  uint16_t date[6];
  char signature[4];
  char platform[4];
  uint32_t flag_bits[16];
  uint32_t flag_half;
  char manufacturer[4];
  char model[4];
  uint8_t attributes[8];
  uint16_t intent[2];
  PVKPS_XYZ illuminant;
  char creator[4];
  uint8_t id[16];
  uint8_t reserved[28];
};

struct PVKPS_TagElement {
  char signature[5];
  uint32_t size;
  uint32_t offset;
};

struct PVKPS_Profile;

// Colour-space rows: signature, channel count, name.
struct IccColourSpace {
  char signature[5];
  int32_t channels;
  const char* name;
};
const IccColourSpace* find_colour_space(const char* signature);

// The profile's tag manager: six operations over its tag table and stream.
// find first / find next report a tag's signature (as stored) and size and
// give 1 once the table is exhausted; jump-to-tag positions the stream at a
// tag (1 when absent or outside the profile); the two conversions are the
// 8-bit XYZ <-> Lab of three bytes (a and b offset by 128).
struct PVKPS_TagManager {
  uint32_t (*count)(PVKPS_Profile* profile);
  int32_t (*findFirst)(PVKPS_Profile* profile, char signature[4], uint32_t* size);
  int32_t (*findNext)(PVKPS_Profile* profile, char signature[4], uint32_t* size);
  int32_t (*jumpToTag)(PVKPS_Profile* profile, const char signature[4]);
  void (*xyzToLab)(const uint8_t xyz[3], uint8_t lab[3]);
  void (*labToXyz)(const uint8_t lab[3], uint8_t xyz[3]);
};
// The table an open profile carries; null for a null profile.
const PVKPS_TagManager* PVKPS_GetTagManager(const PVKPS_Profile* profile);

// 8-bit lightness of an 8-bit Y (255 x L*(i / 255) / 100) and its inverse.
extern const uint8_t* const y_to_l_table;  // 256 entries
extern const uint8_t* const l_to_y_table;  // 256 entries

int32_t PVKPS_OpenProfile(const PVK_CMMIO* source, PVKPS_Profile** profile);
int32_t PVKPS_CloseProfile(PVKPS_Profile* profile);
int32_t PVKPS_GetProfileHeader(PVKPS_Profile* profile, PVKPS_Header* header);
int32_t PVKPS_GetProfileCountElement(PVKPS_Profile* profile, uint32_t* count);
int32_t PVKPS_GetProfileElementTag(PVKPS_Profile* profile, int32_t index, PVKPS_TagElement* element);
// Copies min(element->size, the tag's size) bytes of the first tag with the
// element's signature; -2400 for an absent tag or one that cannot be read,
// -2000 when memory for its bytes runs out.
int32_t PVKPS_GetProfileElement(PVKPS_Profile* profile, const PVKPS_TagElement* element, void* buffer);
// 1 when the first tag with the element's signature lies inside the data
// (the copy above can read it), 0 when it is absent, empty or reaches past
// the data.
int32_t PVKPS_IsProfileElementInside(const PVKPS_Profile* profile, const PVKPS_TagElement* element);
