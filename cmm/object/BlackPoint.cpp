/*
 * Finds a profile's black point for a rendering intent and stores it as a scaled L value plus XYZ.
 * The two entry points at the end share Detect: a black point stated in the profile's own tag
 * wins, otherwise an estimate is made, clipped to at most L* 50 and stored. Estimates come from
 * the dark corner of a device-to-Lab table, from sending neutral black through a Lab-to-Lab link
 * built from the profile, or from fitting a curve to a full L ramp sent through such a link.
 * Estimators preset their result to a usable black, so many failures fall back to it, while
 * running out of memory is reported.
 */
#include <algorithm>
#include <cmath>
#include "cmm/object/BlackPoint.h"

#include <cstring>

#include "cmm/object/SamplingGrids.h"
#include "cmm/profile/IccTagReaders.h"

namespace {

enum : uint32_t { kClassOutput = 2, kClassLink = 3, kClassAbstract = 5, kClassNamed = 6 };
// White point X and Z on the scale where Y of white is 1.0, so Y itself needs no division in the
// conversions below.
constexpr double kD50X = 0.9642, kD50Z = 0.82491;
constexpr NormLab kNeutralBlack{0.0, kNeutralAB, kNeutralAB};

// The straight piece near zero meets the cube root at the threshold: both give about 0.20689 at t
// = 0.008856.
double LabF(double t) { return t > 0.008856 ? PVKCM_Pow(t, 1.0 / 3.0) : 7.787037037037037 * t + 0.1379310344827586; }
// Inverse of LabF, with the switch at the matching output value. It goes negative for t below
// 0.13793, which is why lab2xyz_d50 clamps its results at 0.
double LabG(double t) { return t > 0.2068930344229638 ? t * t * t : (t - 0.1379310344827586) * 0.12841854934601665; }

// Copied bytewise because the position inside a tag body need not be aligned for a 32-bit read.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Half(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uintptr_t Pointer(const uint8_t* p) {
  uintptr_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// An s15.16 word as the reader holds it: integer part low, fraction high.
double Fixed(uint32_t w) {
  // The integer half is signed and the fraction is always added: 0x80000001 gives 1 + 0.5 = 1.5,
  // and 0x8000FFFF gives -1 + 0.5 = -0.5.
  return static_cast<double>(static_cast<int16_t>(w & 0xFFFF)) + static_cast<double>(w >> 16) / 65536.0;
}
const uint8_t* Body(const void* record) { return static_cast<const uint8_t*>(record) + kIccTagBodyOffset; }
uint32_t TypeOf(const void* record) { return static_cast<const PVKPS_TagRecordHead*>(record)->type_index; }

// Truncates toward zero; the value must lie within about -32768 to 32768 or the cast overflows. L*
// 50, held as 0.5, becomes 32768.
int32_t Fraction(double v) { return static_cast<int32_t>(v * 65536.0); }

void Store(const NormLab& lab, BlackPointRecord* out) {
  double xyz[3];
  lab2xyz_d50(lab, xyz);
  out->v[0] = {Fraction(lab.L), 0x10000};
  for (int i = 0; i < 3; ++i) out->v[1 + i] = {Fraction(xyz[i]), 0x10000};
}

// The stated black point for the intent: 1 when the tag is there and
// decodes, 0 when it is absent, -2000 when the tag list cannot be had.
int32_t Stated(PVKPS_Profile* profile, uint32_t intent, bool destination, BlackPointRecord* out) {
  void* record = nullptr;
  const int32_t rc = get_tag_info(profile, "ebbp", &record);
  // Only lack of memory stops the detection. Any other failure counts as an absent tag, so the
  // caller goes on to its estimate.
  if (rc == CM_ERR_MEMORY) return rc;
  if (rc != CM_OK || record == nullptr || TypeOf(record) != kIccEbbp) {
    free_icc_tag(record);
    return 0;
  }
  // Intents 2 and 3 change places between the caller's numbering and the tag's order. The four
  // source triples come first, then the four destination ones, 12 bytes each: destination with
  // intent 2 gives slot 3, so the triple starts at 8 + 12 * 7 = 92.
  const uint32_t slot = intent == 0 ? 0 : intent == 1 ? 1 : intent == 2 ? 3 : 2;
  const uint8_t* xyzWords = Body(record) + 8 + 12 * ((destination ? 4 : 0) + slot);
  uint32_t words[3];
  double xyz[3];
  for (int i = 0; i < 3; ++i) {
    words[i] = Word(xyzWords + 4 * i);
    xyz[i] = Fixed(words[i]);
  }
  // The words are copied out by now; xyzWords points into the record and must not be used after
  // this.
  free_icc_tag(record);
  double lab[3];
  xyz2lab_d50(xyz, lab);
  // A damaged tag can give any XYZ: L* is kept inside what the record holds.
  const double l = std::isfinite(lab[0]) ? std::clamp(lab[0] * 655.36, -2147483648.0, 2147483647.0) : 0.0;
  out->v[0] = {static_cast<int32_t>(l), 0x10000};
  // Swapping the halves turns the reader's order into a plain numerator over 65536: 0x80000001
  // becomes 0x00018000, which is 98304 / 65536 = 1.5.
  for (int i = 0; i < 3; ++i) out->v[1 + i] = {static_cast<int32_t>(words[i] >> 16 | words[i] << 16), 0x10000};
  return 1;
}

int32_t MajorVersion(PVKPS_Profile* profile, int32_t* version) {
  uint32_t v = 0;
  const int32_t rc = get_header_info_profile_version(profile, &v);
  *version = static_cast<int32_t>(v);
  return rc;
}

// The round trip is read as Lab in and out on one grid: a profile whose
// connection space is damaged (grey, say) links to another number of
// channels, which would be read past the table.
bool ReadsAsLab(const LinkObject& link) {
  // The null tests must come before the grid counts are read. Equal counts matter because
  // get_roundtrip_result passes only the first one to the interpolation.
  return link.table != nullptr && link.gridCounts != nullptr && link.gridType == 2 && link.inChannels == 3 &&
         link.outChannels == 3 &&
         link.gridCounts[1] == link.gridCounts[0] && link.gridCounts[2] == link.gridCounts[0];
}

// Neutral black through {profile, first, profile, second}. A link that
// cannot be built leaves `out` as it is, unless memory ran out.
int32_t RoundTripBlack(PVKPS_Profile* profile, uint32_t first, uint32_t second, int32_t version, NormLab* out) {
  const PVK_CMPROFILE entries[2] = {{profile, first}, {profile, second}};
  LinkObject link{};
  const int32_t rc = mg_create_obj_lab2lab(entries, &link);
  // Both memory codes are folded into one. Every other failure returns CM_OK, so the caller's
  // preset black stands.
  if (rc == CM_ERR_MEMORY || rc == CM_ERR_HANDLE_MEMORY) return CM_ERR_MEMORY;
  if (rc != CM_OK) return CM_OK;
  NormLab black{};
  if (get_roundtrip_result(&link, version, &kNeutralBlack, &black) == CM_OK) *out = black;
  PVKOB_FreeObj(&link);
  return CM_OK;
}

}  // namespace

