// Geometric edge treatment of a DTF page: decides whether a page takes the
// geometric path, rewrites its image and conversion records for printing the
// processed page, and computes the edge images: an erosion of the page's ink
// amounts with wrap-around borders, a Gaussian blur of the eroded image on
// worker threads, and in resolution mode a checkerboard merge of unblurred
// and blurred samples at the final resolution.
//
// The geometric job control embeds one object per page. Parameter values come
// in as pointers that are null when the parameter is not set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/edge/BlurThreads.h"
#include "render/edge/ImgData.h"

struct EdgeBlurJob;

class CEdgeTreatment {
public:
    enum Mode : int { kModeOff = 0, kModeResolution = 1, kModeStacked = 3 };
    // What ProcessGeometricImageEdges delivers.
    enum Kind : int { kKindEroded = 0, kKindBlurred = 1, kKindMerged = 2 };
    // Spool type of DTF print files, the only output that takes the path.
    static constexpr int kDtfOutputMode = 6;
    // Largest blur size taken; the blur costs k x (2k - 1) operations per sample.
    static constexpr int kMaxKernelSize = 255;
    static constexpr int kDefaultBlurThreads = 4;
    static constexpr int kMaxBlurThreads = 16;
    // Result of SetGeometricImageInfo when the output resolution is not set.
    static constexpr int kNoOutputResolution = 3;

    CEdgeTreatment() = default;
    // The records point into vectors of this object.
    CEdgeTreatment(const CEdgeTreatment&) = delete;
    CEdgeTreatment& operator=(const CEdgeTreatment&) = delete;

    // The page's mode: 0 off, 1 resolution mode, 3 stacked mode. p1610 is the
    // stacked count, p1079 the request, (p1080, p1081) the target resolution;
    // p1566, p1567, p829 and p830 are taken for the caller's convenience and
    // do not decide anything.
    static int GetGeometricMode(int outputMode, int imageCount, const tagZRHR_IMAGE_INFO* image,
                                int conversionCount, const tagZRHR_CONVERT_INFO* conversions,
                                const int32_t* p1610, const int32_t* p1079, const int32_t* p1566,
                                const int32_t* p1567, const int32_t* p1080, const int32_t* p1081,
                                const int32_t* p829, const int32_t* p830);

    // Stores the mode when given (a value other than 0, 1 or 3 counts as 0)
    // and the stacked count (0 when not given); with mode 0 returns 0 at once.
    // Otherwise stores each given value, computes the enlargement factors when
    // the target and the image resolutions are known, copies image 0's channel
    // codes and conversion 0's output ink codes, and returns the mode.
    int SetGeometricModeInfo(int imageCount, const tagZRHR_IMAGE_INFO* images, int conversionCount,
                             const tagZRHR_CONVERT_INFO* conversions, const int32_t* p1610,
                             const int32_t* pMode, const int32_t* p1566, const int32_t* p1567,
                             const int32_t* p1080, const int32_t* p1081, const int32_t* p829,
                             const int32_t* p830);

    // Builds the geometric image records from a template (two in stacked
    // mode, else one), each with its own copy of the channel codes, at the
    // output resolution; in resolution mode the size grows to the output
    // resolution. 0 (also with mode 0), kNoOutputResolution when the output
    // resolution is not set, kEdgeBadArgument for a null template, a bad
    // channel list or a size that overflows. On failure no records are kept.
    int SetGeometricImageInfo(const tagZRHR_IMAGE_INFO* imageTemplate);
    // The records and their count; 0 with mode 0 or a null out pointer.
    int GetGeometricImageInfo(tagZRHR_IMAGE_INFO** out);

    // One conversion record per geometric image: image_index is its position,
    // the output ink codes are an own copy (custom parameters stay the
    // template's). 0, or kEdgeBadArgument for a null template or a bad list.
    int SetGeometricConvertInfo(const tagZRHR_CONVERT_INFO* conversionTemplate);
    int GetGeometricConvertInfo(tagZRHR_CONVERT_INFO** out);

