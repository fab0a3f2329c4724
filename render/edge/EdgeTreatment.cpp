/*
 * Decides whether a page gets geometric edge treatment, rewrites its image and conversion records
 * for that, and computes the treated image. The mode and resolutions stored by
 * SetGeometricModeInfo steer the rest, so it runs first; SetGeometricImageInfo follows, because
 * SetGeometricConvertInfo makes one conversion per image record. The pixel path enlarges the
 * source if needed, takes a local minimum, blurs that with a Gaussian kernel on several threads,
 * and interleaves source and blur in a checkerboard. Each pixel step builds its result in a local
 * image and hands it over only on success.
 */
#include "render/edge/EdgeTreatment.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "render/edge/GaussianKernel.h"
#include "tdff/support/Sync.h"

// Shared state of one blur: the workers read the eroded image and the kernel
// and write whole lines of the result; only the line counter is shared for
// writing, under the lock.
struct EdgeBlurJob {
    // Both images are borrowed from Blur_2d, which sets every field before the first thread starts
    // and joins the threads before the job goes out of scope.
    const ImgData* eroded = nullptr;
    ImgData* out = nullptr;
    std::vector<float> kernel;  // rows x columns, row after row
    int rows = 0;
    int columns = 0;
    pthread_mutex_t* lock = nullptr;
    // Next line to hand out. It is read and advanced only under the lock and stops at the image
    // height.
    int nextLine = 0;
};

namespace {

// Index i brought into 0..n-1 as on a ring of n, n > 0; never a single add
// or subtract, so any distance wraps.
inline int Wrap(int i, int n)
{
    if (i >= 0 && i < n) return i;
    // The remainder takes the sign of i, so a negative one needs n added: for i = -7 and n = 3 it
    // is -1, which becomes 2.
    i %= n;
    return i < 0 ? i + n : i;
}

// A page-record list of codes as the holder checked it: a count within the
// channel limit and a pointer whenever there is something to read.
bool ValidCodeList(int count, const int32_t* codes)
{
    // An empty list may come with a null pointer; a negative count is refused before it can be
    // used as a length.
    return count >= 0 && count <= ImgData::kMaxChannels && (count == 0 || codes != nullptr);
}

// One thread's private state. Each worker has its own accumulator line, so the sums need no lock;
// started records whether thread holds something that can be joined.
struct BlurWorker {
    EdgeBlurJob* job = nullptr;
    std::vector<float> acc;
    pthread_t thread{};
    bool started = false;
};

}  // namespace

// Chooses the mode from the page values alone and changes no state; the caller passes the answer
// on through pMode of SetGeometricModeInfo. A null pointer counts as a value that is not known.
int CEdgeTreatment::GetGeometricMode(int outputMode, int imageCount, const tagZRHR_IMAGE_INFO* image,
                                     int conversionCount, const tagZRHR_CONVERT_INFO* /*conversions*/,
                                     const int32_t* p1610, const int32_t* p1079,
                                     const int32_t* /*p1566*/, const int32_t* /*p1567*/,
                                     const int32_t* p1080, const int32_t* p1081,
                                     const int32_t* /*p829*/, const int32_t* /*p830*/)
{
    if (outputMode != kDtfOutputMode || p1079 == nullptr || *p1079 == 0 || image == nullptr ||
        imageCount != 1 || conversionCount != 1) {
        return kModeOff;
    }
    const bool targetKnown = p1080 != nullptr && p1081 != nullptr;
    const bool atTarget = targetKnown && image->image_res_x == *p1080 && image->image_res_y == *p1081;
    // A non-zero p1610 settles the matter here: 1 gives kModeOff even at the target resolution,
    // and the whole-factor test below is never reached.
    if (p1610 != nullptr && *p1610 != 0) {
        // Stacked printing only at the target resolution itself.
        return *p1610 >= 2 && atTarget ? kModeStacked : kModeOff;
    }
    if (!targetKnown) return kModeOff;
    if (atTarget) return kModeResolution;
    const int rx = image->image_res_x;
    const int ry = image->image_res_y;
    // Both axes must be below the target and divide it exactly. With a target of 600 x 600, an
    // image of 300 x 300 passes, 400 x 400 fails (remainder 200), and 300 x 600 fails because one
    // axis is not below. The tests for positive values come first, as they also keep zero out of
    // the remainder.
    if (rx > 0 && ry > 0 && rx < *p1080 && ry < *p1081 && *p1080 % rx == 0 && *p1081 % ry == 0) {
        return kModeResolution;
    }
    return kModeOff;
}

