// The page image: sizing, plane input with its rectangle checks, enlarged
// copies and the debug image files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "EdgeTestUtil.h"
#include "render/edge/EdgeDebugImage.h"

using edgetest::MakeImage;
using edgetest::Samples;

namespace {

TEST(ImgData, InitializeSizesZeroFilledWithMargins)
{
    const int32_t codes[3] = {201, 205, 230};
    ImgData img;
    // The last two arguments are the allocated pixels per line and the allocated lines. Room for 9
    // x 7 around a 5 x 4 image leaves margins of 4 pixels and 3 lines, and a line takes 9 x 3 = 27
    // bytes. Width and Height go on reporting the image without margins.
    ASSERT_EQ(img.Initialize(720, 360, 5, 4, 3, codes, 9, 7), kEdgeOk);
    EXPECT_EQ(img.Width(), 5);
    EXPECT_EQ(img.Height(), 4);
    EXPECT_EQ(img.LineCount(), 7);
    EXPECT_EQ(img.LineBytes(), 27);
    EXPECT_EQ(img.Codes(), (std::vector<int32_t>{201, 205, 230}));
    // The lookup goes from code to channel position: 230 is third in the list, hence 2, and a code
    // not in the list gives -1.
    EXPECT_EQ(img.ChannelOf(230), 2);
    EXPECT_EQ(img.ChannelOf(202), -1);
    for (int y = 0; y < 7; ++y)
        for (int i = 0; i < 27; ++i) ASSERT_EQ(img.Line(y)[i], 0);

    img.Release();
    EXPECT_TRUE(img.Empty());
    EXPECT_EQ(img.LineCount(), 0);
    EXPECT_EQ(img.ResX(), 0);
    EXPECT_TRUE(img.Codes().empty());
}

TEST(ImgData, InitializeRefusesImpossibleSizes)
{
    struct Case { int w, h, ch, aw, al, rc; };
    // An allocated size of 0 asks for no margin, but any other value must cover the image: 2 is
    // too small for 3, and -4 is refused. The row with 1 << 30 pixels of 8 channels would need
    // 2^33 bytes per line.
    for (const Case& c : {Case{-1, 3, 1, 0, 0, kEdgeBadArgument}, Case{3, -1, 1, 0, 0, kEdgeBadArgument},
                          Case{3, 3, 0, 0, 0, kEdgeBadArgument}, Case{3, 3, 21, 0, 0, kEdgeBadArgument},
                          Case{3, 3, 1, 2, 0, kEdgeBadArgument}, Case{3, 3, 1, 0, 2, kEdgeBadArgument},
                          Case{1 << 30, 1, 8, 0, 0, kEdgeBadArgument}, Case{3, 3, 1, -4, 0, kEdgeBadArgument}}) {
        // The image starts out filled, so the checks below show that a refused Initialize also
        // drops the old content.
        ImgData img = MakeImage(1, 1, 1, 1, 1, {5});
        EXPECT_EQ(img.Initialize(1, 1, c.w, c.h, c.ch, nullptr, c.aw, c.al), c.rc) << c.w << "x" << c.h;
        EXPECT_TRUE(img.Empty());
        EXPECT_EQ(img.LineCount(), 0);
    }
}

TEST(ImgData, SetDataReadsThePlaneWithStepOffsetAndPitch)
{
    ImgData img;
    ASSERT_EQ(img.Initialize(1, 1, 4, 3, 2, nullptr), kEdgeOk);
    // Byte of column x, line y (from top 1): 3 x + 5 + 20 (y - 1), channel 1, offset 5.
    uint8_t plane[64];
    for (int i = 0; i < 64; ++i) plane[i] = static_cast<uint8_t>(100 + i);
    ASSERT_EQ(img.SetData(plane, 1, 3, 1, 3, 1, 3, 20, 5), kEdgeOk);
    EXPECT_EQ(Samples(img), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0,  //
                                              0, 0, 0, 108, 0, 111, 0, 0,  //
                                              0, 0, 0, 128, 0, 131, 0, 0}));
}

