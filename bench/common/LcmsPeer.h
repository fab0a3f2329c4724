// The Little CMS peer of the colour-conversion benchmarks: an RGB to N-channel
// device link built from a pipeline with one CLUT stage over a random table,
// with the same number of grid points per axis as the LUT the kernels read.
// Rows that time it are named with "lcms" so reports can set them beside ours.
#pragma once
#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zrbench {

class LcmsPeer {
 public:
  // channels 1..15 (Little CMS has no 16-channel colour space); gridPoints per
  // input axis. Check ok() before use.
  LcmsPeer(std::uint32_t channels, std::uint32_t gridPoints, std::uint32_t seed = 0x1CC5u) : channels_(channels) {
    if (channels < 1 || channels > 15 || gridPoints < 2 || gridPoints > 255) return;
    context_ = cmsCreateContext(nullptr, nullptr);
    if (context_ == nullptr) return;
    const std::size_t entries = static_cast<std::size_t>(gridPoints) * gridPoints * gridPoints;
    std::vector<cmsUInt16Number> table(entries * channels);
    std::mt19937 rng(seed);
    for (cmsUInt16Number& v : table) v = static_cast<cmsUInt16Number>(rng());
    cmsPipeline* pipeline = cmsPipelineAlloc(context_, 3, channels);
    cmsStage* clut = cmsStageAllocCLut16bit(context_, gridPoints, 3, channels, table.data());
    if (pipeline == nullptr || clut == nullptr || !cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, clut)) {
      if (clut != nullptr && pipeline == nullptr) cmsStageFree(clut);
      if (pipeline != nullptr) cmsPipelineFree(pipeline);
      return;
    }
    cmsHPROFILE link = cmsCreateProfilePlaceholder(context_);
    if (link != nullptr) {
      cmsSetProfileVersion(link, 4.3);
      cmsSetDeviceClass(link, cmsSigLinkClass);
      cmsSetColorSpace(link, cmsSigRgbData);
      cmsSetPCS(link, ColourSpace(channels));
      if (cmsWriteTag(link, cmsSigAToB0Tag, pipeline)) {
        // As a user of the library sets it up: default flags (its own
        // optimisation of the link for 8-bit input) and an output format
        // that names the link's colour space, as the library's predefined
        // formats do; without the space it takes a slower generic route
        // (about half the speed for 4 to 12 channels).
        const cmsUInt32Number out = COLORSPACE_SH(PT_MCH1 + channels - 1) | CHANNELS_SH(channels) | BYTES_SH(1);
        transform_ = cmsCreateTransformTHR(context_, link, TYPE_RGB_8, nullptr, out, INTENT_PERCEPTUAL, 0);
      }
      cmsCloseProfile(link);
    }
    cmsPipelineFree(pipeline);
  }
  ~LcmsPeer() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
    if (context_ != nullptr) cmsDeleteContext(context_);
  }
  LcmsPeer(const LcmsPeer&) = delete;
  LcmsPeer& operator=(const LcmsPeer&) = delete;

  bool ok() const { return transform_ != nullptr; }
  std::uint32_t channels() const { return channels_; }

  // pixels interleaved RGB bytes in, pixels x channels bytes out.
  void Convert(const std::uint8_t* rgb, std::uint8_t* out, std::uint32_t pixels) const {
    cmsDoTransform(transform_, rgb, out, pixels);
  }

 private:
  static cmsColorSpaceSignature ColourSpace(std::uint32_t channels) {
    // 'MCH1'..'MCH9', 'MCHA'..'MCHF'
    const std::uint32_t last = channels < 10 ? '0' + channels : 'A' + (channels - 10);
    return static_cast<cmsColorSpaceSignature>(0x4D434800u | last);
  }

  std::uint32_t channels_;
  cmsContext context_ = nullptr;
  cmsHTRANSFORM transform_ = nullptr;
};

}  // namespace zrbench