// Stores what the later calls need. A null pointer keeps the value of an earlier call, the mode
// included, and an unknown mode number becomes kModeOff. When the mode is off the method returns
// before touching resolutions, factors or code lists, so these then still hold their earlier
// values.
int CEdgeTreatment::SetGeometricModeInfo(int imageCount, const tagZRHR_IMAGE_INFO* images,
                                         int conversionCount, const tagZRHR_CONVERT_INFO* conversions,
                                         const int32_t* p1610, const int32_t* pMode,
                                         const int32_t* p1566, const int32_t* p1567,
                                         const int32_t* p1080, const int32_t* p1081,
                                         const int32_t* p829, const int32_t* p830)
{
    if (pMode != nullptr) {
        const int mode = *pMode;
        m_mode = mode == kModeResolution || mode == kModeStacked ? mode : kModeOff;
    }
    m_stackedCount = p1610 != nullptr ? *p1610 : 0;
    if (m_mode == kModeOff) return kModeOff;

    if (p1566 != nullptr) m_outputResX = *p1566;
    if (p1567 != nullptr) m_outputResY = *p1567;
    if (p1080 != nullptr) m_targetResX = *p1080;
    if (p1081 != nullptr) m_targetResY = *p1081;
    if (p829 != nullptr) m_finalResX = *p829;
    if (p830 != nullptr) m_finalResY = *p830;

    const tagZRHR_IMAGE_INFO* image = imageCount >= 1 ? images : nullptr;
    const tagZRHR_CONVERT_INFO* conversion = conversionCount >= 1 ? conversions : nullptr;
    // The enlargement factors are whole quotients: target 600 over image 300 gives 2, while 600
    // over 1200 gives 0 and is raised to 1. Without both target resolutions and a positive image
    // resolution the old factors stay.
    if (image != nullptr && m_targetResX && m_targetResY && image->image_res_x > 0 &&
        image->image_res_y > 0) {
        // An image finer than the target is never enlarged.
        m_fx = std::max(1, *m_targetResX / image->image_res_x);
        m_fy = std::max(1, *m_targetResY / image->image_res_y);
    }
    if (image != nullptr && ValidCodeList(image->data_ch_num, image->p_data_ch_code)) {
        m_imageCodes.assign(image->p_data_ch_code, image->p_data_ch_code + image->data_ch_num);
    }
    if (conversion != nullptr && ValidCodeList(conversion->out_ink_num, conversion->p_out_ink_code)) {
        m_outInkCodes.assign(conversion->p_out_ink_code,
                             conversion->p_out_ink_code + conversion->out_ink_num);
    }
    return m_mode;
}

