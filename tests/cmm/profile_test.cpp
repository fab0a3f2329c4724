/*
 * Checks the ICC profile reader on profiles built in memory, read from disk or serialized by
 * Little CMS, which serves as an independent reference for header fields and raw tag bytes. The
 * usual path is to open a byte image, list the tag directory by index, fetch a tag's raw bytes by
 * signature, then decode them in a sizing pass and a filling pass. Other tests cover refusals,
 * damaged directories, failing allocations, and the tag manager with its 8-bit XYZ and Lab
 * conversions. Allocation checks share one global counter and one armed failure.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cmm/profile/IccProfile.h"
#include "cmm/profile/IccTagReaders.h"
#include "testkit/cmm/IccTestProfiles.h"
#include "tests/cmm/IccBytes.h"
#include "tests/frame/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns the bytes the descriptor points at, so they stay in place until the destructor has closed
// the profile. A refused open leaves p null and the reason in code.
struct Opened {
  Bytes bytes;
  PVK_CMMIO io{};
  PVKPS_Profile* p = nullptr;
  int32_t code = 0;
  explicit Opened(Bytes b) : bytes(std::move(b)) {
    io = PVK_CMMIO{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
    code = PVKPS_OpenProfile(&io, &p);
  }
  ~Opened() {
    if (p != nullptr) PVKPS_CloseProfile(p);
  }
};

// Takes ownership of h and closes it whether or not saving works. The first call, without a
// buffer, yields the size; a null handle or a failed sizing gives an empty result.
Bytes Save(cmsHPROFILE h) {
  cmsUInt32Number n = 0;
  Bytes out;
  if (h != nullptr && cmsSaveProfileToMem(h, nullptr, &n)) {
    out.resize(n);
    cmsSaveProfileToMem(h, out.data(), &n);
  }
  if (h != nullptr) cmsCloseProfile(h);
  return out;
}

// Spells the signature from its highest byte down: 0x58595A20 becomes "XYZ ".
std::string Sig(cmsUInt32Number v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The reader's header and tags against Little CMS reading the same bytes.
void CompareWithLcms(const Bytes& bytes, const std::string& what) {
  SCOPED_TRACE(what);
  Opened o(bytes);
  ASSERT_EQ(o.code, 0);
  cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  ASSERT_NE(h, nullptr);
  PVKPS_Header header;
  ASSERT_EQ(PVKPS_GetProfileHeader(o.p, &header), 0);
  EXPECT_EQ(std::string(header.device_class, 4), Sig(cmsGetDeviceClass(h)));
  EXPECT_EQ(std::string(header.colour_space, 4), Sig(cmsGetColorSpace(h)));
  EXPECT_EQ(std::string(header.connection_space, 4), Sig(cmsGetPCS(h)));
  const cmsUInt32Number encoded = cmsGetEncodedICCversion(h);
  // The reader keeps each version byte with its half-bytes swapped. For version 4.3 Little CMS
  // returns 0x04300000; the reader's major then has 4 in its high half and minor has 3 in its low
  // half.
  EXPECT_EQ((header.major >> 4) & 0xF, (encoded >> 24) & 0xF);
  EXPECT_EQ(header.major & 0xF, (encoded >> 28) & 0xF);
  EXPECT_EQ(header.minor & 0xF, (encoded >> 20) & 0xF);
  EXPECT_EQ((header.minor >> 4) & 0xF, (encoded >> 16) & 0xF);
  uint32_t count = 0;
  ASSERT_EQ(PVKPS_GetProfileCountElement(o.p, &count), 0);
  ASSERT_EQ(count, static_cast<uint32_t>(cmsGetTagCount(h)));
  for (uint32_t i = 0; i < count; ++i) {
    PVKPS_TagElement e{};
    ASSERT_EQ(PVKPS_GetProfileElementTag(o.p, static_cast<int32_t>(i), &e), 0);
    const cmsTagSignature sig = cmsGetTagSignature(h, i);
    EXPECT_EQ(std::string(e.signature), Sig(sig));
    const cmsUInt32Number n = cmsReadRawTag(h, sig, nullptr, 0);
    Bytes lcms(n), ours(e.size);
    cmsReadRawTag(h, sig, lcms.data(), n);
    ASSERT_EQ(PVKPS_GetProfileElement(o.p, &e, ours.data()), 0);
    // Cutting to the shorter length lets the directory report more bytes than Little CMS returns,
    // while a shorter tag still fails because the vector sizes differ.
    ours.resize(n < e.size ? n : e.size);
    EXPECT_EQ(ours, lcms) << e.signature;
  }
  cmsCloseProfile(h);
}

}  // namespace

TEST(IccProfile, AgreesWithLittleCmsOnGeneratedProfiles) {
  const auto profiles = zr::testkit::StandardTestProfiles();
  ASSERT_EQ(profiles.size(), 7u);
  for (const auto& profile : profiles) {
    ASSERT_FALSE(profile.bytes.empty()) << profile.name;
    CompareWithLcms(profile.bytes, profile.name);
  }
  CompareWithLcms(Save(cmsCreateXYZProfile()), "XYZ");
}

// Every tag of the generated profiles goes through the tag readers' two
// passes; the known types decode (the sizing and filling agree).
TEST(IccProfile, GeneratedTagsDecode) {
  for (const auto& profile : zr::testkit::StandardTestProfiles()) {
    Opened o(profile.bytes);
    ASSERT_EQ(o.code, 0) << profile.name;
    uint32_t count = 0;
    PVKPS_GetProfileCountElement(o.p, &count);
    for (uint32_t i = 0; i < count; ++i) {
      PVKPS_TagElement e{};
      ASSERT_EQ(PVKPS_GetProfileElementTag(o.p, static_cast<int32_t>(i), &e), 0);
      Bytes raw(e.size);
      ASSERT_EQ(PVKPS_GetProfileElement(o.p, &e, raw.data()), 0);
      uint32_t needed = 0;
      // Without a record buffer the call just reports the size in needed. It succeeds for unknown
      // types too, so this check comes before they are skipped.
      ASSERT_EQ(PVKPS_GetProfileDetailTagData(o.p, static_cast<int32_t>(raw.size()), raw.data(), &needed, nullptr), 0);
      const std::string type(reinterpret_cast<const char*>(raw.data()), 4);
      const bool known = type == "curv" || type == "para" || type == "XYZ " || type == "mft2" || type == "mft1" ||
                         type == "mAB " || type == "mBA " || type == "sf32" || type == "mluc" || type == "chrm" ||
                         type == "sig " || type == "text" || type == "desc";
      if (!known) continue;
      // The decoded body starts at byte 44 of the record, so a size of 44 or less would mean
      // nothing was decoded.
      EXPECT_GT(needed, 44u) << profile.name << " " << e.signature << " " << type;
      Bytes record(needed, 0);
      EXPECT_EQ(PVKPS_GetProfileDetailTagData(o.p, static_cast<int32_t>(raw.size()), raw.data(), &needed,
                                              record.data()),
                0)
          << profile.name << " " << e.signature;
    }
  }
}

// The 2x3x5 table and the private tags decode to what was written.
TEST(IccProfile, GridTableAndPrivateTags) {
  Bytes grdi = {'g', 'r', 'd', 'i', 0, 0, 0, 0, 0, 7, 0, 8, 0, 2, 0x12, 0x34, 0xAB, 0xCD};
  Bytes ebbp = {'e', 'b', 'b', 'p', 0, 0, 0, 0};
  for (int i = 0; i < 24; ++i) {
    // Big-endian 16.16 fixed point: integer part i and fraction 0x8000, so word 5 stands for 5.5.
    const uint8_t word[4] = {0, static_cast<uint8_t>(i), 0x80, 0};
    ebbp.insert(ebbp.end(), word, word + 4);
  }
  Opened o(zr::testkit::GridProfile(grdi, ebbp));
  ASSERT_EQ(o.code, 0);
  // Finds the tag by walking the directory, then fetches and decodes it. An absent tag leaves
  // e.size at 0 and fails the fetch expectation. With a repeated signature the last entry would
  // supply the size.
  auto decode = [&](const char* sig) {
    PVKPS_TagElement e{};
    std::memcpy(e.signature, sig, 5);
    uint32_t count = 0;
    PVKPS_GetProfileCountElement(o.p, &count);
    for (uint32_t i = 0; i < count; ++i) {
      PVKPS_TagElement t{};
      PVKPS_GetProfileElementTag(o.p, static_cast<int32_t>(i), &t);
      if (std::string(t.signature) == sig) e = t;
    }
    Bytes raw(e.size);
    EXPECT_EQ(PVKPS_GetProfileElement(o.p, &e, raw.data()), 0) << sig;
    uint32_t needed = 0;
    PVKPS_GetProfileDetailTagData(o.p, static_cast<int32_t>(raw.size()), raw.data(), &needed, nullptr);
    Bytes record(needed, 0);
    if (needed > 0) {
      EXPECT_EQ(PVKPS_GetProfileDetailTagData(o.p, static_cast<int32_t>(raw.size()), raw.data(), &needed,
                                              record.data()),
                0);
    }
    return record;
  };
  // Reads a 64-bit address stored in the record body. It uses memcpy because 44 + 16 and 44 + 40
  // are not multiples of 8. The address has to lie inside the record: raw is gone once decode
  // returns, whereas the record's heap buffer survives being moved out.
  auto ptr = [](const Bytes& record, size_t at) {
    uint64_t p;
    std::memcpy(&p, record.data() + 44 + at, 8);
    return p == 0 ? static_cast<const uint8_t*>(nullptr) : reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(p));
  };
  const Bytes a2b = decode("A2B0");
  ASSERT_GT(a2b.size(), 44u);
  EXPECT_EQ(std::memcmp(a2b.data() + 44, "mAB ", 4), 0);
  const uint8_t* clut = ptr(a2b, 40);
  ASSERT_NE(clut, nullptr);
  EXPECT_EQ(clut[0], 2);
  EXPECT_EQ(clut[1], 3);
  EXPECT_EQ(clut[2], 5);
  EXPECT_EQ(clut[3], 0);
  ASSERT_EQ(clut[16], 2);
  const std::vector<uint16_t> expected = zr::testkit::GridClutValues();
  for (size_t i = 0; i < expected.size(); ++i) {
    uint16_t v;
    // The values start at odd byte 19, straight after the header, so they are copied out instead
    // of read through a uint16_t pointer. They are already in host byte order.
    std::memcpy(&v, clut + 19 + 2 * i, 2);
    EXPECT_EQ(v, expected[i]) << i;
  }
  const Bytes g = decode("grdi");
  ASSERT_EQ(g.size(), 44u + 2 * 2 + 32);
  const uint8_t* values = ptr(g, 16);
  ASSERT_NE(values, nullptr);
  uint16_t v0, v1;
  std::memcpy(&v0, values, 2);
  std::memcpy(&v1, values + 2, 2);
  EXPECT_EQ(v0, 0x1234);
  EXPECT_EQ(v1, 0xABCD);
  const Bytes e = decode("ebbp");
  ASSERT_EQ(e.size(), 44u + 104);
  uint16_t integer, fraction;
  // Skips the 44-byte record header, 8 bytes of body and five 4-byte words to reach word 5.
  std::memcpy(&integer, e.data() + 44 + 8 + 4 * 5, 2);
  std::memcpy(&fraction, e.data() + 44 + 8 + 4 * 5 + 2, 2);
  EXPECT_EQ(integer, 5);
  EXPECT_EQ(fraction, 0x8000);
}

TEST(IccProfile, AgreesWithLittleCmsOnInstalledProfiles) {
  const std::filesystem::path folder = "/usr/share/color/icc";
  int seen = 0;
  std::error_code ec;
  // With ec given, a missing folder yields an empty walk instead of an exception, and the test
  // ends up skipped. Subfolders are not entered, and a failed ASSERT in the comparison ends that
  // file's check, not the loop.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".icc" || !entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CompareWithLcms(bytes, entry.path().string());
    ++seen;
  }
  if (seen == 0) GTEST_SKIP() << "no installed profiles";
}

TEST(IccProfile, HeaderFieldsAndVersions) {
  IccBytes v2;
  Opened o(v2.Build());
  ASSERT_EQ(o.code, 0);
  PVKPS_Header h;
  ASSERT_EQ(PVKPS_GetProfileHeader(o.p, &h), 0);
  EXPECT_EQ((h.major >> 4) & 0xF, 2u);
  EXPECT_EQ(h.minor & 0xF, 1u);
  EXPECT_EQ((h.minor >> 4) & 0xF, 0u);
  EXPECT_EQ(h.date[0], 2021);
  EXPECT_EQ(h.flag_bits[0], 1u);
  EXPECT_EQ(h.flag_bits[1], 0u);
  EXPECT_EQ(h.flag_bits[2], 1u);
  EXPECT_EQ(h.flag_half, 9u);
  EXPECT_EQ(h.illuminant.x.integer, 1);
  EXPECT_EQ(std::string(h.colour_space, 4), "CMYK");

  IccBytes v4;
  v4.version[0] = 0x04;
  v4.version[1] = 0x30;
  Opened o4(v4.Build());
  ASSERT_EQ(PVKPS_GetProfileHeader(o4.p, &h), 0);
  EXPECT_EQ((h.major >> 4) & 0xF, 4u);
  EXPECT_EQ(h.minor & 0xF, 3u);
}

struct OpenCase {
  const char* name;
  Bytes bytes;
  int32_t code;
};

class IccProfileOpen : public ::testing::TestWithParam<OpenCase> {};

// Refused profiles leave nothing allocated.
TEST_P(IccProfileOpen, Codes) {
  const int64_t live = ecMem_LiveBlocks();
  {
    // The inner scope closes an accepted profile before the blocks are counted again.
    Opened o(GetParam().bytes);
    EXPECT_EQ(o.code, GetParam().code);
    EXPECT_EQ(o.p == nullptr, GetParam().code != 0);
  }
  EXPECT_EQ(ecMem_LiveBlocks(), live);
}

namespace {
Bytes Named() {
  IccBytes b;
  b.device_class = "nmcl";
  return b.Build();
}
Bytes NoAcsp() {
  // An ICC header carries "acsp" in bytes 36 to 39, so this spoils its first letter.
  Bytes b = IccBytes().Build();
  b[36] = 'x';
  return b;
}
Bytes HeaderCut() {
  Bytes b = IccBytes().Build();
  // 60 bytes keep "acsp" but cut the 128-byte header, whereas the 39-byte case below ends one byte
  // before that signature is complete.
  b.resize(60);
  return b;
}
Bytes TableTooLong() {
  IccBytes p;
  p.tags = {{"desc", Bytes(8, 1)}};
  Bytes b = p.Build();
  // The tag count sits right after the header; 1000 entries of 12 bytes need 12000 bytes, far more
  // than there are.
  IccBytes::Put32(b, 128, 1000);
  return b;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, IccProfileOpen,
    ::testing::Values(OpenCase{"Plain", IccBytes().Build(), 0}, OpenCase{"NoAcsp", NoAcsp(), PVKPS_ERR_NOT_PROFILE},
                      OpenCase{"Short", Bytes(39, 0), PVKPS_ERR_NOT_PROFILE},
                      OpenCase{"HeaderCut", HeaderCut(), PVKPS_ERR_NOT_PROFILE},
                      OpenCase{"NamedColour", Named(), PVKPS_ERR_REFUSED},
                      OpenCase{"TagTableLongerThanData", TableTooLong(), PVKPS_ERR_UNREADABLE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IccProfile, MissingFileAndArguments) {
  TempDir dir;
  const std::string path = dir / "none.icc";
  PVK_CMMIO io{1, const_cast<char*>(path.c_str()), 0, 0};
  // Starts from a non-null value so that the check below proves a failed open clears it.
  PVKPS_Profile* p = reinterpret_cast<PVKPS_Profile*>(&io);
  EXPECT_EQ(PVKPS_OpenProfile(&io, &p), PVKPS_ERR_UNREADABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PVKPS_OpenProfile(nullptr, &p), PVKPS_ERR_ARGUMENT);
  EXPECT_EQ(PVKPS_CloseProfile(nullptr), PVKPS_ERR_ARGUMENT);
  // The same profile from a file.
  const Bytes bytes = IccBytes().Build();
  const std::string file = dir / "p.icc";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened below.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  PVK_CMMIO from_file{1, const_cast<char*>(file.c_str()), 0, 0};
  ASSERT_EQ(PVKPS_OpenProfile(&from_file, &p), 0);
  EXPECT_EQ(PVKPS_CloseProfile(p), 0);
}

TEST(IccProfile, TagTableAndElements) {
  IccBytes b;
  Opened empty(b.Build());
  uint32_t count = 9;
  PVKPS_TagElement e{};
  ASSERT_EQ(PVKPS_GetProfileCountElement(empty.p, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(PVKPS_GetProfileElementTag(empty.p, 0, &e), PVKPS_ERR_ARGUMENT);

  b.tags = {{"wtpt", Bytes{1, 2, 3, 4, 5, 6}}, {"cprt", Bytes{7, 8}}, {"wtpt", Bytes{9, 9, 9}}};
  Opened o(b.Build());
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(PVKPS_GetProfileElementTag(o.p, -1, &e), PVKPS_ERR_ARGUMENT);
  EXPECT_EQ(PVKPS_GetProfileElementTag(o.p, 3, &e), PVKPS_ERR_ARGUMENT);
  // Access by index reaches the second "wtpt" and its size of 3, but fetching goes by signature
  // and lands on the first, 6 bytes long.
  ASSERT_EQ(PVKPS_GetProfileElementTag(o.p, 2, &e), 0);
  EXPECT_STREQ(e.signature, "wtpt");
  EXPECT_EQ(e.size, 3u);
  // A doubled signature answers from its first entry; the copy is the
  // smaller of the caller's size and the tag's.
  Bytes out(10, 0xEE);
  e.size = 10;
  ASSERT_EQ(PVKPS_GetProfileElement(o.p, &e, out.data()), 0);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}));
  e.size = 2;
  ASSERT_EQ(PVKPS_GetProfileElement(o.p, &e, out.data()), 0);
  std::memcpy(e.signature, "none", 4);
  EXPECT_EQ(PVKPS_GetProfileElement(o.p, &e, out.data()), PVKPS_ERR_ARGUMENT);
  e.size = 0;
  EXPECT_EQ(PVKPS_GetProfileElement(o.p, &e, out.data()), PVKPS_ERR_ARGUMENT);
}

// A tag whose offset or size reaches past the data is never read.
TEST(IccProfile, TagPastTheDataRefused) {
  IccBytes b;
  b.tags = {{"wtpt", Bytes(12, 1)}, {"cprt", Bytes(4, 2)}};
  Bytes bytes = b.Build();
  // Directory entries start at 132 and hold signature, offset and size, 4 bytes each. The open
  // still succeeds, as the damage shows up when a tag is fetched. The size read back exceeds the
  // 16-byte buffer, so the refusal has to come before copying.
  IccBytes::Put32(bytes, 140, 0x7FFFFF00);  // size of the first tag
  IccBytes::Put32(bytes, 148, 0xFFFFFFF0);  // offset of the second
  Opened o(bytes);
  ASSERT_EQ(o.code, 0);
  Bytes out(16);
  PVKPS_TagElement e{};
  ASSERT_EQ(PVKPS_GetProfileElementTag(o.p, 0, &e), 0);
  EXPECT_EQ(PVKPS_GetProfileElement(o.p, &e, out.data()), PVKPS_ERR_ARGUMENT);
  ASSERT_EQ(PVKPS_GetProfileElementTag(o.p, 1, &e), 0);
  EXPECT_EQ(PVKPS_GetProfileElement(o.p, &e, out.data()), PVKPS_ERR_ARGUMENT);
}

// Every allocation of the open failing in turn: a memory code, nothing left.
TEST(IccProfile, OpenUnderFailingAllocations) {
  IccBytes b;
  b.tags = {{"wtpt", Bytes(12, 1)}};
  const Bytes bytes = b.Build();
  const int64_t live = ecMem_LiveBlocks();
  // Fails the first allocation, then the second and so on, until the open succeeds. That happens
  // at n = 6, so an open makes five allocations.
  for (int n = 1;; ++n) {
    ecMem_FailAllocationAt(n);
    PVK_CMMIO io{0, const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), 0};
    PVKPS_Profile* p = nullptr;
    const int32_t r = PVKPS_OpenProfile(&io, &p);
    // Disarms at once, so a failure that was not reached cannot hit a later allocation.
    ecMem_FailAllocationAt(0);
    if (r == 0) {
      PVKPS_CloseProfile(p);
      EXPECT_EQ(n, 6);
      break;
    }
    // The stream and its record (cannot be opened), the profile record
    // (memory), its tag table (no usable profile), its tag directory (tags
    // unreadable).
    const int32_t want[] = {PVKPS_ERR_UNREADABLE, PVKPS_ERR_UNREADABLE, PVKPS_ERR_MEMORY, PVKPS_ERR_NOT_PROFILE,
                            PVKPS_ERR_UNREADABLE};
    // Keeps n - 1 inside want and ends the loop if the open never succeeds.
    ASSERT_LE(n, 5);
    EXPECT_EQ(r, want[n - 1]) << n;
    EXPECT_EQ(ecMem_LiveBlocks(), live) << n;
  }
}

namespace {

// ---------------------------------------------------------------- tag manager

TEST(TagManager, WalksAndFindsTheTagTable) {
  IccBytes icc;
  icc.tags = {{"desc", Bytes(10, 1)}, {"wtpt", Bytes(20, 2)}, {"desc", Bytes(6, 3)}};
  Opened o(icc.Build());
  ASSERT_EQ(o.code, 0);
  const PVKPS_TagManager* t = PVKPS_GetTagManager(o.p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(PVKPS_GetTagManager(nullptr), nullptr);
  EXPECT_EQ(t->count(o.p), 3u);
  char sig[4];
  uint32_t size = 0;
  std::vector<std::pair<std::string, uint32_t>> seen;
  // Returns 0 for a tag and 1 at the end. The position is kept behind the profile handle, not by
  // the caller, so two walks over one profile would disturb each other.
  for (int32_t r = t->findFirst(o.p, sig, &size); r == 0; r = t->findNext(o.p, sig, &size))
    seen.emplace_back(std::string(sig, 4), size);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{{"desc", 10}, {"wtpt", 20}, {"desc", 6}}));
  EXPECT_EQ(t->findNext(o.p, sig, &size), 1) << "stays exhausted";
  ASSERT_EQ(t->findFirst(o.p, sig, &size), 0) << "find first starts over";
  EXPECT_EQ(std::string(sig, 4), "desc");
  EXPECT_EQ(t->jumpToTag(o.p, "wtpt"), 0);
  EXPECT_EQ(t->jumpToTag(o.p, "rXYZ"), 1);

  // A tag whose offset lies beyond the profile size cannot be jumped to.
  Bytes far = icc.Build();
  // Byte 150 is the second lowest of the big-endian offset at 148 to 151, so the offset becomes at
  // least 0x7F00, or 32512.
  far[136 + 12 + 2] = 0x7F;  // wtpt offset, high bytes
  Opened beyond(far);
  ASSERT_EQ(beyond.code, 0);
  EXPECT_EQ(PVKPS_GetTagManager(beyond.p)->jumpToTag(beyond.p, "wtpt"), 1);
  EXPECT_EQ(PVKPS_GetTagManager(beyond.p)->jumpToTag(beyond.p, "desc"), 0);

  IccBytes empty;
  Opened none(empty.Build());
  ASSERT_EQ(none.code, 0);
  EXPECT_EQ(PVKPS_GetTagManager(none.p)->findFirst(none.p, sig, &size), 1);
}

// The lightness of the 8-bit conversions and its inverse, with the module's
// own constants: f(t) = t^(1/3) above 0.008856, 7.787037037037037 t +
// 0.1379310344827586 below; L* = 116 f(Y) - 16.
double Lightness(double y) {
  const double f = y > 0.008856 ? std::pow(y, 1.0 / 3.0) : 7.787037037037037 * y + 0.1379310344827586;
  return 116.0 * f - 16.0;
}
double Luminance(double l) {
  const double f = (l + 16.0) / 116.0;
  // The limit is the straight branch's value at 0.008856, which is 7.787037 * 0.008856 + 0.137931
  // = 0.206893, and the last factor is 1 / 7.787037. Both must change together with the constants
  // in Lightness.
  return f > 0.2068930344229638 ? f * f * f : (f - 0.1379310344827586) * 0.12841854934601665;
}

TEST(TagManager, ByteTablesFollowLightness) {
  // Both tables hold the integer part of their value, entry for entry: one
  // that rounds, or that steps a level aside, fails.
  for (int i = 0; i < 256; ++i) {
    // For i = 46, Y is 0.1804 and L* about 49.54, which scales to 126.3 and is cut to 126.
    EXPECT_EQ(y_to_l_table[i], static_cast<int>(255.0 * Lightness(i / 255.0) / 100.0)) << i;
    EXPECT_EQ(l_to_y_table[i], std::min(255, static_cast<int>(255.0 * Luminance(100.0 * i / 255.0)))) << i;
    if (i > 0) {
      EXPECT_GE(y_to_l_table[i], y_to_l_table[i - 1]);
      EXPECT_GE(l_to_y_table[i], l_to_y_table[i - 1]);
    }
  }
  EXPECT_EQ(y_to_l_table[0], 0);
  EXPECT_EQ(y_to_l_table[255], 255);
  EXPECT_EQ(l_to_y_table[0], 0);
  EXPECT_EQ(y_to_l_table[46], 126) << "Y 0.180 is L* 49.5";
}

TEST(TagManager, EightBitXyzLab) {
  IccBytes icc;
  Opened o(icc.Build());
  ASSERT_EQ(o.code, 0);
  const PVKPS_TagManager* t = PVKPS_GetTagManager(o.p);
  struct Case {
    uint8_t xyz[3];
    uint8_t lab[3];
  } cases[] = {
      {{0, 0, 0}, {0, 128, 128}},
      {{255, 255, 255}, {y_to_l_table[255], 128, 128}},
      {{255, 0, 0}, {0, 255, 128}},     // a clamped at the top
      {{0, 255, 0}, {y_to_l_table[255], 0, 255}},  // a clamped at 0, b at the top
  };
  for (const Case& c : cases) {
    uint8_t lab[3];
    // For {255, 0, 0}, f(X) is 1 and f(Y) is 0.138, so a would be 500 * 0.862 + 128 = 559 and is
    // held at 255. The next case gives a negative a, held at 0, and b near 300.
    t->xyzToLab(c.xyz, lab);
    EXPECT_EQ(std::vector<int>(lab, lab + 3), std::vector<int>(c.lab, c.lab + 3))
        << int(c.xyz[0]) << " " << int(c.xyz[1]) << " " << int(c.xyz[2]);
  }
  // Mid values against the definition: a = 500 (f(X) - f(Y)) + 128 truncated.
  const uint8_t mid[3] = {100, 80, 60};
  uint8_t lab[3];
  t->xyzToLab(mid, lab);
  auto f = [](double v) { return std::cbrt(v); };
  // All three inputs lie above 0.008856, so the cube root alone is enough here: a is 154.2, cut to
  // 154, and b is 140.4, cut to 140.
  EXPECT_EQ(lab[1], static_cast<int>(500 * (f(100 / 255.0) - f(80 / 255.0)) + 128));
  EXPECT_EQ(lab[2], static_cast<int>(200 * (f(80 / 255.0) - f(60 / 255.0)) + 128));

  // Back: L 255, neutral gives the white; a colour past the white in X is
  // held at 255 rather than wrapping.
  uint8_t xyz[3];
  const uint8_t white[3] = {255, 128, 128};
  t->labToXyz(white, xyz);
  EXPECT_EQ(std::vector<int>(xyz, xyz + 3), (std::vector<int>{255, l_to_y_table[255], 255}));
  const uint8_t red[3] = {255, 255, 128};
  // Here a is 127, so f(X) = 1 + 127 / 500 = 1.254, and its cube is nearly twice the white.
  t->labToXyz(red, xyz);
  EXPECT_EQ(xyz[0], 255);
  const uint8_t dark[3] = {0, 0, 255};
  // At L 0 f(Y) is 0.138; a of -128 takes f(X) to -0.118 and b of 127 takes f(Z) to -0.497, both
  // negative.
  t->labToXyz(dark, xyz);
  EXPECT_EQ(xyz[0], 0) << "negative X raised to 0";
  EXPECT_EQ(xyz[2], 0);
  // A mid colour against the definition.
  const uint8_t some[3] = {150, 140, 110};
  t->labToXyz(some, xyz);
  const double fy = (150 * 100.0 / 255.0 + 16) / 116;
  auto inv = [](double v) { return v > 6.0 / 29.0 ? v * v * v : (v - 16.0 / 116.0) * 3 * (6.0 / 29.0) * (6.0 / 29.0); };
  // Stored 140 and 110 mean a = 12 and b = -18. With f(Y) = 0.645, f(X) is 0.669 and f(Z) 0.735,
  // giving 76 and 101 once floored.
  EXPECT_EQ(xyz[0], static_cast<int>(std::floor(inv(fy + 12 / 500.0) * 255.99)));
  EXPECT_EQ(xyz[2], static_cast<int>(std::floor(inv(fy - (-18) / 200.0) * 255.99)));
}

}  // namespace
