// Black points of a source and a destination profile for black-point
// compensation: stated in the private "ebbp" tag, or estimated from the
// profile's tables and from a Lab -> Lab round trip through the profile.
#pragma once
#include <cstdint>

#include "cmm/object/CmObject.h"

// {L*/100, (a*+128)/255, (b*+128)/255}.
struct NormLab {
  double L;
  double a;
  double b;
};

// {L*/100, X, Y, Z} as fractions over 0x10000.
struct BlackPointRecord {
  Rational v[4];
};

inline constexpr double kNeutralAB = 128.0 / 255.0;

// XYZ (D50 relative) -> {L*, a*+128, b*+128}, unclipped.
void xyz2lab_d50(const double xyz[3], double lab[3]);
void lab2xyz_d50(const NormLab& lab, double xyz[3]);
double RootOfLeastSquaresFitQuadraticCurve(int32_t n, const double* x, const double* y);

// A sampled PCS -> PCS link through two profiles: the first entry's
// PCS-to-device direction, then the second entry's device-to-PCS direction.
// Release it with PVKOB_FreeObj.
int32_t mg_create_obj_lab2lab(const PVK_CMPROFILE entries[2], LinkObject* out);
int32_t get_roundtrip_result(const LinkObject* link, int32_t labVersion, const NormLab* in, NormLab* out);

int32_t get_darkest_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space, NormLab* out);
int32_t get_detect_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space, NormLab* out);
int32_t get_detect_dst_black_point_for_lut(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space,
                                           NormLab* out);
// Fill the record (which the caller initialises) on success; a failure
// leaves it untouched. -2000 when memory runs out on the way, which the
// caller must not take for "no black point".
int32_t get_detect_src_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space,
                                   BlackPointRecord* out);
int32_t get_detect_dst_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space,
                                   BlackPointRecord* out);
