/*
 * Makes small ICC profiles from a recipe, with a header and two text tags but no colour tables,
 * and reads their creation date back. MakeTestProfile lets Little CMS serialize the profile and
 * then patches the date into the finished bytes. ReadDateWithLcms parses such bytes with the
 * library, which gives a test a second reading of the date.
 */
#include "testkit/cmm/RecipeProfiles.h"

#include <ctime>

std::vector<unsigned char> MakeTestProfile(const TestProfileRecipe& recipe) {
  std::vector<unsigned char> bytes;
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  if (h == nullptr) return bytes;
  cmsSetProfileVersion(h, recipe.version);
  cmsSetDeviceClass(h, recipe.device_class);
  cmsSetColorSpace(h, recipe.color_space);
  cmsSetPCS(h, cmsSigLabData);
  // A tag before the description, so that it is not the first entry.
  cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(copyright, "en", "US", "No copyright, test data");
  cmsWriteTag(h, cmsSigCopyrightTag, copyright);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", recipe.description.c_str());
  cmsWriteTag(h, cmsSigProfileDescriptionTag, description);
  cmsUInt32Number n = 0;
  if (cmsSaveProfileToMem(h, nullptr, &n) && n > 0) {
    bytes.resize(n);
    // A failed save empties the vector, so size zero signals failure to the caller.
    if (!cmsSaveProfileToMem(h, bytes.data(), &n)) bytes.clear();
  }
  cmsMLUfree(copyright);
  cmsMLUfree(description);
  cmsCloseProfile(h);
  // The library stamps the current time; put the known date in its place
  // (big-endian 16-bit fields from byte 24).
  if (bytes.size() >= 36) {
    for (int i = 0; i < 6; ++i) {
      // High byte first: a year of 2000 is 0x07D0 and is stored as 07 D0 in bytes 24 and 25. The
      // sixth field ends at byte 35, hence the size check of 36.
      bytes[24 + 2 * i] = static_cast<unsigned char>(recipe.date[i] >> 8);
      bytes[25 + 2 * i] = static_cast<unsigned char>(recipe.date[i]);
    }
  }
  return bytes;
}

bool ReadDateWithLcms(const std::vector<unsigned char>& profile, int date[6]) {
  cmsHPROFILE h = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  if (h == nullptr) return false;
  struct tm t {};
  const bool ok = cmsGetHeaderCreationDateTime(h, &t) != 0;
  cmsCloseProfile(h);
  // struct tm counts years from 1900 and months from 0. The date array stays untouched when the
  // profile cannot be opened.
  date[0] = t.tm_year + 1900;
  date[1] = t.tm_mon + 1;
  date[2] = t.tm_mday;
  date[3] = t.tm_hour;
  date[4] = t.tm_min;
  date[5] = t.tm_sec;
  return ok;
}

TestProfileRecipe PrinterCmykRecipe() {
  // The six date fields all differ, so swapped fields would show.
  return {cmsSigOutputClass, cmsSigCmykData, "Garment CMYK proof", 2.1, {2021, 3, 4, 5, 6, 7}};
}
