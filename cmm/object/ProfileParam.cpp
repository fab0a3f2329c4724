/*
 * Turns an opened ICC profile into a ProfileParam: an ordered array of stages holding decoded tags
 * and fractions, for one direction and one intent. mg_open_profile admits a profile through the
 * header checks; mg_create_profile_param then clears the record and hands over to the builder for
 * the direction. A builder picks table, matrix or gray form from the tag list, counts the stages,
 * allocates that many zeroed slots and fills them in processing order through Filler. Lookups list
 * the tag table afresh, so nothing is cached between calls. A param goes to
 * mg_delete_profile_param even after a failed creation, because a failed fill leaves the stages
 * already fetched in it.
 */
#include "cmm/object/ProfileParam.h"

#include "cmm/object/BlackPoint.h"

#include <cstring>
#include <initializer_list>

#include "cmm/profile/IccTagReaders.h"

namespace {

// Compares exactly four bytes, so neither side needs a terminator, but short names must carry
// their padding: "Lab " matches, "Lab" followed by a zero byte does not.
bool Is(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

struct ColourRow {
  char signature[5];
  ColourCode code;
};
// Several signatures share code 7, so a code cannot be turned back into its signature. From 6 up
// the code is the channel count plus 4, as in "5CLR" giving 9.
const ColourRow kColours[] = {
    {"RGB ", 1},  {"GRAY", 2},  {"Lab ", 3},  {"CMYK", 4},  {"XYZ ", 5},  {"2CLR", 6},  {"CMY ", 7},
    {"HLS ", 7},  {"HSV ", 7},  {"Luv ", 7},  {"Yxy ", 7},  {"YCbr", 7},  {"3CLR", 7},  {"4CLR", 8},
    {"5CLR", 9},  {"6CLR", 10}, {"7CLR", 11}, {"8CLR", 12}, {"9CLR", 13}, {"ACLR", 14}, {"BCLR", 15},
    {"CCLR", 16}, {"DCLR", 17}, {"ECLR", 18}, {"FCLR", 19},
};

// The position in this list is the device class number that mg_get_header_info returns, so entries
// must not be reordered. "nmcl" has a number (6) although check_profile refuses that class.
const char* const kDeviceClasses[] = {"scnr", "mntr", "prtr", "link", "spac", "abst", "nmcl"};

// "3CLR" .. "9CLR", "ACLR" .. "FCLR" (or only up to "9CLR").
bool IsNColour(const char* s, bool upToF) {
  if (std::memcmp(s + 1, "CLR", 3) != 0) return false;
  return (s[0] >= '3' && s[0] <= '9') || (upToF && s[0] >= 'A' && s[0] <= 'F');
}

int32_t ReadHeader(PVKPS_Profile* profile, PVKPS_Header* header) {
  return convert_ps_ret_code(PVKPS_GetProfileHeader(profile, header));
}

// The tag table, listed once per query; the caller frees the entries.
int32_t ListTags(PVKPS_Profile* profile, PVKPS_TagElement** entries, uint32_t* count) {
  *entries = nullptr;
  *count = 0;
  // Both outputs stay null and 0 unless the whole list was read, so a caller needs to free entries
  // only after CM_OK. A profile without tags is a success with a null list.
  uint32_t n = 0;
  const int32_t rc = convert_ps_ret_code(PVKPS_GetProfileCountElement(profile, &n));
  if (rc != CM_OK) return rc;
  if (n == 0) return CM_OK;
  auto* list = static_cast<PVKPS_TagElement*>(PVKCM_Heap_Alloc(n, sizeof(PVKPS_TagElement)));
  if (list == nullptr) return CM_ERR_MEMORY;
  // One unreadable entry discards the whole list: a partial one would make a present tag look
  // absent.
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t got = convert_ps_ret_code(PVKPS_GetProfileElementTag(profile, static_cast<int32_t>(i), &list[i]));
    if (got != CM_OK) {
      PVKCM_Heap_Free(list);
      return got;
    }
  }
  *entries = list;
  *count = n;
  return CM_OK;
}

// Decodes one tag into a new zeroed record; -1000 when it cannot be read or
// decoded, -2000 when memory runs out.
int32_t LoadTag(PVKPS_Profile* profile, const PVKPS_TagElement* entry, void** record) {
  *record = nullptr;
  // The size is passed on as int32_t below, hence the upper limit of 0x7FFFFFFF; an empty tag has
  // nothing to decode.
  if (entry->size < 1 || entry->size > 0x7FFFFFFF) return CM_ERR_NOT_RECOGNISED;
  // A tag reaching past the data is never read: its declared size, up to
  // 2 GB, is no block to ask for.
  if (PVKPS_IsProfileElementInside(profile, entry) == 0) return CM_ERR_NOT_RECOGNISED;
  auto* raw = static_cast<uint8_t*>(PVKCM_Heap_Alloc(entry->size, 1));
  if (raw == nullptr) return CM_ERR_MEMORY;
  const auto size = static_cast<int32_t>(entry->size);
  uint32_t needed = 0;
  int32_t rc = PVKPS_GetProfileElement(profile, entry, raw);
  // The reader runs twice. With a null target it only reports in `needed` how large the decoded
  // record is; the second call, after the allocation, fills it.
  if (rc == PVKPS_OK) rc = PVKPS_GetProfileDetailTagData(profile, size, raw, &needed, nullptr);
  void* decoded = nullptr;
  if (rc == PVKPS_OK && needed > 0) {
    decoded = PVKCM_Heap_Alloc(needed, 1);
    if (decoded == nullptr) {
      rc = CM_ERR_MEMORY;
    } else {
      PVKCM_MemClear(decoded, needed);
      rc = PVKPS_GetProfileDetailTagData(profile, size, raw, &needed, decoded);
    }
  } else if (rc == PVKPS_OK) {
    rc = CM_ERR_NOT_RECOGNISED;  // no reader knows the type
  }
  // The raw bytes are released on every path from here, whether decoding worked or not; the
  // decoded record is handed to the caller or freed just below.
  PVKCM_Heap_Free(raw);
  if (rc == PVKPS_OK) {
    *record = decoded;
    return CM_OK;
  }
  PVKCM_Heap_Free(decoded);
  // Memory exhaustion is kept apart from all other failures, since callers treat -1000 as a
  // property of the profile but must pass -2000 on.
  return rc == CM_ERR_MEMORY ? CM_ERR_MEMORY : CM_ERR_NOT_RECOGNISED;
}

// 1 present, 0 absent, or the code that kept the table from being listed.
int32_t FindTag(PVKPS_Profile* profile, const char* signature) {
  PVKPS_TagElement* entries = nullptr;
  uint32_t count = 0;
  const int32_t rc = ListTags(profile, &entries, &count);
  if (rc != CM_OK) return rc;
  int32_t found = 0;
  // The loop stops at the first match. Error codes are all negative, so callers can test for below
  // 0, 0 and 1.
  for (uint32_t i = 0; i < count && !found; ++i) found = Is(entries[i].signature, signature) ? 1 : 0;
  PVKCM_Heap_Free(entries);
  return found;
}

// The match type, or the code that kept the table from being listed.
int32_t MatchTypeOf(PVKPS_Profile* profile, uint32_t direction, uint32_t* type) {
  *type = kMatchNone;
  // A direction other than 0 or 1 is not an error here; it yields kMatchNone.
  if (direction > 1) return CM_OK;
  PVKPS_TagElement* entries = nullptr;
  uint32_t count = 0;
  const int32_t rc = ListTags(profile, &entries, &count);
  if (rc != CM_OK) return rc;
  bool r = false, g = false, b = false, k = false;
  for (uint32_t i = 0; i < count; ++i) {
    const char* s = entries[i].signature;
    // A table tag wins over everything else, wherever it stands in the list. Only the "0" variant
    // counts: a profile with A2B1 but no A2B0 is not classed as a table profile.
    if (Is(s, direction == 0 ? "A2B0" : "B2A0")) {
      *type = kMatchLut;
      break;
    }
    r = r || Is(s, "rXYZ");
    g = g || Is(s, "gXYZ");
    b = b || Is(s, "bXYZ");
    k = k || Is(s, "kTRC");
  }
  PVKCM_Heap_Free(entries);
  // The matrix form needs all three colorants and takes precedence over a gray curve. The RGB
  // curves are not checked here; CountElements looks for them later.
  if (*type != kMatchLut) *type = r && g && b ? kMatchMatrix : k ? kMatchGray : kMatchNone;
  return CM_OK;
}

// Each decoded record starts with a common head that names its type; the type's own fields start
// at kIccTagBodyOffset. Body only gives an address, so the type has to be checked before fields
// are read through it.
uint32_t TypeIndex(const void* record) { return static_cast<const PVKPS_TagRecordHead*>(record)->type_index; }
const uint8_t* Body(const void* record) { return static_cast<const uint8_t*>(record) + kIccTagBodyOffset; }

// Joins two 16-bit halves, in host byte order, into one signed 16.16 value; memcpy avoids any
// alignment demand on the pointer. Halves 0xFFFF and 0x8000 give 0xFFFF8000, that is -32768, which
// over 0x10000 is -0.5.
int32_t S15Fixed16(const uint8_t* pair) {
  uint16_t integer, fraction;
  std::memcpy(&integer, pair, 2);
  std::memcpy(&fraction, pair + 2, 2);
  return static_cast<int32_t>(static_cast<uint32_t>(integer) << 16 | fraction);
}

// The D50 white as 16.16 fractions, about 0.9642, 1 and 0.8249.
void SetD50(Rational xyz[3]) {
  xyz[0] = {0xF6D6, 0x10000};
  xyz[1] = {0x10000, 0x10000};
  xyz[2] = {0xD32D, 0x10000};
}

// 1 when all three tags are present, 0 when one is not, else a code.
int32_t AllExist(PVKPS_Profile* profile, const char* a, const char* b, const char* c) {
  for (const char* signature : {a, b, c}) {
    const int32_t found = FindTag(profile, signature);
    if (found != 1) return found;
  }
  return 1;
}

// Shared by both directions: counts the elements and notes the selection.
int32_t CountElements(PVKPS_Profile* profile, uint32_t intent, TagSelection* selection, uint32_t matchType,
                      char tagName[5], bool a2b) {
  *selection = TagSelection{};
  // Absolute intent (3) reads the same table as intent 1 and differs by the added white-point
  // stage. An intent above 3 is treated as 1.
  const char* const names_a2b[4] = {"A2B0", "A2B1", "A2B2", "A2B1"};
  const char* const names_b2a[4] = {"B2A0", "B2A1", "B2A2", "B2A1"};
  // Five bytes take the terminator along, so tagName is a proper string even when the form chosen
  // uses no table.
  std::memcpy(tagName, (a2b ? names_a2b : names_b2a)[intent <= 3 ? intent : 1], 5);
  const int32_t absolute = intent == 3 ? 1 : 0;
  int32_t count = 0;
  // Each flag set in this function stands for one element and must be matched by one in `count`,
  // because the builders allocate from the count and fill from the flags. If they diverge, Filler
  // runs out of slots or slots stay empty.
  if (absolute) {
    selection->flag[5] = 1;
    count = 1;
  }
  // A tag list that cannot be made must not pass for a missing tag: the
  // profile would be described without one of its stages.
  if (matchType == kMatchGray) {
    const int32_t k = FindTag(profile, "kTRC");
    if (k < 0) return k;
    if (k) {
      selection->flag[3] = 1;
      // Assigned rather than incremented, with the white point added back in. The matrix form at
      // intent 3 runs 1 for white, 2 with curves, 3 with colorants; at intent 0 it runs 0, 1, 2.
      count = 1 + absolute;
    }
  } else if (matchType == kMatchMatrix) {
    const int32_t curves = AllExist(profile, "rTRC", "gTRC", "bTRC");
    if (curves < 0) return curves;
    if (curves) {
      selection->flag[2] = 1;
      count = 1 + absolute;
    }
    const int32_t colorants = AllExist(profile, "rXYZ", "gXYZ", "bXYZ");
    if (colorants < 0) return colorants;
    if (colorants) {
      selection->flag[1] = 1;
      ++count;
    }
  } else if (matchType == kMatchLut) {
    const char* first = a2b ? "A2B0" : "B2A0";
    int32_t found = FindTag(profile, tagName);
    if (found == 0) {
      // When the table for the intent is absent, the "0" table stands in for it, and tagName is
      // rewritten so that the builder fetches the tag that was really found.
      found = FindTag(profile, first);
      if (found == 1) std::memcpy(tagName, first, 5);
    }
    if (found < 0) return found;
    if (found) {
      selection->flag[0] = 1;
      count = 1 + absolute;
    }
    // Only the device-to-connection direction takes a "grdi" stage, in addition to the table.
    if (a2b) {
      const int32_t grdi = FindTag(profile, "grdi");
      if (grdi < 0) return grdi;
      if (grdi) {
        selection->flag[4] = 1;
        ++count;
      }
    }
  }
  // No stage at all means that the profile cannot be described, so a non-negative result is at
  // least 1.
  return count < 1 ? CM_ERR_NOT_RECOGNISED : count;
}

// Fills the elements in processing order; the first tag that cannot be
// fetched ends the fill with its code.
class Filler {
 public:
  Filler(PVKPS_Profile* profile, ProfileParam* param) : profile_(profile), param_(param) {}