// The result is in L* 0..100 with a and b offset by 128, not in NormLab scale: D50 white gives
// 100, 128, 128. Callers divide by 100 and 255 to get a NormLab.
void xyz2lab_d50(const double xyz[3], double lab[3]) {
  const double fx = LabF(xyz[0] / kD50X), fy = LabF(xyz[1]), fz = LabF(xyz[2] / kD50Z);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy) + 128.0;
  lab[2] = 200.0 * (fy - fz) + 128.0;
}

// Takes the normalised form, L over 100 and the offset a and b over 255. L = 0.5 gives fy = 66 /
// 116 = 0.569 and Y of about 0.184. Strong a or b on a dark colour would give negative X or Z,
// hence the clamps.
void lab2xyz_d50(const NormLab& lab, double xyz[3]) {
  const double fy = (100.0 * lab.L + 16.0) / 116.0;
  const double fx = fy + (255.0 * lab.a - 128.0) / 500.0;
  const double fz = fy - (255.0 * lab.b - 128.0) / 200.0;
  xyz[0] = kD50X * cm_max(0.0, LabG(fx));
  xyz[1] = cm_max(0.0, LabG(fy));
  xyz[2] = kD50Z * cm_max(0.0, LabG(fz));
}

// Fits y = a x² + b x + c through the normal equations and returns where the curve crosses zero,
// limited to 0..50. Too few points, an unsolvable system or no crossing give 0.
double RootOfLeastSquaresFitQuadraticCurve(int32_t n, const double* x, const double* y) {
  if (n < 4) return 0.0;
  double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[i], yi = y[i], x2 = xi * xi;
    sx += xi;
    sx2 += x2;
    sx3 += x2 * xi;
    sx4 += x2 * x2;
    sy += yi;
    sxy += xi * yi;
    sx2y += x2 * yi;
  }
  // Sums of powers of x, ordered so that the solution comes out constant term first.
  const MAT3 m = {{static_cast<double>(n), sx, sx2}, {sx, sx2, sx3}, {sx2, sx3, sx4}};
  VEC3 b, r;
  mg_VEC3init(b, sy, sxy, sx2y);
  if (!mg_MAT3solve(r, m, b)) return 0.0;
  const double c = r[0], bb = r[1], a = r[2];
  double root;
  // With almost no curvature the division by 2a would blow up, so the fit is treated as a line: c
  // = -0.5 and bb = 0.1 give the root 5.
  if (PVKCM_fabs(a) >= 1.0e-10) {
    const double d = bb * bb - 4.0 * a * c;
    if (d <= 0) return 0.0;
    // Of the two roots this is the one where the curve rises, for either sign of a, since the
    // slope there is +sqrt(d).
    root = (PVKCM_Sqrt(d) - bb) / (2.0 * a);
  } else {
    root = -c / bb;
  }
  return cm_min(50.0, cm_max(0.0, root));
}

