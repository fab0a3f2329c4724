/*
 * Checks how CYCalibFile judges a media profile, both alone and against the calibration data it
 * belongs to. CalibDataFor builds calibration data that records a profile's header and a name;
 * SetCalibDataPtr hands it to the object, and GetEffectiveStatus compares a media profile with it.
 * Refusals mostly leave a message in the object, which TakeMessage fetches and thereby clears. The
 * data buffer must outlive the calls, because the object goes on reading the caller's bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halftone/calibfile/YCalibFile.h"
#include "testkit/cmm/RecipeProfiles.h"

namespace {

// The messages are compared character for character, so their spelling, punctuation and final
// newline are part of what is checked.
const std::string kIllegalCalib = "CALIB:Calib Resource is illegal data.!\n";
const std::string kIllegalMedia = "CALIB:Media Profile is illegal data.!\n";
const std::string kIllegalSpace = "CALIB:Media Profile is illegal data(color spase).!\n";
const std::string kSpaceDiffers = "CALIB:Color Space of Profile is different in Calib Resouce and Profile!\n";
const std::string kSizeDiffers = "CALIB:File size of Profile is different in Calib Resouce and Profile!\n";
const std::string kDateDiffers = "CALIB:Create date of Profile is different in Calib Resouce and Profile!\n";
const std::string kNameDiffers = "CALIB:File name of Profile is different in Calib Resouce and Profile!\n";

// Fetching empties the stored message, so a second call in a row gives an empty string. Tests that
// reuse one object rely on this to tell a new message from an old one.
std::string TakeMessage(CYCalibFile& calib) {
  char text[CYCalibFile::kMessageSize];
  const int n = calib.GetDebugMes(text, sizeof text);
  return n == 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

// Records the given name independently of the profile's own description, which lets a test make
// the two disagree. The resource is 64 bytes of filler. The helper returns a value, so it can only
// use EXPECT, as the ASSERT macros need a void function; after a failure the test carries on with
// whatever data was made.
std::vector<unsigned char> CalibDataFor(const std::vector<unsigned char>& profile, const char* name) {
  const std::vector<unsigned char> resource(64, 0x5A);
  std::vector<unsigned char> data;
  EXPECT_EQ(CYCalibFile::MakeCalibData(profile.data(), static_cast<int>(profile.size()), name, resource.data(),
                                       static_cast<int>(resource.size()), data),
            0);
  return data;
}

TEST(MediaProfileCheck, ClassAndColourSpace) {
  // The two flags say whether CMYK and RGB printer profiles are allowed. Grey passes with both at
  // 0, so the flags do not govern it, and a display or input profile is refused with both at 1, so
  // the class counts first. The message references may bind to temporary strings because brace
  // initialization of the array extends their lifetime to its own.
  const struct {
    const char* what;
    cmsProfileClassSignature device_class;
    cmsColorSpaceSignature space;
    int cmyk_flag, rgb_flag;
    int result;
    const std::string& message;
  } cases[] = {
      {"CMYK printer, CMYK allowed", cmsSigOutputClass, cmsSigCmykData, 1, 0, 1, std::string()},
      {"CMYK printer, CMYK not allowed", cmsSigOutputClass, cmsSigCmykData, 0, 1, 0, kIllegalSpace},
      {"RGB printer, RGB allowed", cmsSigOutputClass, cmsSigRgbData, 0, 1, 1, std::string()},
      {"RGB printer, RGB not allowed", cmsSigOutputClass, cmsSigRgbData, 1, 0, 0, kIllegalSpace},
      {"grey printer, nothing allowed", cmsSigOutputClass, cmsSigGrayData, 0, 0, 1, std::string()},
      {"display profile", cmsSigDisplayClass, cmsSigRgbData, 1, 1, 0, kIllegalMedia},
      {"input profile", cmsSigInputClass, cmsSigCmykData, 1, 1, 0, kIllegalMedia},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestProfileRecipe recipe = PrinterCmykRecipe();
    recipe.device_class = c.device_class;
    recipe.color_space = c.space;
    const std::vector<unsigned char> profile = MakeTestProfile(recipe);
    // A new object for each case keeps a message from one case out of the next.
    CYCalibFile calib;
    EXPECT_EQ(calib.IsExistProfileData(profile.data(), static_cast<int>(profile.size()), c.cmyk_flag, c.rgb_flag),
              c.result);
    EXPECT_EQ(TakeMessage(calib), c.message);
  }
  CYCalibFile calib;
  const std::vector<unsigned char> profile = MakeTestProfile(PrinterCmykRecipe());
  // The profile is intact, but a stated size of 127 is one byte less than the header, so it is
  // refused like null data.
  EXPECT_EQ(calib.IsExistProfileData(profile.data(), 127, 1, 1), 0);
  EXPECT_EQ(TakeMessage(calib), kIllegalMedia);
  EXPECT_EQ(calib.IsExistProfileData(nullptr, 1000, 1, 1), 0);
  EXPECT_EQ(TakeMessage(calib), kIllegalMedia);
}

// The media profile against the header copy and description in the
// calibration data: each field on its own, in the order they are compared.
TEST(EffectiveStatus, FieldByField) {
  const std::vector<unsigned char> made_for = MakeTestProfile(PrinterCmykRecipe());
  ASSERT_FALSE(made_for.empty());
  using Edit = std::function<void(std::vector<unsigned char>&)>;
  // Flips the lowest bit of one byte, which changes the value by exactly one. The header's numbers
  // are big-endian, so the low byte comes last: offset 3 for the 32-bit size, and 25, 27 up to 35
  // for the six 16-bit date fields from year to second.
  const auto bump = [](size_t at) { return [at](std::vector<unsigned char>& p) { p[at] ^= 0x01; }; };
  // Header cases edit the media profile, and name cases alter the stored name while the profile
  // stays as it was. Cases with two differences show which comparison comes first, since one
  // message is reported. The edit at offset 12 turns the class "prtr" into "qrtr" and is still
  // accepted, so the class is not compared here. Cutting to 100 bytes removes part of the 128-byte
  // header.
  const struct {
    const char* what;
    Edit edit_media;
    const char* stored_name;
    int result;
    const std::string& message;
  } cases[] = {
      {"the same profile", nullptr, "Garment CMYK proof", 1, std::string()},
      {"colour space", [](auto& p) { std::memcpy(&p[16], "RGB ", 4); }, "Garment CMYK proof", 0, kSpaceDiffers},
      {"profile size", bump(3), "Garment CMYK proof", 0, kSizeDiffers},
      {"year", bump(25), "Garment CMYK proof", 0, kDateDiffers},
      {"month", bump(27), "Garment CMYK proof", 0, kDateDiffers},
      {"day", bump(29), "Garment CMYK proof", 0, kDateDiffers},
      {"hour", bump(31), "Garment CMYK proof", 0, kDateDiffers},
      {"minute", bump(33), "Garment CMYK proof", 0, kDateDiffers},
      {"second", bump(35), "Garment CMYK proof", 0, kDateDiffers},
      {"description, one character", nullptr, "Garment CMYK proog", 0, kNameDiffers},
      {"description, shorter", nullptr, "Garment CMYK proo", 0, kNameDiffers},
      {"description, longer", nullptr, "Garment CMYK proof ", 0, kNameDiffers},
      {"description, none stored", nullptr, "", 0, kNameDiffers},
      {"colour space is compared first",
       [](auto& p) {
         std::memcpy(&p[16], "RGB ", 4);
         p[35] ^= 1;
       },
       "other", 0, kSpaceDiffers},
      {"date before description", [](auto& p) { p[35] ^= 1; }, "other", 0, kDateDiffers},
      {"header fields outside the compared ones do not count", [](auto& p) { p[12] ^= 1; }, "Garment CMYK proof", 1,
       std::string()},
      {"media profile without a header", [](auto& p) { p.resize(100); }, "Garment CMYK proof", 0, kIllegalMedia},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> data = CalibDataFor(made_for, c.stored_name);
    std::vector<unsigned char> media = made_for;
    // A null edit makes an empty std::function, and calling that would throw.
    if (c.edit_media) c.edit_media(media);
    CYCalibFile calib;
    calib.SetCalibDataPtr(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(calib.GetEffectiveStatus(media.data(), static_cast<int>(media.size())), c.result);
    EXPECT_EQ(TakeMessage(calib), c.message);
  }
}

TEST(EffectiveStatus, ProfilesWithoutReadableDescription) {
  TestProfileRecipe recipe = PrinterCmykRecipe();
  recipe.version = 4.3;  // multi-language description: no text is read from it
  const std::vector<unsigned char> media = MakeTestProfile(recipe);
  // With no text in the profile, only an empty stored name agrees; a stored name counts as a
  // difference. This mirrors the earlier case where the profile has a description and none is
  // stored.
  for (const auto& [stored, result] : {std::pair<const char*, int>{"", 1}, {"Garment CMYK proof", 0}}) {
    const std::vector<unsigned char> data = CalibDataFor(media, stored);
    CYCalibFile calib;
    calib.SetCalibDataPtr(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(calib.GetEffectiveStatus(media.data(), static_cast<int>(media.size())), result) << stored;
  }
}

TEST(EffectiveStatus, DataAndProfileMustBeThere) {
  const std::vector<unsigned char> media = MakeTestProfile(PrinterCmykRecipe());
  const int media_size = static_cast<int>(media.size());
  std::vector<unsigned char> data = CalibDataFor(media, "Garment CMYK proof");
  CYCalibFile calib;
  // An object that was never given data answers 0 but leaves no message, unlike one whose data is
  // damaged.
  EXPECT_EQ(calib.GetEffectiveStatus(media.data(), media_size), 0);  // no data at all
  EXPECT_EQ(TakeMessage(calib), "");
  calib.SetCalibDataPtr(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(calib.GetEffectiveStatus(nullptr, media_size), 0);
  EXPECT_EQ(calib.GetEffectiveStatus(media.data(), 0), 0);
  // Changes the buffer after it was handed over. The object sees the damage without another
  // SetCalibDataPtr, so it refers to these bytes and has no copy.
  data[0] = 'X';
  EXPECT_EQ(calib.GetEffectiveStatus(media.data(), media_size), 0);
  EXPECT_EQ(TakeMessage(calib), kIllegalCalib);

  // The compressed form records no profile and suits every one.
  std::vector<unsigned char> bare(1000, 0);
  // These eight bytes at the start are what mark the data as the compressed form; the remaining
  // bytes can stay zero.
  const unsigned char signature[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9};
  std::memcpy(bare.data(), signature, sizeof signature);
  calib.SetCalibDataPtr(bare.data(), static_cast<int>(bare.size()));
  TestProfileRecipe display = PrinterCmykRecipe();
  display.device_class = cmsSigDisplayClass;
  const std::vector<unsigned char> other = MakeTestProfile(display);
  // The display class would be refused by IsExistProfileData, but here there is no recorded
  // profile to compare with, so it is accepted without a message.
  EXPECT_EQ(calib.GetEffectiveStatus(other.data(), static_cast<int>(other.size())), 1);
  EXPECT_EQ(TakeMessage(calib), "");
}

TEST(StoredProfileName, SizesAndForms) {
  const std::vector<unsigned char> profile = MakeTestProfile(PrinterCmykRecipe());
  std::vector<unsigned char> data = CalibDataFor(profile, "abc");
  CYCalibFile calib;
  calib.SetCalibDataPtr(data.data(), static_cast<int>(data.size()));
  char out[300];
  // Three bytes would hold "abc" but not its zero, so the call asks for 4, and that returned size
  // is then used for the successful call.
  int size = 3;
  EXPECT_EQ(calib.GetProfileName(out, &size), 0x02000000);
  EXPECT_EQ(size, 4);
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(calib.GetProfileName(out, &size), 0);
  // Five bytes are compared to show that exactly four were written: the fifth is still the
  // filling. The explicit length is needed because the literal contains a zero.
  EXPECT_EQ(std::string(out, 5), std::string("abc\0#", 5));
  EXPECT_EQ(calib.GetProfileName(out, nullptr), 0x0A000000);

  // A name field without a zero in its 256 bytes, or an empty one, names nothing.
  for (const unsigned char fill : {'n', '\0'}) {
    // The order of the two fills matters: the zero round runs last and leaves the whole field
    // zero, which provides the terminator for the 255-character name below.
    std::memset(&data[CYCalibFile::kProfileNamePos], fill, CYCalibFile::kProfileNameSize);
    size = 77;
    EXPECT_EQ(calib.GetProfileName(out, &size), 0);
    // Success with an untouched size is the sign for "no name", the same convention that
    // CIccProfileInfo follows.
    EXPECT_EQ(size, 77);
  }
  // 255 characters is the longest name.
  std::memset(&data[CYCalibFile::kProfileNamePos], 'n', CYCalibFile::kProfileNameSize - 1);
  size = sizeof out;
  EXPECT_EQ(calib.GetProfileName(out, &size), 0);
  // 255 characters and the zero that is still in the last byte of the field.
  EXPECT_EQ(size, 256);

  data[0] = 'X';
  // Damaged data gives the same quiet answer as a missing name, so the message is the one thing
  // that tells them apart.
  size = 77;
  EXPECT_EQ(calib.GetProfileName(out, &size), 0);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(TakeMessage(calib), kIllegalCalib);
}

TEST(DebugMessage, HandedOverOnceAndOnlyWhenItFits) {
  CYCalibFile calib;
  EXPECT_EQ(calib.IsExistProfileData(nullptr, 0, 1, 1), 0);
  const int length = static_cast<int>(kIllegalMedia.size());
  char out[128];
  std::memset(out, '#', sizeof out);
  // The return value is the message length even though nothing was copied, so a caller cannot
  // judge from it alone whether the buffer was filled.
  EXPECT_EQ(calib.GetDebugMes(out, length), length);  // no room for the zero
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(calib.GetDebugMes(out, sizeof out), 0);  // cleared all the same

  EXPECT_EQ(calib.IsExistProfileData(nullptr, 0, 1, 1), 0);
  // One byte more than the text is the smallest buffer that works, and the zero is not counted in
  // the result.
  EXPECT_EQ(calib.GetDebugMes(out, length + 1), length);
  EXPECT_EQ(std::string(out), kIllegalMedia);
  EXPECT_EQ(calib.GetDebugMes(nullptr, 0), 0);
}

}  // namespace