// Builds the image records the treated page is described with. The count is cleared first and set
// last, so after a failure GetGeometricImageInfo reports no records.
int CEdgeTreatment::SetGeometricImageInfo(const tagZRHR_IMAGE_INFO* imageTemplate)
{
    m_imageCount = 0;
    if (m_mode == kModeOff) return 0;
    if (imageTemplate == nullptr ||
        !ValidCodeList(imageTemplate->data_ch_num, imageTemplate->p_data_ch_code)) {
        return kEdgeBadArgument;
    }
    if (!m_outputResX || !m_outputResY) return kNoOutputResolution;

    tagZRHR_IMAGE_INFO record = *imageTemplate;
    record.image_res_x = *m_outputResX;
    record.image_res_y = *m_outputResY;
    // Only kModeResolution rescales the size; kModeStacked keeps that of the template. With output
    // 1200, target 600, factor 2 and a width of 1000, the new width is 1200 / 600 * 2 * 1000 =
    // 4000. The range check has to precede the cast back to 32 bits.
    if (m_mode == kModeResolution && m_targetResX && m_targetResY && *m_targetResX > 0 &&
        *m_targetResY > 0) {
        const int64_t w = static_cast<int64_t>(*m_outputResX / *m_targetResX) * m_fx * record.image_size_x;
        const int64_t h = static_cast<int64_t>(*m_outputResY / *m_targetResY) * m_fy * record.image_size_y;
        if (w < INT_MIN || w > INT_MAX || h < INT_MIN || h > INT_MAX) return kEdgeBadArgument;
        record.image_size_x = static_cast<int32_t>(w);
        record.image_size_y = static_cast<int32_t>(h);
    }
    const int count = m_mode == kModeStacked ? 2 : 1;
    try {
        // Each record gets its own copy of the channel codes, so it doesn't depend on how long the
        // template's list lives.
        for (int i = 0; i < count; ++i) {
            m_imageChannelCopies[i].assign(imageTemplate->p_data_ch_code,
                                           imageTemplate->p_data_ch_code + imageTemplate->data_ch_num);
        }
    } catch (const std::bad_alloc&) {
        return kEdgeNoMemory;
    }
    // The plain copy of the template still points at the caller's list, so the pointer is
    // redirected to the copy made above, or to null for an empty list.
    for (int i = 0; i < count; ++i) {
        m_images[i] = record;
        m_images[i].p_data_ch_code = m_imageChannelCopies[i].empty() ? nullptr : m_imageChannelCopies[i].data();
    }
    m_imageCount = count;
    return 0;
}

// Hands out a pointer into this object, which keeps ownership; the next SetGeometricImageInfo
// overwrites the records. With the mode off, *out is left untouched.
int CEdgeTreatment::GetGeometricImageInfo(tagZRHR_IMAGE_INFO** out)
{
    if (m_mode == kModeOff || out == nullptr) return 0;
    *out = m_images.data();
    return m_imageCount;
}

// Relies on m_imageCount, so SetGeometricImageInfo must have succeeded before. With no image
// records it still returns 0 but produces no conversions.
int CEdgeTreatment::SetGeometricConvertInfo(const tagZRHR_CONVERT_INFO* conversionTemplate)
{
    m_conversionCount = 0;
    if (m_mode == kModeOff) return 0;
    if (conversionTemplate == nullptr ||
        !ValidCodeList(conversionTemplate->out_ink_num, conversionTemplate->p_out_ink_code)) {
        return kEdgeBadArgument;
    }
    try {
        for (int i = 0; i < m_imageCount; ++i) {
            m_conversionInkCopies[i].assign(conversionTemplate->p_out_ink_code,
                                            conversionTemplate->p_out_ink_code + conversionTemplate->out_ink_num);
        }
    } catch (const std::bad_alloc&) {
        return kEdgeNoMemory;
    }
    for (int i = 0; i < m_imageCount; ++i) {
        m_conversions[i] = *conversionTemplate;
        // Ties conversion i to image record i, whatever index the template carried.
        m_conversions[i].image_index = i;
        m_conversions[i].p_out_ink_code =
            m_conversionInkCopies[i].empty() ? nullptr : m_conversionInkCopies[i].data();
    }
    m_conversionCount = m_imageCount;
    return 0;
}

// As with the image records, the array stays owned by this object and is valid until the next
// SetGeometricConvertInfo.
int CEdgeTreatment::GetGeometricConvertInfo(tagZRHR_CONVERT_INFO** out)
{
    if (m_mode == kModeOff || out == nullptr) return 0;
    *out = m_conversions.data();
    return m_conversionCount;
}

// Forces an odd size of at least 3, so that the kernel has a centre: 8 becomes 7, and 0 becomes -1
// and then 3. A refused call leaves the former size and sigma in place.
int CEdgeTreatment::SetKernel(int blurSize, float sigma)
{
    int k = blurSize % 2 != 0 ? blurSize : blurSize - 1;
    k = std::max(k, 3);
    // The sigma test is written as a negated range because a NaN fails both comparisons and is
    // thereby refused as well.
    if (k > kMaxKernelSize || !(sigma >= 1e-6f && sigma <= 1e6f)) return kEdgeBadArgument;
    m_kernelSize = k;
    m_sigma = sigma;
    return kEdgeOk;
}

