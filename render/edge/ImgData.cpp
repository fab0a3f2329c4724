/*
 * Holds the pixel storage of an image, one zero-filled byte vector per line, and the operations
 * that fill, enlarge, free and dump it. Initialize has to succeed before SetData can write, since
 * SetData checks its rectangle and channel against the stored sizes. CopyData runs Initialize on a
 * temporary image and moves that into place. Sizes count image pixels only, while the line vectors
 * may also carry margins.
 */
#include "render/edge/ImgData.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "tdff/support/OSFile.h"

int ImgData::Initialize(int resX, int resY, int width, int height, int channels,
                        const int32_t* codes, int allocWidth, int allocLines)
{
    // Frees the old code list before codes is read, so codes must not point into this image's own
    // list.
    Release();
    if (allocWidth == 0) allocWidth = width;
    if (allocLines == 0) allocLines = height;
    if (width < 0 || height < 0 || channels < 1 || channels > kMaxChannels ||
        allocWidth < width || allocLines < height) {
        return kEdgeBadArgument;
    }
    // Every byte of a line must be reachable with an int index.
    if (static_cast<int64_t>(allocWidth) * channels > INT_MAX) return kEdgeBadArgument;
    // Both vectors are built as locals and swapped in only when complete, so an exception leaves
    // the image empty as Release made it. The sizes are set last for the same reason.
    try {
        std::vector<std::vector<uint8_t>> lines(
            static_cast<size_t>(allocLines),
            std::vector<uint8_t>(static_cast<size_t>(allocWidth) * static_cast<size_t>(channels), 0));
        std::vector<int32_t> codeList(static_cast<size_t>(channels), 0);
        // Without codes the list stays all zero, and ChannelOf(0) then gives 0.
        if (codes != nullptr) std::copy(codes, codes + channels, codeList.begin());
        m_lines.swap(lines);
        m_codes.swap(codeList);
    } catch (const std::bad_alloc&) {
        return kEdgeNoMemory;
    } catch (const std::length_error&) {
        return kEdgeNoMemory;
    }
    m_width = width;
    m_height = height;
    m_channels = channels;
    m_resX = resX;
    m_resY = resY;
    return kEdgeOk;
}

int ImgData::SetData(const uint8_t* plane, int left, int right, int top, int bottom, int channel,
                     int step, int pitch, int offset)
{
    if (plane == nullptr || channel < 0 || channel >= m_channels) return kEdgeBadArgument;
    if (left < 0 || right < left || right > m_width) return kEdgeBadArgument;
    if (top < 0 || bottom < top || bottom > m_height) return kEdgeBadArgument;
    if (step < 0 || pitch < 0 || offset < 0) return kEdgeBadArgument;
    // 64-bit offsets keep large planes from overflowing int.
    const int64_t chanOffset = static_cast<int64_t>(offset) * channel;
    for (int y = top; y < bottom; ++y) {
        uint8_t* line = Line(y);
        const uint8_t* src = plane + chanOffset + static_cast<int64_t>(y - top) * pitch;
        for (int x = left; x < right; ++x) {
            // The source column counts from the image's column 0, not from left, whereas rows
            // count from top. With step 4, offset 1 and channel 2, column 5 of row top reads
            // plane[22].
            line[x * m_channels + channel] = src[static_cast<int64_t>(step) * x];
        }
    }
    return kEdgeOk;
}

int ImgData::CopyData(const ImgData& src, int fx, int fy)
{
    if (fx < 1 || fy < 1 || src.Empty()) return kEdgeBadArgument;
    const int64_t width = static_cast<int64_t>(src.m_width) * fx;
    const int64_t height = static_cast<int64_t>(src.m_height) * fy;
    const int64_t resX = static_cast<int64_t>(src.m_resX) * fx;
    const int64_t resY = static_cast<int64_t>(src.m_resY) * fy;
    if (width > INT_MAX || height > INT_MAX || resX > INT_MAX || resY > INT_MAX ||
        resX < INT_MIN || resY < INT_MIN) {
        return kEdgeBadArgument;
    }
    // Building into a local lets src be this image and leaves this image unchanged on failure.
    ImgData dst;
    const int rc = dst.Initialize(static_cast<int>(resX), static_cast<int>(resY), static_cast<int>(width),
                                  static_cast<int>(height), src.m_channels, src.m_codes.data());
    if (rc != kEdgeOk) return rc;
    const int ch = src.m_channels;
    for (int y = 0; y < dst.m_height; ++y) {
        // Integer division repeats lines and pixels: with factor 2, outputs 0 and 1 take source 0,
        // outputs 2 and 3 take source 1. Margins of the source are not carried over.
        const uint8_t* in = src.Line(y / fy);
        uint8_t* out = dst.Line(y);
        if (fx == 1) {
            std::memcpy(out, in, static_cast<size_t>(src.m_width) * ch);
            continue;
        }
        for (int x = 0; x < dst.m_width; ++x) {
            std::memcpy(out + x * ch, in + (x / fx) * ch, static_cast<size_t>(ch));
        }
    }
    *this = std::move(dst);
    return kEdgeOk;
}

void ImgData::Release()
{
    m_width = m_height = m_channels = m_resX = m_resY = 0;
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<std::vector<uint8_t>>().swap(m_lines);
    std::vector<int32_t>().swap(m_codes);
}

int ImgData::ChannelOf(int32_t code) const
{
    // With duplicate codes the first position wins.
    const auto it = std::find(m_codes.begin(), m_codes.end(), code);
    return it == m_codes.end() ? -1 : static_cast<int>(it - m_codes.begin());
}

int ImgData::Debug_OutputImage(const char* base) const
{
    if (base == nullptr) return kEdgeBadArgument;
    const std::string txtPath = std::string(base) + ".txt";
    const std::string rawPath = std::string(base) + ".raw";

    // Dumps land in shared log folders: owner-only, never through a link.
    COSFile txt(txtPath.c_str(), 7);
    txt.SetPrivate(true);
    if (txt.Open() == 0) return 1;
    char text[256];
    const int n = std::snprintf(text, sizeof text,
                                "[info]\n\nwidth     = %d\nheight    = %d\ncolor num = %d\n"
                                "res x     = %d\nres y     = %d\n",
                                m_width, m_height, m_channels, m_resX, m_resY);
    if (n < 1 || txt.Write(reinterpret_cast<unsigned char*>(text), n) != n) return 1;
    txt.Close();

    COSFile raw(rawPath.c_str(), 7);
    raw.SetPrivate(true);
    if (raw.Open() == 0) return 1;
    // Lines are written at their full allocated length, so with margins the raw line is longer
    // than width times channels from the text file.
    for (const auto& line : m_lines) {
        if (line.empty()) continue;
        const int bytes = static_cast<int>(line.size());
        if (raw.Write(const_cast<unsigned char*>(line.data()), bytes) != bytes) return 1;
    }
    return 0;
}