  // The kind is stored before the tag is fetched. If the fetch fails, mg_delete_profile_param can
  // still tell from the kind which union member the slot uses, and finds the null that
  // get_tag_info left there.
  int32_t Tag(uint32_t kind, const char* signature) {
    ProfileElement* e = Next();
    if (e == nullptr) return CM_ERR_NOT_RECOGNISED;
    e->kind = kind;
    return get_tag_info(profile_, signature, &e->tag);
  }
  int32_t Curves(uint32_t kind, const char* const signatures[3], uint32_t inverse) {
    ProfileElement* e = Next();
    if (e == nullptr) return CM_ERR_NOT_RECOGNISED;
    e->kind = kind;
    e->curves.inverse = inverse;
    // The gray form has a single curve and fills tags[0] only; the other two keep the null from
    // the cleared array. After a failure midway, the tags already decoded stay in the element,
    // which owns them.
    for (int k = 0; k < (kind == kElementGrayCurve ? 1 : 3); ++k) {
      const int32_t rc = get_tag_info(profile_, signatures[k], &e->curves.tags[k]);
      if (rc != CM_OK) return rc;
    }
    return CM_OK;
  }
  int32_t BlackPoints(const BlackPointRecord& source, const BlackPointRecord& destination) {
    ProfileElement* e = Next();
    if (e == nullptr) return CM_ERR_NOT_RECOGNISED;
    e->kind = kElementBlackPoints;
    // Source fractions take places 0 to 3 and destination fractions 4 to 7.
    std::memcpy(e->blackPoints, source.v, sizeof source.v);
    std::memcpy(e->blackPoints + 4, destination.v, sizeof destination.v);
    return CM_OK;
  }
  // The white point is stored by value, so this element owns no tag record.
  int32_t White() {
    ProfileElement* e = Next();
    if (e == nullptr) return CM_ERR_NOT_RECOGNISED;
    e->kind = kElementWhitePoint;
    return get_white_point(profile_, e->white);
  }