// The kit is only borrowed and must outlive every blur that uses it; null selects the POSIX kit.
// The count covers started threads, not the calling thread, which also takes part in the blur.
void CEdgeTreatment::SetBlurThreads(int count, IBlurThreadKit* kit)
{
    m_blurThreads = std::clamp(count, 1, kMaxBlurThreads);
    m_threadKit = kit;
}

// Runs the chain up to the stage that kind asks for. dst is assigned only when that stage has
// succeeded, so a failure leaves its former content.
int CEdgeTreatment::ProcessGeometricImageEdges(const ImgData& src, ImgData& dst, int /*reserved*/,
                                               int blurSize, float sigma, int kind)
{
    if (src.Empty() || kind < kKindEroded || kind > kKindMerged) return kEdgeBadArgument;
    int rc = SetKernel(blurSize, sigma);
    if (rc != kEdgeOk) return rc;

    int gx = 0, gy = 0;
    // Checked ahead of the pixel work, so a page that cannot be merged fails before anything is
    // enlarged or blurred.
    if (kind == kKindMerged && !MergeFactors(gx, gy)) return kEdgeBadArgument;

    ImgData enlarged;
    const ImgData* s = &src;
    // With both factors at 1 no copy is made and s keeps pointing at src; all later steps read
    // through s.
    if (m_fx > 1 || m_fy > 1) {
        rc = enlarged.CopyData(src, m_fx, m_fy);
        if (rc != kEdgeOk) return rc;
        s = &enlarged;
    }
    ImgData eroded;
    rc = OpeningImage(*s, eroded);
    if (rc != kEdgeOk) return rc;
    if (kind == kKindEroded) {
        dst = std::move(eroded);
        return kEdgeOk;
    }
    ImgData blurred;
    rc = BlurImage(eroded, blurred);
    if (rc != kEdgeOk) return rc;
    if (kind == kKindBlurred) {
        dst = std::move(blurred);
        return kEdgeOk;
    }
    // The merge needs only *s and blurred, so this buffer is given back before the larger merged
    // image is allocated.
    eroded.Release();
    ImgData merged;
    rc = Assemble(*s, blurred, merged, gx, gy, 1, 1);
    if (rc != kEdgeOk) return rc;
    dst = std::move(merged);
    return kEdgeOk;
}

// Unequal resolutions widen the kernel to 2k - 1 columns, which is odd again: k = 5 gives 9.
// Opening_2d and Blur_2d must work with the same value, since the margins made by one are read by
// the other.
int CEdgeTreatment::KernelColumns(const ImgData& src) const
{
    return src.ResX() == src.ResY() ? m_kernelSize : 2 * m_kernelSize - 1;
}

int CEdgeTreatment::OpeningImage(const ImgData& src, ImgData& dst)
{
    if (src.Empty()) return kEdgeBadArgument;
    ImgData out;
    const int rc = Opening_2d(src, out, KernelColumns(src));
    if (rc == kEdgeOk) dst = std::move(out);
    return rc;
}