// Builds a sampled Lab-to-Lab link from two profile and intent pairs. On success the caller owns
// the link and must release it with PVKOB_FreeObj.
int32_t mg_create_obj_lab2lab(const PVK_CMPROFILE entries[2], LinkObject* out) {
  if (entries == nullptr || out == nullptr || entries[0].profile == nullptr || entries[1].profile == nullptr) {
    return CM_ERR_ARGUMENT;
  }
  uint32_t pcs = 0;
  for (int i = 0; i < 2; ++i) {
    const int32_t rc = mg_get_header_info(entries[i].profile, 0, 2, &pcs);
    if (rc != CM_OK) return rc;
  }
  ProfileParam records[2] = {};
  const PVK_CMOPTION none{};
  int32_t rc = CM_OK;
  int32_t made = 0;
  for (int i = 0; i < 2 && rc == CM_OK; ++i) {
    uint32_t cls = 0;
    rc = mg_get_header_info(entries[i].profile, 0, 0, &cls);
    if (rc != CM_OK) break;
    // Link, abstract and named-colour profiles are refused, since they offer no device space to go
    // into and back out of.
    if (cls == kClassLink || cls == kClassAbstract || cls == kClassNamed) {
      rc = CM_ERR_NOT_SUPPORTED;
      break;
    }
    const ProfilePair pair{entries[i].profile, entries[i].intent, entries[i].profile, entries[i].intent};
    // The direction flag differs between the two entries, so the pair runs opposite ways through
    // the device space and the chain both starts and ends in Lab.
    rc = mg_create_profile_param(&pair, i == 0 ? 1 : 0, &none, &records[i]);
    // Counts a record whose creation failed too, so that whatever it had already been given is
    // released below.
    made = i + 1;
  }
  FilterGraph graphs[2] = {};
  ConnectParam chain{};
  if (rc == CM_OK) rc = create_filtergraph(records, 2, graphs);
  if (rc == CM_OK) rc = create_connect_param(graphs, 2, &chain);
  // Records and graphs are released on success and failure alike; from here on only the chain is
  // used.
  for (int i = 0; i < made; ++i) {
    if (records[i].elements != nullptr) mg_delete_profile_param(&records[i]);
  }
  for (FilterGraph& g : graphs) clear_arena(&g);
  if (rc != CM_OK) return rc;
  const uint32_t points = mg_get_sampling_grids().labRoundTrip;
  uint32_t counts[16];
  // The same count on every axis is what ReadsAsLab later insists on.
  for (uint32_t& c : counts) c = points;
  const LinkParams params{kGridUniform, 2, 16, 0, counts, 0, nullptr};
  *out = LinkObject{};
  const uint32_t flags = 0x4;
  rc = PVKOB_CreateObj(&params, &chain, &flags, out, 0);
  delete_connect_param(&chain);
  return rc;
}

