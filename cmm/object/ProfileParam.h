// The module's view of one opened ICC profile: header checks, tag lookups,
// the white point, and the ordered list of stages (ProfileParam) that
// describes the profile in one direction (device to connection space, or
// back) and one rendering intent.
#pragma once
#include <cstdint>

#include "cmm/profile/IccProfile.h"

// Result codes of the module.
enum : int32_t {
  CM_OK = 0,
  CM_ERR_NOT_RECOGNISED = -1000,
  CM_ERR_NOT_SUPPORTED = -1200,
  CM_ERR_UNREADABLE = -1400,
  CM_ERR_REJECTED = -1600,
  CM_ERR_HANDLE_MEMORY = -1800,
  CM_ERR_MEMORY = -2000,
  CM_ERR_NO_RECORD = -2200,
  CM_ERR_ARGUMENT = -2400,
  CM_ERR_OTHER = -3000,
};

// Colour code of an ICC colour-space signature: 1 RGB, 2 gray, 3 Lab,
// 4 CMYK, 5 XYZ, 6 2-colour, 7 other 3-channel, 8..19 4..15 colours; 0 none.
using ColourCode = uint32_t;
enum : ColourCode { kColourRGB = 1, kColourGray = 2, kColourLab = 3, kColourCMYK = 4, kColourXYZ = 5 };

struct Rational {
  int32_t numerator;
  int32_t denominator;
};

// Options record of the interface; only `flags` is read here.
struct PVK_CMOPTION {
  uint32_t flags;
  uint32_t dutyLimit[5];
  uint32_t kSaveMode;
  int32_t threshold;
  uint32_t reserved;
};
inline constexpr uint32_t kOptionBlackPoint = 0x1;

enum ElementKind : uint32_t {
  kElementEmpty = 0,
  kElementMatrix = 1,
  kElementRgbCurves = 2,
  kElementGrayCurve = 3,
  kElementLut = 4,
  kElementWhitePoint = 5,
  kElementBlackPoints = 6,
  kElementGradation = 7,
};

// One stage of a profile direction; the decoded tag records it points to
// belong to it.
struct ProfileElement {
  uint32_t kind;
  union {
    struct {
      void* tags[3];  // decoded "rXYZ", "gXYZ", "bXYZ" or "rTRC", "gTRC", "bTRC"; [0] "kTRC"
      uint32_t inverse;
    } curves;
    void* tag;                   // LUT tag or "grdi"
    Rational white[3];           // X, Y, Z
    Rational blackPoints[8];     // source {L*/100, X, Y, Z}, destination likewise
    uint8_t payload[64];
  };
};

enum MatchType : uint32_t { kMatchNone = 0, kMatchLut = 1, kMatchMatrix = 2, kMatchGray = 3 };

struct ProfileParam {
  int32_t elementCount;
  int32_t version;
  ColourCode inColour;
  ColourCode outColour;
  Rational illuminant[3];
  uint32_t matchType;
  ProfileElement* elements;
};

struct ProfilePair {
  PVKPS_Profile* sourceProfile;
  uint32_t sourceIntent;
  PVKPS_Profile* profile;
  uint32_t intent;
};

// Flags of the tag selection: [0] LUT, [1] colorant matrix, [2] RGB curves,
// [3] gray curve, [4] "grdi", [5] white point, [8] black points.
struct TagSelection {
  uint32_t flag[9];
};

ColourCode get_color_info(const char* signature);
int32_t get_channel_num(ColourCode code);
int32_t convert_ps_ret_code(int32_t code);

int32_t mg_open_profile(const PVK_CMMIO* source, PVKPS_Profile** profile);
int32_t mg_close_profile(PVKPS_Profile* profile);
int32_t check_profile(PVKPS_Profile* profile);
// Selector 0 device class, 1 colour space, 2 connection space.
int32_t mg_get_header_info(PVKPS_Profile* profile, uint32_t intent, uint32_t selector, uint32_t* out);
int32_t get_header_info_device_class(PVKPS_Profile* profile, uint32_t* out);
int32_t get_header_info_profile_version(PVKPS_Profile* profile, uint32_t* out);

int32_t check_tag_exist(PVKPS_Profile* profile, const char* signature);
int32_t get_tag_info(PVKPS_Profile* profile, const char* signature, void** record);
void* get_icc_tag(PVKPS_Profile* profile, const PVKPS_TagElement* entry);
void free_icc_tag(void* record);
int32_t get_white_point(PVKPS_Profile* profile, Rational xyz[3]);
uint32_t check_match_type(PVKPS_Profile* profile, uint32_t direction);

int32_t get_a2b_count(PVKPS_Profile* profile, uint32_t intent, TagSelection* selection, uint32_t matchType,
                      char tagName[5]);
int32_t get_b2a_count(PVKPS_Profile* profile, uint32_t intent, TagSelection* selection, uint32_t matchType,
                      char tagName[5]);

int32_t create_a2b_param(PVKPS_Profile* profile, uint32_t intent, uint32_t direction, ProfileParam* param);
int32_t create_b2a_param(const ProfilePair* pair, uint32_t direction, const PVK_CMOPTION* options,
                         ProfileParam* param);
int32_t mg_create_profile_param(const ProfilePair* pair, uint32_t direction, const PVK_CMOPTION* options,
                                ProfileParam* param);
int32_t mg_delete_profile_param(ProfileParam* param);

int32_t is_clut(PVKPS_Profile* profile, uint32_t intent, uint32_t direction);
void get_tag_table_name(uint32_t intent, char a2bName[5], char b2aName[5]);