// Replaces each sample by the minimum of itself and its neighbours above, below, left and right,
// channel by channel, so one 40 among samples of 200 spreads to its direct neighbours. The result
// sits inside a buffer enlarged by kx pixels and k lines, whose margins are filled afterwards for
// the blur.
int CEdgeTreatment::Opening_2d(const ImgData& src, ImgData& dst, int kx)
{
    const int k = m_kernelSize;
    const int w = src.Width();
    const int h = src.Height();
    const int ch = src.Channels();
    if (static_cast<int64_t>(w) + kx > INT_MAX || static_cast<int64_t>(h) + k > INT_MAX) {
        return kEdgeBadArgument;
    }
    int rc = dst.Initialize(src.ResX(), src.ResY(), w, h, ch, src.Codes().data(), w + kx, h + k);
    if (rc != kEdgeOk) return rc;

    // Pixels twice as dense across reach two pixels sideways.
    const bool wide = src.ResX() != src.ResY();
    // Shifting the image by half a kernel lets the blur start at buffer line y for image line y:
    // with k = 5 it reads lines y to y + 4, whose middle y + 2 is that image line.
    const int top = k / 2;
    const int left = kx / 2;
    for (int y = 0; y < h; ++y) {
        const uint8_t* up = src.Line(Wrap(y - 1, h));
        const uint8_t* mid = src.Line(y);
        const uint8_t* down = src.Line(Wrap(y + 1, h));
        uint8_t* out = dst.Line(y + top) + left * ch;
        // Columns whose neighbours all lie inside the line run as one flat
        // loop over samples; the few at the borders wrap.
        const int innerBegin = std::min(2, w);
        const int innerEnd = std::max(innerBegin, w - 2);
        for (int t = innerBegin * ch; t < innerEnd * ch; ++t) {
            uint8_t m = std::min(std::min(up[t], down[t]), std::min(mid[t], std::min(mid[t - ch], mid[t + ch])));
            if (wide) m = std::min(m, std::min(mid[t - 2 * ch], mid[t + 2 * ch]));
            out[t] = m;
        }
        for (int x = 0; x < w; ++x) {
            // Jumps over the columns the flat loop has already written.
            if (x == innerBegin) x = innerEnd;
            if (x >= w) break;
            const int xc = x * ch;
            const int xl = Wrap(x - 1, w) * ch;
            const int xr = Wrap(x + 1, w) * ch;
            const int xl2 = Wrap(x - 2, w) * ch;
            const int xr2 = Wrap(x + 2, w) * ch;
            for (int c = 0; c < ch; ++c) {
                uint8_t m = std::min({up[xc + c], down[xc + c], mid[xc + c], mid[xl + c], mid[xr + c]});
                if (wide) m = std::min({m, mid[xl2 + c], mid[xr2 + c]});
                out[xc + c] = m;
            }
        }
    }

    // Margins repeat the image as on a ring, so that the blur sees the far
    // side of the image past each border, however small the image is.
    const int usedWidth = w + kx - 1;
    for (int y = 0; y < h; ++y) {
        uint8_t* line = dst.Line(y + top);
        for (int X = 0; X < usedWidth; ++X) {
            if (X >= left && X < left + w) continue;
            // The source is always an image column, never another margin column. With w = 3 and
            // left = 4 the image fills columns 4 to 6, and column 0 wraps from -4 to 2, so it
            // copies column 6.
            const int from = left + Wrap(X - left, w);
            std::memcpy(line + X * ch, line + from * ch, static_cast<size_t>(ch));
        }
    }
    const int usedLines = h + k - 1;
    const size_t lineBytes = static_cast<size_t>(dst.LineBytes());
    // Whole lines are copied, side margins included, which fills the corners too. This must
    // therefore come after the loop that fills the sides.
    for (int Y = 0; Y < usedLines; ++Y) {
        if (Y >= top && Y < top + h) continue;
        std::memcpy(dst.Line(Y), dst.Line(top + Wrap(Y - top, h)), lineBytes);
    }
    return kEdgeOk;
}

// Expects the output of OpeningImage made with the same kernel size: the position of the image
// inside its margins follows from that size and is not stored in the call.
int CEdgeTreatment::BlurImage(const ImgData& eroded, ImgData& dst)
{
    if (eroded.Empty()) return kEdgeBadArgument;
    ImgData out;
    const int rc = Blur_2d(eroded, out, KernelColumns(eroded));
    if (rc == kEdgeOk) dst = std::move(out);
    return rc;
}

