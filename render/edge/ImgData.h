// An 8-bit multi-channel image, channels interleaved per pixel, held as one
// byte vector per line. Lines may be longer than the image is wide and there
// may be more lines than the image is high: the erosion keeps wrap-around
// margins there for the blur that reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Results of the image operations; the edge treatment passes them on.
enum EdgeResult : int {
    kEdgeOk = 0,
    kEdgeNoMemory = 1,
    kEdgeBadArgument = 2,
    // The blur could not set up its line lock.
    kEdgeNoThreadLock = 3
};

class ImgData {
public:
    // Largest channel count an image may have; ink and channel lists of a
    // page never hold more than this.
    static constexpr int kMaxChannels = 20;

    ImgData() = default;

    // Sizes the image zero-filled. codes (may be null) gives one channel code
    // per channel. allocWidth and allocLines of 0 mean width and height; they
    // may not be smaller than those. Gives kEdgeNoMemory when the lines cannot
    // be allocated and kEdgeBadArgument for negative sizes, a channel count
    // outside 1..kMaxChannels or a line longer than an int can index; on a
    // failure the image is left empty.
    int Initialize(int resX, int resY, int width, int height, int channels, const int32_t* codes,
                   int allocWidth = 0, int allocLines = 0);

    // Writes one channel of the rectangle [left, right) x [top, bottom) from a
    // plane: image line y, column x takes plane[step * x + offset * channel +
    // (y - top) * pitch]. The whole rectangle must lie inside the image, the
    // channel must exist, and step, pitch and offset may not be negative;
    // otherwise kEdgeBadArgument and nothing is written.
    int SetData(const uint8_t* plane, int left, int right, int top, int bottom, int channel,
                int step, int pitch, int offset);

    // Becomes a copy of src enlarged by whole factors: pixel (x, y) takes
    // source pixel (x / fx, y / fy). kEdgeBadArgument for a factor below 1, an
    // empty source or a size that overflows; src may be this image.
    int CopyData(const ImgData& src, int fx, int fy);

    void Release();

    // Writes base + ".txt" (a short description) and base + ".raw" (every
    // line, margins included, one after the other). 0 on success, 1 when a
    // file cannot be written, kEdgeBadArgument for a null base.
    int Debug_OutputImage(const char* base) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Channels() const { return m_channels; }
    int ResX() const { return m_resX; }
    int ResY() const { return m_resY; }
    // Lines held (image height plus any margin lines).
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    // Bytes per line (channels x allocated width).
    int LineBytes() const { return m_lines.empty() ? 0 : static_cast<int>(m_lines[0].size()); }
    const std::vector<int32_t>& Codes() const { return m_codes; }
    // Position of a channel code, -1 when the image has no such channel.
    int ChannelOf(int32_t code) const;
    bool Empty() const { return m_width < 1 || m_height < 1 || m_channels < 1; }

    // Line y, 0 <= y < LineCount(); LineBytes() bytes long.
    uint8_t* Line(int y) { return m_lines[static_cast<size_t>(y)].data(); }
    const uint8_t* Line(int y) const { return m_lines[static_cast<size_t>(y)].data(); }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_channels = 0;
    int32_t m_resX = 0;
    int32_t m_resY = 0;
    std::vector<std::vector<uint8_t>> m_lines;
    std::vector<int32_t> m_codes;
};