int32_t get_roundtrip_result(const LinkObject* link, int32_t labVersion, const NormLab* in, NormLab* out) {
  if (link == nullptr || link->table == nullptr || link->gridCounts == nullptr || in == nullptr || out == nullptr) {
    return CM_ERR_ARGUMENT;
  }
  if (!ReadsAsLab(*link)) return CM_ERR_REJECTED;
  // The table is borrowed from the link, which must stay alive during the interpolation.
  const PVKCM_InterpTable table{2, link->gridCounts[0], 16, link->table};
  double v[3] = {in->L, in->a, in->b}, r[3] = {};
  // Version 2 Lab puts full scale at 65280 of 65535, so inputs are scaled by 256/257 before the
  // lookup and results by 257/256 after it. Through an identity table, L = 1.0 goes in as 0.9961
  // and comes back as 1.0.
  if (labVersion == 2) {
    for (double& x : v) x *= 0.9961089494163424;
  }
  PVKCM_Interpolate(0, &table, v, r);
  if (labVersion == 2) {
    for (double& x : r) x *= 1.00390625;
  }
  *out = NormLab{r[0], r[1], r[2]};
  return CM_OK;
}

int32_t get_darkest_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space, NormLab* out) {
  *out = kNeutralBlack;
  int32_t version = 0;
  // A header that cannot be read does not stop the estimate; its code is kept and returned at the
  // end, with the result still filled in.
  const int32_t result = MajorVersion(profile, &version);
  char a2bName[5], b2aName[5];
  get_tag_table_name(intent, a2bName, b2aName);
  void* a2b = nullptr;
  void* b2a = nullptr;
  int32_t rc = get_tag_info(profile, a2bName, &a2b);
  if (rc == CM_OK) rc = get_tag_info(profile, b2aName, &b2a);
  // A tag list that cannot be made is no answer about the profile's black.
  if (rc == CM_ERR_MEMORY) {
    free_icc_tag(a2b);
    free_icc_tag(b2a);
    return rc;
  }
  const bool both = a2b != nullptr && b2a != nullptr;
  // Y is the second channel of XYZ, L* the first of Lab.
  const uint32_t component = pcs == kColourXYZ ? 1 : 0;
  // 16-bit XYZ in a LUT is u1.15 (32768 = 1.0); read over 65535 it would
  // halve Y and report a black twice as deep.
  const double full16 = pcs == kColourXYZ ? 32768.0 : 65535.0;
  bool known = pcs == kColourXYZ || pcs == kColourLab;
  double value = 0.0;
  if (known && a2b != nullptr) {
    const uint8_t* body = Body(a2b);
    const uint32_t type = TypeOf(a2b);
    // Index of the value (inputs all 0 or all at their last grid point).
    auto index = [&](uint32_t g) -> uint64_t {
      // Outside CMYK the darkest node is the first, with all inputs 0. For CMYK it is the last,
      // and the expression equals (G^4 - 1) * 3 + component: G = 2 gives node 15 and index 45 for
      // L*. 64 bits are needed, as G = 255 passes 12 billion.
      if (space != kColourCMYK) return component;
      const uint64_t G = g;
      return ((G * G * G + G * G + G) * (G - 1) + G - 1) * 3 + component;
    };
    // CMYK is read only when the profile has tables in both directions.
    const bool wanted = space == kColourRGB || space == kColourGray || (space == kColourCMYK && both);
    if (type != kIccMft2 && type != kIccMft1 && type != kIccMAB && type != kIccMBA) {
      known = false;
    } else if (wanted && body[9] == 3) {
      if (type == kIccMft2 || type == kIccMft1) {
        const uint32_t g = body[10];
        const auto* clut = reinterpret_cast<const uint8_t*>(Pointer(body + (type == kIccMft2 ? 56 : 48) + 8));
        // The input channel count must match the colour space, because the index above assumes
        // that many axes.
        if (g >= 1 && clut != nullptr && body[8] == (space == kColourCMYK ? 4 : space == kColourRGB ? 3 : 1)) {
          const uint64_t i = index(g);
          value = type == kIccMft2 ? Half(clut + 2 * i) / full16 : clut[i] / 255.0;
        }
      } else if (type == kIccMAB) {
        const auto* clut = reinterpret_cast<const uint8_t*>(Pointer(body + 32 + 8));
        // The last entry is indexed with the first input's grid count: grids
        // that differ would put it past the table.
        bool even = clut != nullptr && clut[0] >= 1 && body[8] <= 16 && (clut[16] == 1 || clut[16] == 2);
        for (uint32_t k = 1; even && k < body[8]; ++k) even = clut[k] == clut[0];
        // A zero offset word means that the tag carries no CLUT; the value then stays 0, which is
        // plain black.
        if (Word(body + 24) != 0 && even && body[8] == (space == kColourCMYK ? 4 : space == kColourRGB ? 3 : 1)) {
          const uint64_t i = index(clut[0]);
          value = clut[16] == 2 ? Half(clut + 19 + 2 * i) / full16 : clut[19 + i] / 255.0;
        }
      }
    }
  }
  free_icc_tag(a2b);
  free_icc_tag(b2a);
  // An unsupported connection space or tag type leaves the neutral black set at the start.
  if (!known) return result;
  if (pcs == kColourXYZ) {
    const double xyz[3] = {0.0, value, 0.0};
    double lab[3];
    xyz2lab_d50(xyz, lab);
    *out = NormLab{lab[0] / 100.0, lab[1] / 255.0, lab[2] / 255.0};
  } else {
    *out = NormLab{value, kNeutralAB, kNeutralAB};
  }
  return result;
}