// Sets up the shared job, lets the workers take lines from it and waits for them. Job, lock and
// workers live on this stack frame, so no return may happen between the first started thread and
// the last join.
int CEdgeTreatment::Blur_2d(const ImgData& eroded, ImgData& dst, int kx)
{
    const int k = m_kernelSize;
    const int w = eroded.Width();
    const int h = eroded.Height();
    const int ch = eroded.Channels();
    // The blur reads k lines and kx pixels from every output position.
    if (eroded.LineCount() < h + k - 1 || eroded.LineBytes() / ch < w + kx - 1) return kEdgeBadArgument;
    int rc = dst.Initialize(eroded.ResX(), eroded.ResY(), w, h, ch, eroded.Codes().data());
    if (rc != kEdgeOk) return rc;

    EdgeBlurJob job;
    std::vector<BlurWorker> workers;
    BlurWorker self;
    try {
        std::vector<std::vector<float>> kernel;
        rc = Gaussian_Kernel(kernel, k, kx, m_sigma);
        if (rc != 0) return rc == 1 ? kEdgeNoMemory : kEdgeBadArgument;
        // The rows are laid end to end, so the weight of row i and column j is found at i * kx +
        // j.
        job.kernel.reserve(static_cast<size_t>(k) * kx);
        for (const auto& row : kernel) job.kernel.insert(job.kernel.end(), row.begin(), row.end());
        // All accumulators are allocated before the lock and the threads exist. A memory failure
        // thus needs no clean-up, and the vector doesn't move while threads hold pointers to its
        // elements.
        workers.resize(static_cast<size_t>(m_blurThreads));
        for (auto& worker : workers) worker.acc.resize(static_cast<size_t>(w) * ch);
        self.acc.resize(static_cast<size_t>(w) * ch);
    } catch (const std::bad_alloc&) {
        return kEdgeNoMemory;
    }
    job.eroded = &eroded;
    job.out = &dst;
    job.rows = k;
    job.columns = kx;

    IBlurThreadKit& kit = m_threadKit != nullptr ? *m_threadKit : PosixBlurThreadKit();
    pthread_mutex_t lock;
    if (!kit.InitLock(&lock)) {
        // Without the lock no worker may run; a blank image is no result.
        dst.Release();
        return kEdgeNoThreadLock;
    }
    job.lock = &lock;
    for (auto& worker : workers) {
        worker.job = &job;
        worker.started = kit.StartThread(&worker.thread, &CEdgeTreatment::Blur_2d_func, &worker);
    }
    // A worker returns only when the counter has reached the height. After one has been joined,
    // the call below finds nothing left; if none could be started, it blurs the whole image.
    for (auto& worker : workers) {
        if (worker.started) kit.JoinThread(worker.thread);
    }
    // Lines that no worker took (a thread that could not be started) are done
    // here, so the image is always complete.
    self.job = &job;
    Blur_2d_func(&self);
    kit.DestroyLock(&lock);
    return kEdgeOk;
}

// Takes lines until none is left. Only the claim is made under the lock; the blur runs outside it,
// since each line number is handed out once and no two threads write the same line.
void* CEdgeTreatment::Blur_2d_func(void* arg)
{
    BlurWorker& worker = *static_cast<BlurWorker*>(arg);
    EdgeBlurJob& job = *worker.job;
    const int height = job.out->Height();
    for (;;) {
        ht_cs_enter(job.lock);
        const int line = job.nextLine;
        // The counter stops at height: with 3 lines the claims are 0, 1 and 2, and every later
        // visit reads 3 and ends.
        if (line < height) job.nextLine = line + 1;
        ht_cs_leave(job.lock);
        if (line >= height) break;
        Blur_2d_core(job, line, worker.acc.data());
    }
    return nullptr;
}