 private:
  // Hands out the slots one after another and null once they are used up, so a fill can never
  // write past the array.
  ProfileElement* Next() { return used_ < param_->elementCount ? &param_->elements[used_++] : nullptr; }
  PVKPS_Profile* profile_;
  ProfileParam* param_;
  int32_t used_ = 0;
};

const char* const kColorants[3] = {"rXYZ", "gXYZ", "bXYZ"};
const char* const kRgbCurves[3] = {"rTRC", "gTRC", "bTRC"};
const char* const kGrayCurve[3] = {"kTRC", "kTRC", "kTRC"};

// Runs the fills of one form in order, stopping at the first failure.
template <typename... Steps>
int32_t FillInOrder(Steps... steps) {
  // The fold runs the steps from left to right, and once rc is not CM_OK the remaining steps are
  // skipped, not undone. The arguments merely build closures; no tag is read until the fold calls
  // them, so the order of the stages is the order written at the call.
  int32_t rc = CM_OK;
  ((rc == CM_OK ? (rc = steps()) : rc), ...);
  return rc;
}

int32_t AllocateElements(ProfileParam* param, int32_t count) {
  auto* elements = static_cast<ProfileElement*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(count), sizeof(ProfileElement)));
  if (elements == nullptr) return CM_ERR_MEMORY;
  // Zeroed slots have kind kElementEmpty and null pointers, which lets the release walk over slots
  // that were never filled.
  PVKCM_MemClear(elements, static_cast<uint32_t>(count) * sizeof(ProfileElement));
  param->elements = elements;
  param->elementCount = count;
  return CM_OK;
}