int32_t get_detect_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space, NormLab* out) {
  *out = kNeutralBlack;
  // CMYK with intent 1 goes into the device by intent 0 and back by intent 1, so the result is the
  // black that the device table really reaches.
  if (intent == 1 && space == kColourCMYK) {
    int32_t version = 0;
    const int32_t rc = MajorVersion(profile, &version);
    if (rc != CM_OK) return rc;
    return RoundTripBlack(profile, 0, 1, version, out);
  }
  if (space != kColourLab) return get_darkest_black_point(profile, intent, pcs, space, out);
  return CM_OK;
}

// Sends an L ramp through the profile and back, then finds the input L at which the output starts
// to climb away from its darkest value.
int32_t get_detect_dst_black_point_for_lut(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space,
                                           NormLab* out) {
  int32_t version = 0;
  int32_t rc = MajorVersion(profile, &version);
  if (rc != CM_OK) return rc;
  NormLab initial = kNeutralBlack;
  // Intent 1 starts from the detected black; the others start from neutral black.
  if (intent == 1 && (rc = get_detect_black_point(profile, 1, pcs, space, &initial)) != CM_OK) return rc;
  const PVK_CMPROFILE entries[2] = {{profile, intent}, {profile, 1}};
  LinkObject link{};
  rc = mg_create_obj_lab2lab(entries, &link);
  if (rc == CM_ERR_MEMORY || rc == CM_ERR_HANDLE_MEMORY) return CM_ERR_MEMORY;
  *out = NormLab{0.0, initial.a, initial.b};
  // From here on, an early exit that leaves the result alone means L = 0 with the starting a and
  // b.
  if (rc != CM_OK) return CM_OK;
  if (!ReadsAsLab(link)) {
    PVKOB_FreeObj(&link);
    return CM_OK;
  }
  double inRamp[256], outRamp[256];
  // Keeps a and b within 50 units of neutral (128 - 50 = 78, 128 + 50 = 178), so that a strongly
  // coloured black does not drag the whole ramp off the grey axis.
  const NormLab probe{0, cm_min(cm_max(initial.a, 78.0 / 255.0), 178.0 / 255.0),
                      cm_min(cm_max(initial.b, 78.0 / 255.0), 178.0 / 255.0)};
  for (int l = 0; l < 256; ++l) {
    NormLab in = probe, result{};
    in.L = l / 255.0;
    get_roundtrip_result(&link, version, &in, &result);
    inRamp[l] = 100.0 * l / 255.0;
    outRamp[l] = 100.0 * result.L;
  }
  PVKOB_FreeObj(&link);
  // Working down from the top makes the ramp non-decreasing from entry 1 up: 12 followed by 11
  // becomes 11, 11.
  for (int l = 254; l >= 1; --l) outRamp[l] = cm_min(outRamp[l], outRamp[l + 1]);
  // The negated test also catches NaN. Passing it guarantees a non-zero divisor for the
  // normalisation below.
  if (!(outRamp[255] > outRamp[0])) return CM_OK;
  const double minL = outRamp[0], maxL = outRamp[255];
  if (intent == 1) {
    bool straight = true;
    for (int l = 0; l < 256 && straight; ++l) {
      // Only inputs more than a fifth of the output range above the minimum are compared: with
      // outputs from 10 to 100, those above 28. If all stay within 4 L* of the input, the starting
      // black is kept.
      if (inRamp[l] > minL + 0.2 * (maxL - minL) && PVKCM_fabs(inRamp[l] - outRamp[l]) >= 4.0) straight = false;
    }
    if (straight) {
      *out = initial;
      return CM_OK;
    }
  }
  // Part of the normalised ramp used for the fit: above the flat toe, but low enough to follow the
  // shadow slope.
  const double lo = intent == 1 ? 0.1 : 0.03, hi = intent == 1 ? 0.5 : 0.25;
  double x[256], y[256];
  int32_t n = 0;
  for (int l = 0; l < 256; ++l) {
    // With the darkest output mapped to 0, the zero of the fitted curve is the input L* where the
    // ramp would leave black.
    const double yr = (outRamp[l] - minL) / (maxL - minL);
    if (yr >= lo && yr < hi) {
      x[n] = inRamp[l];
      y[n] = yr;
      ++n;
    }
  }
  // The root is in L* units and the record holds L over 100: a root of 12 is stored as 0.12.
  if (n >= 3) out->L = cm_max(0.0, RootOfLeastSquaresFitQuadraticCurve(n, x, y) / 100.0);
  return CM_OK;
}