TEST(ImgData, SetDataRefusesRectanglesOutsideTheImage)
{
    struct Case { int left, right, top, bottom, channel, step, pitch, offset; };
    // Image 4 x 3, 2 channels: every refused form leaves the image untouched.
    const Case refused[] = {
        {-1, 2, 0, 1, 0, 1, 4, 0},   // left of the image
        {0, 5, 0, 1, 0, 1, 4, 0},    // past the right edge
        {3, 2, 0, 1, 0, 1, 4, 0},    // right before left
        {0, 2, -1, 1, 0, 1, 4, 0},   // above the image
        {0, 2, 1, 4, 0, 1, 4, 0},    // below the image (height 3)
        {0, 2, 2, 1, 0, 1, 4, 0},    // bottom before top
        {0, 2, 0, 1, 2, 1, 4, 0},    // channel 2 of 2
        {0, 2, 0, 1, -1, 1, 4, 0},   // negative channel
        {0, 2, 0, 1, 0, -1, 4, 0},   // negative step
        {0, 2, 0, 2, 0, 1, -4, 0},   // negative pitch
        {0, 2, 0, 1, 1, 1, 4, -1},   // negative channel offset
        {3, 4, 0, 3, 1, 1, 4, 0},    // fits: last column of channel 1 (control)
    };
    // The plane holds zeros and the image nines, so even one byte written by a refused call would
    // show.
    uint8_t plane[64] = {};
    for (size_t i = 0; i < std::size(refused); ++i) {
        const Case& c = refused[i];
        ImgData img = MakeImage(4, 3, 2, 1, 1, std::vector<int>(24, 9));
        const int rc = img.SetData(plane, c.left, c.right, c.top, c.bottom, c.channel, c.step, c.pitch, c.offset);
        // The control row is recognised by its place, so it has to stay last; new refused rows go
        // before it.
        if (i + 1 == std::size(refused)) {
            EXPECT_EQ(rc, kEdgeOk);
            continue;
        }
        EXPECT_EQ(rc, kEdgeBadArgument) << "case " << i;
        EXPECT_EQ(Samples(img), std::vector<int>(24, 9)) << "case " << i;
    }
    ImgData img = MakeImage(4, 3, 2, 1, 1, std::vector<int>(24, 9));
    EXPECT_EQ(img.SetData(nullptr, 0, 1, 0, 1, 0, 1, 4, 0), kEdgeBadArgument);
    ImgData empty;
    // An image without size refuses even an empty rectangle at 0, 0.
    EXPECT_EQ(empty.SetData(plane, 0, 0, 0, 0, 0, 1, 1, 0), kEdgeBadArgument);
}

TEST(ImgData, CopyDataEnlargesByWholeFactors)
{
    const ImgData src = MakeImage(2, 2, 2, 360, 180, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case { int fx, fy; std::vector<int> expect; };
    // Whole pixels are repeated, not single bytes, so channels stay interleaved. With 3 x 2 the
    // pixel {1, 2} appears three times in a row, and then the complete line is written a second
    // time.
    const Case cases[] = {
        {1, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 2, {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}},
        {2, 1, {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6, 7, 8, 7, 8}},
        {3, 2, {1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4, 1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4,
                5, 6, 5, 6, 5, 6, 7, 8, 7, 8, 7, 8, 5, 6, 5, 6, 5, 6, 7, 8, 7, 8, 7, 8}},
    };
    for (const Case& c : cases) {
        ImgData dst;
        ASSERT_EQ(dst.CopyData(src, c.fx, c.fy), kEdgeOk);
        EXPECT_EQ(dst.Width(), 2 * c.fx);
        EXPECT_EQ(dst.Height(), 2 * c.fy);
        // The resolution grows with the pixel count, so the printed size of the image stays the
        // same.
        EXPECT_EQ(dst.ResX(), 360 * c.fx);
        EXPECT_EQ(dst.ResY(), 180 * c.fy);
        EXPECT_EQ(dst.Codes(), src.Codes());
        EXPECT_EQ(Samples(dst), c.expect) << c.fx << "x" << c.fy;
    }
    ImgData dst;
    EXPECT_EQ(dst.CopyData(src, 0, 1), kEdgeBadArgument);
    EXPECT_EQ(dst.CopyData(src, 1, -2), kEdgeBadArgument);
    EXPECT_EQ(dst.CopyData(ImgData(), 1, 1), kEdgeBadArgument);
    // The enlarged width would be 2 x 2^30 = 2^31, past the int range.
    EXPECT_EQ(dst.CopyData(src, 1 << 30, 1), kEdgeBadArgument);

    // Source and destination are one object here, so the source pixels must not be lost before the
    // enlarged copy is made.
    ImgData self = MakeImage(2, 1, 1, 1, 1, {4, 5});
    ASSERT_EQ(self.CopyData(self, 2, 1), kEdgeOk);
    EXPECT_EQ(Samples(self), (std::vector<int>{4, 4, 5, 5}));
}

class DebugImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        // The closing slash matters, since file names are simply appended.
        m_dir = ::testing::TempDir() + "edge_dbg_" + std::to_string(::getpid()) + "/";
        ::mkdir(m_dir.c_str(), 0700);
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so a test that writes a file under a new name has to
        // add it to this list. Names that were not written are skipped without harm.
        for (const char* n : {"img.txt", "img.raw", "GEO_ORG_IMG.txt", "GEO_ORG_IMG.raw"})
            std::remove((m_dir + n).c_str());
        ::rmdir(m_dir.c_str());
    }
    static std::string Read(const std::string& path)
    {
        // Binary mode keeps raw bytes unchanged. A file that cannot be opened reads as an empty
        // string.
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string m_dir;
};

