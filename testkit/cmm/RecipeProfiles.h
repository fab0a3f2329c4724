// ICC profiles made at test time with Little CMS 2 from a recipe: a known device class,
// colour space, description and creation date.
#pragma once
#include <lcms2.h>

#include <string>
#include <vector>

struct TestProfileRecipe {
  cmsProfileClassSignature device_class;
  cmsColorSpaceSignature color_space;
  std::string description;
  double version;  // 2.1 writes a "desc" text tag, 4.3 a multi-language one
  int date[6];     // year, month, day, hour, minute, second
};

// The profile's bytes; empty when the library refused to write it.
std::vector<unsigned char> MakeTestProfile(const TestProfileRecipe& recipe);

// The creation date as Little CMS reads it back from bytes.
bool ReadDateWithLcms(const std::vector<unsigned char>& profile, int date[6]);

// A printer CMYK profile, version 2.1, "Garment CMYK proof", 2021-03-04 05:06:07.
TestProfileRecipe PrinterCmykRecipe();