    // Processes a page image: blur size blurSize (made odd downwards, at
    // least 3), Gaussian sigma, kind 0 eroded, 1 blurred eroded, 2 merged at
    // the final resolution. reserved is not used. Returns 0, kEdgeNoMemory,
    // kEdgeBadArgument (empty image, unknown kind, blur size above
    // kMaxKernelSize, bad sigma, merge factors below 2 or unknown) or
    // kEdgeNoThreadLock. src and dst may be the same object; dst is only
    // changed on success.
    int ProcessGeometricImageEdges(const ImgData& src, ImgData& dst, int reserved, int blurSize,
                                   float sigma, int kind);

    // The steps alone, with the kernel size and sigma of the last
    // ProcessGeometricImageEdges (or SetKernel).
    int OpeningImage(const ImgData& src, ImgData& dst);
    int BlurImage(const ImgData& eroded, ImgData& dst);
    int AssembleImage(const ImgData& src, const ImgData& blurred, ImgData& dst, int useSource,
                      int useBlurred);

    // Kernel size as ProcessGeometricImageEdges derives it; kEdgeBadArgument
    // for a size above kMaxKernelSize or a bad sigma.
    int SetKernel(int blurSize, float sigma);

    // Worker threads of the blur (clamped to 1..kMaxBlurThreads) and the
    // services they run on (null: POSIX). Every count gives the same image.
    void SetBlurThreads(int count, IBlurThreadKit* kit = nullptr);

    int Mode() const { return m_mode; }
    int KernelSize() const { return m_kernelSize; }
    float Sigma() const { return m_sigma; }
    int StackedCount() const { return m_stackedCount; }
    int FactorX() const { return m_fx; }
    int FactorY() const { return m_fy; }
    const std::vector<int32_t>& ImageChannelCodes() const { return m_imageCodes; }
    const std::vector<int32_t>& OutputInkCodes() const { return m_outInkCodes; }

private:
    // Kernel columns for the source's pixel shape: k for square pixels, else 2k - 1.
    int KernelColumns(const ImgData& src) const;
    int Opening_2d(const ImgData& src, ImgData& dst, int kx);
    int Blur_2d(const ImgData& eroded, ImgData& dst, int kx);
    static void* Blur_2d_func(void* worker);
    static void Blur_2d_core(const EdgeBlurJob& job, int line, float* acc);
    // Merge factors final / target resolution; false when unknown or below 2.
    bool MergeFactors(int& gx, int& gy) const;
    int Assemble(const ImgData& src, const ImgData& blurred, ImgData& dst, int gx, int gy,
                 int useSource, int useBlurred);

    int32_t m_kernelSize = 3;
    float m_sigma = 1.0f;
    int32_t m_mode = kModeOff;
    std::vector<int32_t> m_imageCodes;
    std::vector<int32_t> m_outInkCodes;

    std::array<tagZRHR_IMAGE_INFO, 2> m_images{};
    std::array<std::vector<int32_t>, 2> m_imageChannelCopies;
    int32_t m_imageCount = 0;
    std::array<tagZRHR_CONVERT_INFO, 2> m_conversions{};
    std::array<std::vector<int32_t>, 2> m_conversionInkCopies;
    int32_t m_conversionCount = 0;

    int32_t m_stackedCount = 0;
    std::optional<int32_t> m_targetResX, m_targetResY;  // 1080, 1081
    std::optional<int32_t> m_finalResX, m_finalResY;    // 829, 830 (or 770, 771)
    std::optional<int32_t> m_outputResX, m_outputResY;  // 1566, 1567
    int32_t m_fx = 1;
    int32_t m_fy = 1;

    int m_blurThreads = kDefaultBlurThreads;
    IBlurThreadKit* m_threadKit = nullptr;
};