void StoreIlluminant(const PVKPS_Header& header, ProfileParam* param) {
  // Packs integer and fraction into 16.16 as S15Fixed16 does. The shift is done unsigned so that a
  // negative integer part keeps its bit pattern.
  const PVKPS_Fixed* f[3] = {&header.illuminant.x, &header.illuminant.y, &header.illuminant.z};
  for (int i = 0; i < 3; ++i) {
    param->illuminant[i] = {static_cast<int32_t>(static_cast<uint32_t>(f[i]->integer) << 16 | f[i]->fraction),
                            0x10000};
  }
}

}  // namespace

// An unknown or null signature gives 0, which the builders reject as not recognised.
ColourCode get_color_info(const char* signature) {
  if (signature == nullptr) return 0;
  for (const ColourRow& row : kColours) {
    if (Is(row.signature, signature)) return row.code;
  }
  return 0;
}

// Code 0 and codes above 19 have no channels. For example, CMYK (4) and "4CLR" (8) both give 4.
int32_t get_channel_num(ColourCode code) {
  static const int32_t kChannels[20] = {0, 3, 1, 3, 4, 3, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return code >= 1 && code <= 19 ? kChannels[code] : 0;
}

// Lets the codes known to this module through and folds any other value, positive ones included,
// into CM_ERR_OTHER. Converting a code twice is harmless.
int32_t convert_ps_ret_code(int32_t code) {
  switch (code) {
    case 0: case -1000: case -1200: case -1201: case -1400: case -1600: case -1800: case -2000: case -2200:
    case -2400: case -2600: case -2800:
      return code;
    default:
      return CM_ERR_OTHER;
  }
}

int32_t mg_open_profile(const PVK_CMMIO* source, PVKPS_Profile** profile) {
  if (profile == nullptr) return CM_ERR_ARGUMENT;
  const int32_t rc = convert_ps_ret_code(PVKPS_OpenProfile(source, profile));
  if (rc != CM_OK) return rc;
  const int32_t checked = check_profile(*profile);
  // A profile refused by the header check is closed here and the handle set to null, so the caller
  // has something to close only after CM_OK.
  if (checked != CM_OK) {
    PVKPS_CloseProfile(*profile);
    *profile = nullptr;
  }
  return checked;
}

int32_t mg_close_profile(PVKPS_Profile* profile) { return convert_ps_ret_code(PVKPS_CloseProfile(profile)); }

// Judges the header alone and reads no tag. Its lists are narrower than kColours: "HSV " or "2CLR"
// has a colour code but is refused as the colour space.
int32_t check_profile(PVKPS_Profile* profile) {
  PVKPS_Header header;
  const int32_t rc = ReadHeader(profile, &header);
  if (rc != CM_OK) return rc;
  bool classOk = false;
  for (const char* c : kDeviceClasses) classOk = classOk || (Is(c, header.device_class) && !Is(c, "nmcl"));
  if (!classOk) return CM_ERR_NOT_SUPPORTED;
  const char* cs = header.colour_space;
  if (!(Is(cs, "RGB ") || Is(cs, "GRAY") || Is(cs, "Lab ") || Is(cs, "CMYK") || IsNColour(cs, true))) {
    return CM_ERR_NOT_SUPPORTED;
  }
  // Device spaces are accepted in this field too, since a device link profile names its output
  // space there. N-colour output is limited to "3CLR" up to "9CLR".
  const char* pcs = header.connection_space;
  if (!(Is(pcs, "XYZ ") || Is(pcs, "Lab ") || Is(pcs, "RGB ") || Is(pcs, "GRAY") || Is(pcs, "CMYK") ||
        IsNColour(pcs, false))) {
    return CM_ERR_NOT_SUPPORTED;
  }
  return CM_OK;
}

int32_t mg_get_header_info(PVKPS_Profile* profile, uint32_t /*intent*/, uint32_t selector, uint32_t* out) {
  // An unknown selector succeeds and leaves *out untouched, even when it is null, so callers
  // should initialise their variable.
  if (selector > 2) return CM_OK;
  if (out == nullptr) return CM_ERR_ARGUMENT;
  PVKPS_Header header;
  const int32_t rc = ReadHeader(profile, &header);
  if (rc != CM_OK) return rc;
  if (selector == 0) {
    for (uint32_t i = 0; i < 7; ++i) {
      if (Is(kDeviceClasses[i], header.device_class)) {
        *out = i;
        return CM_OK;
      }
    }
    // Only the device class can fail as not recognised; for an unknown colour space, selectors 1
    // and 2 return CM_OK with code 0.
    return CM_ERR_NOT_RECOGNISED;
  }
  *out = get_color_info(selector == 1 ? header.colour_space : header.connection_space);
  return CM_OK;
}

int32_t get_header_info_device_class(PVKPS_Profile* profile, uint32_t* out) {
  return mg_get_header_info(profile, 0, 0, out);
}

int32_t get_header_info_profile_version(PVKPS_Profile* profile, uint32_t* out) {
  if (out == nullptr) return CM_ERR_ARGUMENT;
  PVKPS_Header header;
  const int32_t rc = ReadHeader(profile, &header);
  if (rc == CM_OK) *out = (header.major & 0xFF) >> 4;
  return rc;
}

// A failure to list the tags also reads as 0. Code that must tell "absent" from "could not look"
// uses FindTag, as CountElements does.
int32_t check_tag_exist(PVKPS_Profile* profile, const char* signature) {
  return FindTag(profile, signature) == 1 ? 1 : 0;
}

// On success the caller owns the record and returns it with free_icc_tag; on any failure past the
// argument check it is null. An absent tag and one that cannot be decoded both give -1000.
int32_t get_tag_info(PVKPS_Profile* profile, const char* signature, void** record) {
  if (record == nullptr || signature == nullptr) return CM_ERR_ARGUMENT;
  *record = nullptr;
  PVKPS_TagElement* entries = nullptr;
  uint32_t count = 0;
  int32_t rc = ListTags(profile, &entries, &count);
  if (rc != CM_OK) return rc;
  rc = CM_ERR_NOT_RECOGNISED;
  for (uint32_t i = 0; i < count; ++i) {
    if (!Is(entries[i].signature, signature)) continue;
    rc = LoadTag(profile, &entries[i], record);
    // The first entry with the signature decides: if it fails to decode, a later duplicate is not
    // tried.
    break;
  }
  PVKCM_Heap_Free(entries);
  return rc;
}

// Like get_tag_info, but for an entry the caller already has. The reason for a failure is lost; it
// just returns null.
void* get_icc_tag(PVKPS_Profile* profile, const PVKPS_TagElement* entry) {
  void* record = nullptr;
  if (entry != nullptr) LoadTag(profile, entry, &record);
  return record;
}

void free_icc_tag(void* record) { PVKCM_Heap_Free(record); }

int32_t get_white_point(PVKPS_Profile* profile, Rational xyz[3]) {
  if (xyz == nullptr) return CM_ERR_ARGUMENT;
  void* record = nullptr;
  const int32_t rc = get_tag_info(profile, "wtpt", &record);
  // Without a tag list nothing can be said of the profile's white: an
  // invented white would silently rescale every colour.
  if (rc == CM_ERR_MEMORY) return rc;
  // The count of XYZ values stands 8 bytes into the body and the first value at 12, with 4 bytes
  // per coordinate. A missing tag, one of another type or one with a count of 0 leaves `numbers`
  // at 0 and so gives D50.
  uint32_t numbers = 0;
  if (record != nullptr && TypeIndex(record) == kIccXYZ) std::memcpy(&numbers, Body(record) + 8, 4);
  if (numbers == 0) {
    SetD50(xyz);
  } else {
    for (int i = 0; i < 3; ++i) xyz[i] = {S15Fixed16(Body(record) + 12 + 4 * i), 0x10000};
  }
  free_icc_tag(record);
  return CM_OK;
}

// Cannot report a failure: it comes back as kMatchNone. The builders call MatchTypeOf directly to
// keep the code.
uint32_t check_match_type(PVKPS_Profile* profile, uint32_t direction) {
  uint32_t type = kMatchNone;
  MatchTypeOf(profile, direction, &type);
  return type;
}

int32_t get_a2b_count(PVKPS_Profile* profile, uint32_t intent, TagSelection* selection, uint32_t matchType,
                      char tagName[5]) {
  return CountElements(profile, intent, selection, matchType, tagName, true);
}

int32_t get_b2a_count(PVKPS_Profile* profile, uint32_t intent, TagSelection* selection, uint32_t matchType,
                      char tagName[5]) {
  return CountElements(profile, intent, selection, matchType, tagName, false);
}

int32_t create_a2b_param(PVKPS_Profile* profile, uint32_t intent, uint32_t /*direction*/, ProfileParam* param) {
  PVKPS_Header header;
  int32_t rc = ReadHeader(profile, &header);
  if (rc != CM_OK) return rc;
  uint32_t match = kMatchNone;
  if ((rc = MatchTypeOf(profile, 0, &match)) != CM_OK) return rc;
  if (match == kMatchNone) return CM_ERR_NOT_RECOGNISED;
  const ColourCode in = get_color_info(header.colour_space), out = get_color_info(header.connection_space);
  if (in == 0 || out == 0) return CM_ERR_NOT_RECOGNISED;
  TagSelection sel;
  char name[5];
  const int32_t count = get_a2b_count(profile, intent, &sel, match, name);
  if (count < 0) return count;
  // From here on the param owns the array; a later failure returns with it still attached, to be
  // released by mg_delete_profile_param.
  if ((rc = AllocateElements(param, count)) != CM_OK) return rc;
  param->inColour = in;
  param->outColour = out;
  param->matchType = match;
  StoreIlluminant(header, param);
  Filler f(profile, param);
  // Wraps a step so that it succeeds without doing anything when its flag is 0. The steps refer to
  // local variables of this function, which works because they all run before it returns.
  auto when = [](uint32_t flag, auto step) { return [=]() mutable { return flag ? step() : CM_OK; }; };
  auto white = when(sel.flag[5], [&] { return f.White(); });
  // Colour flows from device to connection space, so the stage nearest the device comes first
  // ("grdi" before the table, curves before the matrix) and the white point, which applies to
  // connection space, comes last.
  switch (match) {
    case kMatchLut:
      return FillInOrder(when(sel.flag[4], [&] { return f.Tag(kElementGradation, "grdi"); }),
                         when(sel.flag[0], [&] { return f.Tag(kElementLut, name); }), white);
    case kMatchMatrix:
      return FillInOrder(when(sel.flag[2], [&] { return f.Curves(kElementRgbCurves, kRgbCurves, 0); }),
                         when(sel.flag[1], [&] { return f.Curves(kElementMatrix, kColorants, 0); }), white);
    default:
      return FillInOrder(when(sel.flag[3], [&] { return f.Curves(kElementGrayCurve, kGrayCurve, 0); }), white);
  }
}

int32_t create_b2a_param(const ProfilePair* pair, uint32_t direction, const PVK_CMOPTION* options,
                         ProfileParam* param) {
  if (pair == nullptr || param == nullptr) return CM_ERR_ARGUMENT;
  if (direction > 1) return CM_ERR_NOT_RECOGNISED;
  PVKPS_Header source, header;
  int32_t rc = ReadHeader(pair->sourceProfile, &source);
  if (rc == CM_OK) rc = ReadHeader(pair->profile, &header);
  if (rc != CM_OK) return rc;
  uint32_t match = kMatchNone, sourceMatch = kMatchNone;
  if ((rc = MatchTypeOf(pair->profile, direction, &match)) != CM_OK) return rc;
  // The source profile is used the other way round, so it is tested for a form in the opposite
  // direction: with direction 1, the destination needs B2A0, colorants or kTRC, and the source
  // A2B0, colorants or kTRC.
  if ((rc = MatchTypeOf(pair->sourceProfile, 1 - direction, &sourceMatch)) != CM_OK) return rc;
  if (sourceMatch == kMatchNone || match == kMatchNone ||
      get_color_info(source.connection_space) == 0 || get_color_info(source.colour_space) == 0 ||
      get_color_info(header.connection_space) == 0 || get_color_info(header.colour_space) == 0) {
    return CM_ERR_NOT_RECOGNISED;
  }
  TagSelection sel;
  char name[5];
  const int32_t count = get_b2a_count(pair->profile, pair->intent, &sel, match, name);
  if (count < 0) return count;
  BlackPointRecord sourceBlack{}, black{};
  // Zero over one rather than zero over zero, so that a black point which was not detected is
  // still a valid fraction.
  for (int i = 0; i < 4; ++i) sourceBlack.v[i] = black.v[i] = {0, 1};
  bool compensate = false;
  const ColourCode space = get_color_info(header.colour_space);
  // Codes from 6 up are left out, which covers the n-colour spaces and also the other
  // three-channel spaces under code 7.
  if (options != nullptr && (options->flags & kOptionBlackPoint) != 0 && space < 6) {
    // A detection that fails otherwise leaves its zeros; memory that runs
    // out must not pass for a profile without black.
    rc = get_detect_src_black_point(pair->sourceProfile, pair->sourceIntent, get_color_info(source.connection_space),
                                    get_color_info(source.colour_space), &sourceBlack);
    if (rc == CM_ERR_MEMORY) return rc;
    rc = get_detect_dst_black_point(pair->profile, pair->intent, get_color_info(header.connection_space), space,
                                    &black);
    if (rc == CM_ERR_MEMORY) return rc;
    // Places 0 and 2 are lightness and Y. If both are zero or below in both profiles, there is
    // nothing to compensate and no stage is added.
    compensate = sourceBlack.v[0].numerator > 0 || sourceBlack.v[2].numerator > 0 || black.v[0].numerator > 0 ||
                 black.v[2].numerator > 0;
  }
  if (compensate) sel.flag[8] = 1;
  // The black-point stage is not part of the count from get_b2a_count, so its slot is added here.
  if ((rc = AllocateElements(param, count + (compensate ? 1 : 0))) != CM_OK) return rc;
  // In this direction colour enters in connection space and leaves in device space, the reverse of
  // create_a2b_param.
  param->inColour = get_color_info(header.connection_space);
  param->outColour = get_color_info(header.colour_space);
  param->matchType = match;
  StoreIlluminant(header, param);
  Filler f(pair->profile, param);
  auto when = [](uint32_t flag, auto step) { return [=]() mutable { return flag ? step() : CM_OK; }; };
  auto white = when(sel.flag[5], [&] { return f.White(); });
  // The gray form has no black-point stage: its counted slot stays empty.
  auto blackPoints = when(compensate && match != kMatchGray, [&] { return f.BlackPoints(sourceBlack, black); });
  // The mirror image of create_a2b_param: white and black points act on connection-space values
  // and come first, then the matrix and after it the curves, both carrying inverse = 1.
  switch (match) {
    case kMatchLut:
      return FillInOrder(white, blackPoints, when(sel.flag[0], [&] { return f.Tag(kElementLut, name); }));
    case kMatchMatrix:
      return FillInOrder(white, blackPoints, when(sel.flag[1], [&] { return f.Curves(kElementMatrix, kColorants, 1); }),
                         when(sel.flag[2], [&] { return f.Curves(kElementRgbCurves, kRgbCurves, 1); }));
    default:
      return FillInOrder(white, when(sel.flag[3], [&] { return f.Curves(kElementGrayCurve, kGrayCurve, 1); }));
  }
}

int32_t mg_create_profile_param(const ProfilePair* pair, uint32_t direction, const PVK_CMOPTION* options,
                                ProfileParam* param) {
  // The record is overwritten without looking at its old content, so a param still holding
  // elements must be deleted before it is used again. In return, it may come in uninitialised.
  if (pair == nullptr || param == nullptr) return CM_ERR_ARGUMENT;
  *param = ProfileParam{};
  PVKPS_Header header;
  // A header that cannot be read just leaves the version at 0 here; the builder reads the header
  // again and returns the error.
  if (PVKPS_GetProfileHeader(pair->profile, &header) == PVKPS_OK) {
    param->version = static_cast<int32_t>((header.major & 0xFF) >> 4);
  }
  if (direction == 1) return create_b2a_param(pair, 1, options, param);
  // This direction uses only the profile and its intent; the source profile and the options have
  // no effect.
  if (direction == 0) return create_a2b_param(pair->profile, pair->intent, 0, param);
  return CM_ERR_ARGUMENT;
}

// The element kind decides which union member is live. White and black points hold plain
// fractions, and freeing them as pointers would corrupt the heap, so they fall to the default
// branch.
int32_t mg_delete_profile_param(ProfileParam* param) {
  if (param == nullptr || param->elements == nullptr) return CM_ERR_NO_RECORD;
  for (int32_t i = 0; i < param->elementCount; ++i) {
    ProfileElement& e = param->elements[i];
    switch (e.kind) {
      case kElementMatrix:
      case kElementRgbCurves:
        for (void* t : e.curves.tags) free_icc_tag(t);
        break;
      case kElementGrayCurve:
      case kElementLut:
      case kElementGradation:
        // A gray curve was stored through curves.tags[0], which shares its storage with `tag`, so
        // this one call serves all three kinds.
        free_icc_tag(e.tag);
        break;
      default:
        break;
    }
  }
  PVKCM_Heap_Free(param->elements);
  // A second call finds null and returns CM_ERR_NO_RECORD instead of freeing twice.
  param->elements = nullptr;
  return CM_OK;
}

// Asks only for the table of this very intent, without the fallback of CountElements: a profile
// with nothing but A2B0 gives 0 for intent 1. The tag is fully decoded for the test, and any
// failure, running out of memory included, counts as no.
int32_t is_clut(PVKPS_Profile* profile, uint32_t intent, uint32_t direction) {
  char a2b[5], b2a[5];
  get_tag_table_name(intent, a2b, b2a);
  void* record = nullptr;
  if (get_tag_info(profile, direction == 0 ? a2b : b2a, &record) != CM_OK) return 0;
  const uint32_t type = TypeIndex(record);
  free_icc_tag(record);
  return type == kIccMft2 || type == kIccMft1 || type == kIccMAB || type == kIccMBA ? 1 : 0;
}

void get_tag_table_name(uint32_t intent, char a2bName[5], char b2aName[5]) {
  // The same choice as the name lists in CountElements: intents 0 and 2 have their own tables, and
  // all others, absolute included, use "1". The two places must stay in step.
  const char digit = intent == 0 ? '0' : intent == 2 ? '2' : '1';
  std::memcpy(a2bName, "A2B", 3);
  std::memcpy(b2aName, "B2A", 3);
  a2bName[3] = b2aName[3] = digit;
  a2bName[4] = b2aName[4] = '\0';
}