// Computes one output line from the k eroded lines that start at the same line number. acc must
// hold width x channels floats and is cleared here, so a worker can reuse it.
void CEdgeTreatment::Blur_2d_core(const EdgeBlurJob& job, int line, float* acc)
{
    const ImgData& a = *job.eroded;
    const int n = job.out->Width() * job.out->Channels();
    const int ch = a.Channels();
    // Every sample sums its k x kx products in the same order, row after row
    // and column after column, so any split of lines gives the same bytes.
    std::fill(acc, acc + n, 0.0f);
    for (int i = 0; i < job.rows; ++i) {
        const uint8_t* row = a.Line(line + i);
        const float* weights = job.kernel.data() + static_cast<size_t>(i) * job.columns;
        for (int j = 0; j < job.columns; ++j) {
            const float wgt = weights[j];
            // Stepping by ch moves one pixel to the right, so sample t meets only samples of its
            // own channel.
            const uint8_t* in = row + j * ch;
            for (int t = 0; t < n; ++t) acc[t] += static_cast<float>(in[t]) * wgt;
        }
    }
    uint8_t* out = job.out->Line(line);
    for (int t = 0; t < n; ++t) {
        // Adding 0.5 before the cut rounds half up: 99.5 becomes 100. A sum of 255.6 becomes 256
        // and needs the clamp, as the cast to a byte would turn it into 0.
        const int v = static_cast<int>(static_cast<double>(acc[t]) + 0.5);
        out[t] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

// Whole quotients of final over target resolution: 1200 over 600 gives 2, while 1199 over 600
// gives 1 and fails. gx and gy may already be written when the answer is false, so callers must
// not use them then.
bool CEdgeTreatment::MergeFactors(int& gx, int& gy) const
{
    if (!m_finalResX || !m_finalResY || !m_targetResX || !m_targetResY || *m_targetResX <= 0 ||
        *m_targetResY <= 0) {
        return false;
    }
    gx = *m_finalResX / *m_targetResX;
    gy = *m_finalResY / *m_targetResY;
    // Below 2 no sample of a block would be written: an empty page.
    return gx >= 2 && gy >= 2;
}

// Entry for merging with a choice of parts: a zero useSource or useBlurred writes 0 in that half
// of the checkerboard. The factors come from the stored resolutions, so SetGeometricModeInfo must
// have supplied them.
int CEdgeTreatment::AssembleImage(const ImgData& src, const ImgData& blurred, ImgData& dst,
                                  int useSource, int useBlurred)
{
    int gx = 0, gy = 0;
    if (!MergeFactors(gx, gy)) return kEdgeBadArgument;
    ImgData out;
    const int rc = Assemble(src, blurred, out, gx, gy, useSource, useBlurred);
    if (rc == kEdgeOk) dst = std::move(out);
    return rc;
}

// Turns every input pixel into a block of gx x gy pixels, taking the source where bx + by is even
// and the blur where it is odd. For 2 x 2 the first line of a block is source, blur and the second
// is blur, source.
int CEdgeTreatment::Assemble(const ImgData& src, const ImgData& blurred, ImgData& dst, int gx, int gy,
                             int useSource, int useBlurred)
{
    if (gx < 2 || gy < 2 || src.Empty() || blurred.Width() != src.Width() ||
        blurred.Height() != src.Height() || blurred.Channels() != src.Channels()) {
        return kEdgeBadArgument;
    }
    // The products are formed in 64 bits, so an oversized page is refused before the casts to int.
    const int64_t w = static_cast<int64_t>(src.Width()) * gx;
    const int64_t h = static_cast<int64_t>(src.Height()) * gy;
    const int64_t rx = static_cast<int64_t>(src.ResX()) * gx;
    const int64_t ry = static_cast<int64_t>(src.ResY()) * gy;
    if (w > INT_MAX || h > INT_MAX || rx > INT_MAX || ry > INT_MAX || rx < INT_MIN || ry < INT_MIN) {
        return kEdgeBadArgument;
    }
    const int rc = dst.Initialize(static_cast<int>(rx), static_cast<int>(ry), static_cast<int>(w),
                                  static_cast<int>(h), src.Channels(), src.Codes().data());
    if (rc != kEdgeOk) return rc;

    const int ch = src.Channels();
    // Only whole 2 x 2 checkerboard cells are written; with an odd factor the
    // last column and line of a block stay empty.
    const int cellsX = 2 * (gx / 2);
    const int cellsY = 2 * (gy / 2);
    for (int y = 0; y < src.Height(); ++y) {
        const uint8_t* s = src.Line(y);
        const uint8_t* b = blurred.Line(y);
        for (int by = 0; by < cellsY; ++by) {
            uint8_t* out = dst.Line(y * gy + by);
            for (int x = 0; x < src.Width(); ++x) {
                for (int bx = 0; bx < cellsX; ++bx) {
                    const bool fromSource = (bx + by) % 2 == 0;
                    // Offset of the sample group: with x = 3, gx = 2, bx = 1 and 4 channels it is
                    // (3 * 2 + 1) * 4 = 28.
                    uint8_t* o = out + (static_cast<size_t>(x) * gx + bx) * ch;
                    for (int c = 0; c < ch; ++c) {
                        const uint8_t v = fromSource ? s[x * ch + c] : b[x * ch + c];
                        o[c] = (fromSource ? useSource : useBlurred) != 0 ? v : 0;
                    }
                }
            }
        }
    }
    return kEdgeOk;
}