TEST_F(DebugImageFiles, DescriptionAndRawLinesMarginsIncluded)
{
    ImgData img;
    // The 2 x 2 image sits in a 3 x 3 allocation, and the C below is placed in the margin corner.
    // The description file gives the image size, while the raw file holds all nine allocated
    // bytes.
    ASSERT_EQ(img.Initialize(720, 360, 2, 2, 1, nullptr, 3, 3), kEdgeOk);
    img.Line(0)[0] = 'A';
    img.Line(1)[1] = 'B';
    img.Line(2)[2] = 'C';
    ASSERT_EQ(img.Debug_OutputImage((m_dir + "img").c_str()), 0);
    EXPECT_EQ(Read(m_dir + "img.txt"),
              "[info]\n\nwidth     = 2\nheight    = 2\ncolor num = 1\nres x     = 720\nres y     = 360\n");
    // The length 9 is needed because the text contains zero bytes, at which the string would
    // otherwise end.
    EXPECT_EQ(Read(m_dir + "img.raw"), std::string("A\0\0\0B\0\0\0C", 9));
    EXPECT_EQ(img.Debug_OutputImage(nullptr), kEdgeBadArgument);
    // A folder that does not exist gives 1, which sets a failed write apart from a bad argument.
    EXPECT_EQ(img.Debug_OutputImage((m_dir + "missing/img").c_str()), 1);
}

class CFakeImageLog : public IEdgeImageLog {
public:
    int level = 0;
    const char* folder = nullptr;
    // The level is a set of bits, so several flags can be on at once.
    bool IsLogLevel(int flag) const override { return (level & flag) != 0; }
    const char* GetLogFolder() const override { return folder; }
};

TEST_F(DebugImageFiles, WrittenOnlyWithTheDebugImageLevel)
{
    const ImgData img = MakeImage(1, 1, 1, 1, 1, {7});
    CFakeImageLog log;
    log.folder = m_dir.c_str();
    // Other flags are on, but not the one for debug images. The dump then returns 0 and writes
    // nothing, so 0 alone does not prove that a file exists.
    log.level = 1 | 32;
    EXPECT_EQ(DumpEdgeDebugImage(&log, img, kGeoOrgImageName), 0);
    EXPECT_NE(access((m_dir + "GEO_ORG_IMG.raw").c_str(), F_OK), 0);

    log.level = kEdgeDebugImageLevel;
    EXPECT_EQ(DumpEdgeDebugImage(nullptr, img, kGeoOrgImageName), 0);
    EXPECT_EQ(DumpEdgeDebugImage(&log, img, kGeoOrgImageName), 0);
    EXPECT_EQ(Read(m_dir + "GEO_ORG_IMG.raw"), "\x07");
    EXPECT_NE(Read(m_dir + "GEO_ORG_IMG.txt").find("width     = 1\n"), std::string::npos);
}

}  // namespace
