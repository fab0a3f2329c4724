// Decoders of ICC tag types: raw, big-endian tag bytes in, a host-order
// record out. Every reader runs twice with the same bytes: once without an
// output to report the decoded size, once to fill a zeroed record of that
// size. Every count, offset and product read from a tag is checked against
// the tag's size before use; a tag that does not fit is refused (-1).
//
// Tag record: u32 type index (the reader's row), u32 note count, eight u32
// note slots (at most seven filled), then the decoded body at byte 44. The
// body starts with the tag's signature and reserved bytes as stored; nested
// parts are reached through pointers (8 bytes) stored inside the body.
#pragma once
#include <cstdint>

#include "cmm/profile/IccProfile.h"

inline constexpr uint32_t kIccTagBodyOffset = 44;
inline constexpr uint32_t kIccMaxNotes = 7;

struct PVKPS_TagRecordHead {
  uint32_t type_index;
  uint32_t note_count;
  uint32_t notes[8];
};

// Rows of the reader table (the type index).
enum IccTagType : uint32_t {
  kIccChrm = 0, kIccClro, kIccClrt, kIccCrdi, kIccCurv, kIccData, kIccDtim, kIccDevs, kIccMft2, kIccMft1,
  kIccMAB, kIccMBA, kIccMeas, kIccMluc, kIccNcol, kIccNcl2, kIccPara, kIccPseq, kIccRcs2, kIccSf32, kIccScrn,
  kIccSig, kIccText, kIccUf32, kIccBfd, kIccUi08, kIccUi16, kIccUi32, kIccUi64, kIccView, kIccXYZ, kIccDesc,
  kIccGrdi, kIccEbbp, kIccTypeCount
};

// The decoded size plus 44; 0 when no reader knows the tag.
int32_t read_tag_size(const PVKPS_Header* header, const uint8_t* raw, uint32_t size);
// Fills a zeroed record of read_tag_size bytes; null when no reader knows
// the tag or an argument is missing.
void* read_tag(const PVKPS_Header* header, const uint8_t* raw, uint32_t size, void* record);

// Without a record: *needed = the record's size (0 for an unknown type).
// With one (*needed at least 1): decodes into it; -2400 when no reader knows
// the tag. The profile's header is read first (-1200 when it cannot be).
int32_t PVKPS_GetProfileDetailTagData(PVKPS_Profile* profile, int32_t size, const uint8_t* raw, uint32_t* needed,
                                      void* record);