namespace {

// Stated black point first; otherwise the estimate (intents 0..2 only,
// intent 3 keeps neutral black), clipped, converted and stored.
template <typename Estimate, typename Clip>
int32_t Detect(PVKPS_Profile* profile, uint32_t intent, bool destination, BlackPointRecord* out, Estimate estimate,
               Clip clip) {
  if (out == nullptr) return CM_ERR_ARGUMENT;
  int32_t rc = Stated(profile, intent, destination, out);
  // 1 means that Stated has already filled the record, so there is nothing to estimate or clip.
  if (rc != 0) return rc < 0 ? rc : CM_OK;
  NormLab lab = kNeutralBlack;
  // A failed estimate returns before Store, leaving the caller's record unwritten.
  if (intent <= 2 && (rc = estimate(&lab)) != CM_OK) return rc;
  clip(&lab);
  Store(lab, out);
  return CM_OK;
}

}  // namespace

int32_t get_detect_src_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space,
                                   BlackPointRecord* out) {
  auto estimate = [&](NormLab* lab) -> int32_t {
    int32_t version = 0;
    uint32_t cls = 0;
    int32_t rc = MajorVersion(profile, &version);
    if (rc == CM_OK) rc = mg_get_header_info(profile, 0, 0, &cls);
    if (rc != CM_OK) return rc;
    // Output-class CMYK profiles are measured by the round trip, returning by the requested
    // intent; other classes have their table corner read instead.
    if (space == kColourCMYK && cls == kClassOutput) return RoundTripBlack(profile, 0, intent, version, lab);
    if (space == kColourLab) return CM_OK;
    return get_darkest_black_point(profile, intent, pcs, space, lab);
  };
  // At most L* 50, always neutral.
  auto clip = [](NormLab* lab) { *lab = NormLab{cm_min(lab->L, 0.5), kNeutralAB, kNeutralAB}; };
  return Detect(profile, intent, false, out, estimate, clip);
}

int32_t get_detect_dst_black_point(PVKPS_Profile* profile, uint32_t intent, uint32_t pcs, uint32_t space,
                                   BlackPointRecord* out) {
  auto estimate = [&](NormLab* lab) -> int32_t {
    const bool lut = is_clut(profile, intent, 1) != 0 &&
                     (space == kColourRGB || space == kColourGray || space == kColourCMYK);
    // Only table-based device profiles get the ramp fit; the rest use the simpler detection.
    return lut ? get_detect_dst_black_point_for_lut(profile, intent, pcs, space, lab)
               : get_detect_black_point(profile, intent, pcs, space, lab);
  };
  // Outside 0..L* 50: held at the edge and made neutral; inside, a and b stay.
  auto clip = [](NormLab* lab) {
    if (lab->L > 0.5 || lab->L < 0.0) *lab = NormLab{lab->L > 0.5 ? 0.5 : 0.0, kNeutralAB, kNeutralAB};
  };
  return Detect(profile, intent, true, out, estimate, clip);
}
