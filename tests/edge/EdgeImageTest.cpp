// Kernel, erosion, blur and merge of the edge treatment, checked by hand
// cases and against an independent reading run by python3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "EdgeTestUtil.h"
#include "render/edge/GaussianKernel.h"

using edgetest::MakeImage;
using edgetest::Samples;

namespace {

TEST(GaussianKernel, HandComputedWeights)
{
    // 3 x 3, sigma 1: weights 1, e^-1/2 and e^-1 before normalising.
    std::vector<std::vector<float>> k;
    ASSERT_EQ(Gaussian_Kernel(k, 3, 3, 1.0f), 0);
    // The centre counts 1, the four direct neighbours e^-1/2 each and the four corners, at squared
    // distance 2, e^-1 each. The sum is about 4.898, which puts the centre weight near 0.204.
    const double sum = 1 + 4 * std::exp(-0.5) + 4 * std::exp(-1.0);
    EXPECT_NEAR(k[1][1], 1 / sum, 1e-7);
    EXPECT_NEAR(k[0][1], std::exp(-0.5) / sum, 1e-7);
    EXPECT_NEAR(k[2][2], std::exp(-1.0) / sum, 1e-7);

    // 3 x 5 (pixels twice as dense across): a column step weighs a quarter.
    ASSERT_EQ(Gaussian_Kernel(k, 3, 5, 1.0f), 0);
    // k still held the 3 x 3 weights, so the sizes also show that old contents are replaced.
    ASSERT_EQ(k.size(), 3u);
    ASSERT_EQ(k[0].size(), 5u);
    // One column is half a row step: exp(-0.5² / 2) = exp(-0.125). Two columns equal one row,
    // hence exp(-0.5) in both lines below. Dividing by the centre weight cancels the normalising.
    EXPECT_NEAR(k[1][3] / k[1][2], std::exp(-0.125), 1e-6);
    EXPECT_NEAR(k[1][4] / k[1][2], std::exp(-0.5), 1e-6);
    EXPECT_NEAR(k[0][2] / k[1][2], std::exp(-0.5), 1e-6);
    double total = 0;
    for (const auto& r : k)
        for (float v : r) total += v;
    EXPECT_NEAR(total, 1.0, 1e-6);
}

TEST(GaussianKernel, RefusesBadShapesAndSigmas)
{
    // Starts with a weight in it, so the first refusal has to clear the kernel and not just return
    // 2.
    std::vector<std::vector<float>> k{{1.0f}};
    // Even, zero and negative sizes are refused, as are sigmas that are not positive and finite.
    // 4097 is odd and fails for its size alone.
    for (auto [rows, cols, sigma] : {std::tuple{2, 3, 1.0f}, {3, 4, 1.0f}, {0, 3, 1.0f}, {-3, 3, 1.0f},
                                     {3, 3, 0.0f}, {3, 3, -1.0f}, {3, 3, NAN}, {3, 3, INFINITY},
                                     {4097, 3, 1.0f}}) {
        EXPECT_EQ(Gaussian_Kernel(k, rows, cols, sigma), 2) << rows << "x" << cols << " " << sigma;
        EXPECT_TRUE(k.empty());
    }
}

TEST(EdgeTreatment, BlurSizeGivesOddKernelOfAtLeastThree)
{
    CEdgeTreatment et;
    // Sizes below 3 are raised to 3 and even ones drop to the odd number below, so that the kernel
    // has a centre: 8 gives 7, 256 gives 255.
    const std::map<int, int> expected{{-5, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3},
                                      {7, 7}, {8, 7}, {255, 255}, {256, 255}};
    // The map runs in ascending order, so 256 is the last accepted size. The check for 255 after
    // the refusals relies on that.
    for (auto [size, k] : expected) {
        ASSERT_EQ(et.SetKernel(size, 1.0f), kEdgeOk) << size;
        EXPECT_EQ(et.KernelSize(), k) << size;
    }
    EXPECT_EQ(et.SetKernel(257, 1.0f), kEdgeBadArgument);
    EXPECT_EQ(et.SetKernel(3, 0.0f), kEdgeBadArgument);
    EXPECT_EQ(et.KernelSize(), 255);  // a refused size leaves the last one
}

TEST(EdgeTreatment, ErosionSpreadsADarkPixelByTheStructuringElement)
{
    // One 0 at (3, 2) of a 7 x 5 field of 200, square and non-square pixels.
    for (bool square : {true, false}) {
        std::vector<int> v(7 * 5, 200);
        v[2 * 7 + 3] = 0;
        const ImgData src = MakeImage(7, 5, 1, square ? 360 : 720, 360, v);
        CEdgeTreatment et;
        ImgData eroded;
        ASSERT_EQ(et.ProcessGeometricImageEdges(src, eroded, 0, 3, 1.0f, CEdgeTreatment::kKindEroded), kEdgeOk);
        // With equal resolutions the element is as wide as it is high. Otherwise it is 2 * 3 - 1 =
        // 5 wide, because two columns at 720 cover the distance of one line at 360.
        const int kx = square ? 3 : 5;
        const std::string expect = square ? "...0...|..000..|...0..." : "...0...|.00000.|...0...";
        std::string got;
        for (int y = 1; y <= 3; ++y) {
            if (y > 1) got += '|';
            // The eroded image carries margins of 1 line above and kx / 2 columns on the left, so
            // image position (x, y) is found at line y + 1, column x + kx / 2.
            for (int x = 0; x < 7; ++x) got += eroded.Line(y + 1)[x + kx / 2] == 0 ? '0' : '.';
        }
        EXPECT_EQ(got, expect) << (square ? "square" : "non-square");
        EXPECT_EQ(eroded.Line(1)[kx / 2], 200);  // line 0 is untouched
    }
}

TEST(EdgeTreatment, ErosionWrapsAroundTheBorders)
{
    // A 0 in the top left corner reaches the last column and the last line.
    std::vector<int> v(5 * 4, 90);
    v[0] = 0;
    const ImgData src = MakeImage(5, 4, 1, 360, 360, v);
    CEdgeTreatment et;
    ImgData eroded;
    ASSERT_EQ(et.ProcessGeometricImageEdges(src, eroded, 0, 3, 1.0f, CEdgeTreatment::kKindEroded), kEdgeOk);
    // For a 3 x 3 element the margins are one line and one column. Reading from (1, 1) leaves the
    // 5 x 4 image itself.
    const std::vector<int> area = Samples(eroded, 1, 1);
    const std::vector<int> expect{0, 0,  90, 90, 0,   // line 0: self, right, wrapped left
                                  0, 90, 90, 90, 90,  // line 1: below
                                  90, 90, 90, 90, 90,
                                  0, 90, 90, 90, 90};  // line 3: wrapped above
    EXPECT_EQ(area, expect);
}

TEST(EdgeTreatment, OnePixelImageErodesAndBlursToItself)
{
    // Four channels with different values, so a mix-up between channels cannot go unnoticed.
    const ImgData src = MakeImage(1, 1, 4, 360, 360, {0, 17, 128, 255});
    // A kernel of 255 reaches 127 pixels to each side of the single pixel, so the position has to
    // wrap many times over; adding or subtracting the width once would not do.
    for (int size : {3, 7, 31, 255}) {
        CEdgeTreatment et;
        ImgData eroded, blurred;
        ASSERT_EQ(et.ProcessGeometricImageEdges(src, eroded, 0, size, 2.0f, CEdgeTreatment::kKindEroded), kEdgeOk);
        ASSERT_EQ(et.ProcessGeometricImageEdges(src, blurred, 0, size, 2.0f, CEdgeTreatment::kKindBlurred), kEdgeOk);
        // Margins included: every position of the ring is the one pixel.
        for (int y = 0; y < eroded.LineCount() - 1; ++y) {
            // The buffer has one more line and one more column than the ring fills, so both loops
            // stop one short.
            for (int x = 0; x < eroded.LineBytes() / 4 - 1; ++x) {
                for (int c = 0; c < 4; ++c) ASSERT_EQ(eroded.Line(y)[x * 4 + c], src.Line(0)[c]) << size;
            }
        }
        // Weights that sum to 1 over one repeated value must give that value back.
        EXPECT_EQ(Samples(blurred), Samples(src)) << size;
    }
}

TEST(EdgeTreatment, UniformImageStaysUniform)
{
    // The weights sum to 1 only within float precision: a total just under 1 gives 172.99...,
    // which truncation would turn into 172. The rows cover a square kernel, one widened to 7 x 13
    // and a sigma so small that the centre carries nearly the whole weight.
    for (auto [rx, ry, size, sigma] : {std::tuple{360, 360, 3, 1.0f}, {720, 360, 7, 2.5f}, {360, 360, 15, 0.3f}}) {
        const ImgData src = MakeImage(9, 6, 3, rx, ry, std::vector<int>(9 * 6 * 3, 173));
        CEdgeTreatment et;
        ImgData out;
        ASSERT_EQ(et.ProcessGeometricImageEdges(src, out, 0, size, sigma, CEdgeTreatment::kKindBlurred), kEdgeOk);
        EXPECT_EQ(Samples(out), std::vector<int>(9 * 6 * 3, 173));
    }
}

TEST(EdgeTreatment, MergeWritesTheCheckerboardBlock)
{
    CEdgeTreatment et;
    // The pairs are source, target and final resolution. The merge factor is final over target,
    // here 1440 / 720 = 2 both ways.
    edgetest::ConfigureResolutionMode(et, 720, 720, 720, 720, 1440, 1440);
    // Two pixels of two channels: {10, 11} is the first pixel here and {50, 51} its counterpart in
    // b.
    const ImgData s = MakeImage(2, 1, 2, 720, 720, {10, 11, 20, 21});
    const ImgData b = MakeImage(2, 1, 2, 720, 720, {50, 51, 60, 61});
    ImgData out;
    ASSERT_EQ(et.AssembleImage(s, b, out, 1, 1), kEdgeOk);
    EXPECT_EQ(out.Width(), 4);
    EXPECT_EQ(out.Height(), 2);
    EXPECT_EQ(out.ResX(), 1440);
    EXPECT_EQ(out.ResY(), 1440);
    // Each pixel becomes a 2 x 2 block with s on the diagonal and b in the other two places, so
    // the first line reads s b and the second b s. The channels of a pixel stay together.
    EXPECT_EQ(Samples(out), (std::vector<int>{10, 11, 50, 51, 20, 21, 60, 61,  //
                                              50, 51, 10, 11, 60, 61, 20, 21}));

    // A sample whose use flag is off is written as 0.
    ASSERT_EQ(et.AssembleImage(s, b, out, 0, 1), kEdgeOk);
    EXPECT_EQ(Samples(out), (std::vector<int>{0, 0, 50, 51, 0, 0, 60, 61, 50, 51, 0, 0, 60, 61, 0, 0}));
}

TEST(EdgeTreatment, MergeWithOddFactorLeavesLastColumnAndLineEmpty)
{
    CEdgeTreatment et;
    edgetest::ConfigureResolutionMode(et, 720, 720, 720, 720, 2160, 2160);
    const ImgData s = MakeImage(1, 1, 1, 720, 720, {9});
    const ImgData b = MakeImage(1, 1, 1, 720, 720, {5});
    ImgData out;
    ASSERT_EQ(et.AssembleImage(s, b, out, 1, 1), kEdgeOk);
    // The factor is 2160 / 720 = 3. The checkerboard fills 2 x 2 of the 3 x 3 block; the third
    // column and third line are 0.
    EXPECT_EQ(Samples(out), (std::vector<int>{9, 5, 0, 5, 9, 0, 0, 0, 0}));
}

TEST(EdgeTreatment, MergeFactorsBelowTwoAreRefused)
{
    // Final resolution equal to (or below) the target would give an empty page.
    for (auto [finX, finY] : {std::pair{720, 1440}, {1440, 720}, {720, 720}, {360, 360}}) {
        // One direction below 2 is enough for a refusal: 720 x 1440 gives the factors 1 and 2. In
        // integer division 360 / 720 is 0.
        CEdgeTreatment et;
        edgetest::ConfigureResolutionMode(et, 720, 720, 720, 720, finX, finY);
        const ImgData s = MakeImage(2, 2, 1, 720, 720, {1, 2, 3, 4});
        // A recognisable sample, to show that neither call touches the destination before it
        // refuses.
        ImgData out = MakeImage(1, 1, 1, 1, 1, {77});
        EXPECT_EQ(et.AssembleImage(s, s, out, 1, 1), kEdgeBadArgument);
        // The whole chain has to refuse as well, although erosion and blur could run at these
        // resolutions.
        EXPECT_EQ(et.ProcessGeometricImageEdges(s, out, 0, 3, 1.0f, CEdgeTreatment::kKindMerged), kEdgeBadArgument);
        EXPECT_EQ(Samples(out), std::vector<int>{77}) << "destination kept on failure";
    }
    // Without known resolutions there is no factor at all.
    CEdgeTreatment et;
    const ImgData s = MakeImage(1, 1, 1, 720, 720, {1});
    ImgData out;
    EXPECT_EQ(et.AssembleImage(s, s, out, 1, 1), kEdgeBadArgument);
}

TEST(EdgeTreatment, MergeRefusesMismatchedImages)
{
    CEdgeTreatment et;
    edgetest::ConfigureResolutionMode(et, 720, 720, 720, 720, 1440, 1440);
    const ImgData s = MakeImage(2, 2, 1, 720, 720, {1, 2, 3, 4});
    // Same width and channels but one line less. The merge pairs pixels by position, so both
    // images must have the same shape.
    const ImgData b = MakeImage(2, 1, 1, 720, 720, {1, 2});
    ImgData out;
    EXPECT_EQ(et.AssembleImage(s, b, out, 1, 1), kEdgeBadArgument);
}

TEST(EdgeTreatment, RefusesBadProcessingArguments)
{
    CEdgeTreatment et;
    const ImgData src = MakeImage(3, 3, 1, 360, 360, std::vector<int>(9, 1));
    ImgData empty, out;
    EXPECT_EQ(et.ProcessGeometricImageEdges(empty, out, 0, 3, 1.0f, 1), kEdgeBadArgument);
    // Kinds outside the known ones are refused at both ends, 3 above and -1 below.
    EXPECT_EQ(et.ProcessGeometricImageEdges(src, out, 0, 3, 1.0f, 3), kEdgeBadArgument);
    EXPECT_EQ(et.ProcessGeometricImageEdges(src, out, 0, 3, 1.0f, -1), kEdgeBadArgument);
    EXPECT_EQ(et.ProcessGeometricImageEdges(src, out, 0, 1001, 1.0f, 1), kEdgeBadArgument);
    // NaN fails every ordered comparison, so a test like sigma <= 0 would let it through.
    EXPECT_EQ(et.ProcessGeometricImageEdges(src, out, 0, 3, NAN, 1), kEdgeBadArgument);
    // The blur takes neighbours beyond the border from the margins that erosion adds, so an image
    // straight from MakeImage cannot be blurred.
    EXPECT_EQ(et.BlurImage(src, out), kEdgeBadArgument) << "an image without margins";
    EXPECT_TRUE(out.Empty());
}

TEST(EdgeTreatment, SourceAndDestinationMayBeOneImage)
{
    CEdgeTreatment et;
    // Enlarging by 720 / 360 = 2 and merging by 1440 / 720 = 2 makes 3 x 2 pixels 12 x 8.
    edgetest::ConfigureResolutionMode(et, 360, 360, 720, 720, 1440, 1440);
    ImgData img = MakeImage(3, 2, 2, 360, 360, edgetest::RandomSamples(12, 3));
    // The same count and seed give the same samples, in an image of its own.
    const ImgData copy = MakeImage(3, 2, 2, 360, 360, edgetest::RandomSamples(12, 3));
    ImgData expect;
    ASSERT_EQ(et.ProcessGeometricImageEdges(copy, expect, 0, 5, 1.0f, CEdgeTreatment::kKindMerged), kEdgeOk);
    // The source must be fully read before the destination is replaced, otherwise the result would
    // differ from the run on the copy.
    ASSERT_EQ(et.ProcessGeometricImageEdges(img, img, 0, 5, 1.0f, CEdgeTreatment::kKindMerged), kEdgeOk);
    EXPECT_EQ(img.Width(), 12);
    EXPECT_EQ(img.Height(), 8);
    EXPECT_EQ(Samples(img), Samples(expect));
}

// ---- independent reading -------------------------------------------------

struct RefCase {
    const char* name;
    // Image size in pixels, channels, source resolution and the requested blur size, which
    // SetKernel may still change to an odd one.
    int w, h, ch, rx, ry, size;
    float sigma;
    // Target resolution after enlarging and final resolution after merging. The final one has to
    // be at least twice the target in each direction, or the merge refuses.
    int tx, ty, finX, finY;
};

// Chosen for the borders and shapes: images smaller than the kernel, non-square pixels,
// enlargement and a merge factor of 3 (2160 / 720).
const RefCase kRefCases[] = {
    {"square_k3", 13, 9, 3, 360, 360, 3, 1.0f, 360, 360, 720, 720},
    {"wide_k5", 11, 7, 2, 720, 360, 5, 1.5f, 720, 360, 1440, 720},
    {"one_pixel_enlarged", 1, 1, 4, 360, 360, 7, 2.0f, 720, 720, 1440, 1440},
    {"one_pixel_wide", 1, 6, 1, 360, 360, 9, 1.3f, 360, 360, 720, 720},
    {"fewer_lines_than_kernel", 6, 2, 2, 720, 360, 8, 2.0f, 720, 360, 2160, 1080},
    {"large_kernel", 2, 3, 1, 360, 360, 31, 6.0f, 360, 360, 720, 720},
    {"eight_inks_enlarged", 24, 17, 8, 180, 360, 6, 1.2f, 720, 720, 1440, 1440},
};

// GoogleTest finds this through the argument's namespace and shows the case name instead of the
// raw bytes of the struct.
void PrintTo(const RefCase& c, std::ostream* os) { *os << c.name; }

class EdgeReference : public ::testing::TestWithParam<RefCase> {};

// Writes the parameters and samples to a text file, runs the script on it and collects its output
// by the letter that starts each line: K kernel, E erosion, B blur, M merge. Lines with the same
// letter are appended to one list. When the script fails the map comes back empty, which the
// caller has to check.
std::map<char, std::vector<double>> RunReference(const RefCase& c, const ImgData& src, int fx, int fy, int gx, int gy)
{
    std::map<char, std::vector<double>> out;
    const std::string dir = ::testing::TempDir();
    // Process id and case name keep cases that run in parallel from sharing files.
    const std::string stem = dir + "edge_ref_" + std::to_string(::getpid()) + "_" + c.name;
    {
        // The block around the stream closes and flushes the file before the script reads it.
        std::ofstream in(stem + ".in");
        in << c.w << ' ' << c.h << ' ' << c.ch << ' ' << c.rx << ' ' << c.ry << ' ' << c.size << ' '
           << c.sigma << ' ' << fx << ' ' << fy << ' ' << gx << ' ' << gy << '\n';
        for (int y = 0; y < c.h; ++y) {
            // Converted to int, because a byte would be written as a character and not as a
            // number.
            for (int i = 0; i < c.w * c.ch; ++i) in << int{src.Line(y)[i]} << ' ';
            in << '\n';
        }
    }
    const std::string cmd = "python3 " ZR_SOURCE_DIR "/tests/edge/edge_reference.py " + stem + ".in " + stem + ".out";
    if (std::system(cmd.c_str()) != 0) return out;
    std::ifstream res(stem + ".out");
    std::string line;
    while (std::getline(res, line)) {
        std::istringstream ls(line);
        char tag = 0;
        ls >> tag;
        double v;
        while (ls >> v) out[tag].push_back(v);
    }
    std::remove((stem + ".in").c_str());
    std::remove((stem + ".out").c_str());
    return out;
}

bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

TEST_P(EdgeReference, KernelErosionBlurAndMergeMatch)
{
    // Without the interpreter the case is skipped; otherwise it would look like a failure of the
    // script.
    if (!HavePython()) GTEST_SKIP() << "python3 not available";
    const RefCase& c = GetParam();
    const ImgData src = MakeImage(c.w, c.h, c.ch, c.rx, c.ry,
                                  edgetest::RandomSamples(static_cast<size_t>(c.w) * c.h * c.ch, 11));
    CEdgeTreatment et;
    edgetest::ConfigureResolutionMode(et, c.rx, c.ry, c.tx, c.ty, c.finX, c.finY);
    const int gx = c.finX / c.tx, gy = c.finY / c.ty;
    auto ref = RunReference(c, src, et.FactorX(), et.FactorY(), gx, gy);
    // Looking up a letter the script did not write inserts an empty list, so a missing section
    // shows here as empty.
    ASSERT_FALSE(ref['E'].empty()) << "reference script failed";

    ImgData eroded, blurred, merged;
    ASSERT_EQ(et.ProcessGeometricImageEdges(src, eroded, 0, c.size, c.sigma, CEdgeTreatment::kKindEroded), kEdgeOk);
    ASSERT_EQ(et.ProcessGeometricImageEdges(src, blurred, 0, c.size, c.sigma, CEdgeTreatment::kKindBlurred), kEdgeOk);
    ASSERT_EQ(et.ProcessGeometricImageEdges(src, merged, 0, c.size, c.sigma, CEdgeTreatment::kKindMerged), kEdgeOk);

    const int W = c.w * et.FactorX(), H = c.h * et.FactorY(), ch = c.ch;
    // The size in use, not the requested one: 8 in the case table becomes 7.
    const int k = et.KernelSize();
    // The resolutions after enlarging decide the width. 180 x 360 enlarged to 720 x 720 has a
    // square kernel, while 720 x 360 with k = 5 gets 9 columns.
    const int kx = eroded.ResX() == eroded.ResY() ? k : 2 * k - 1;

    std::vector<std::vector<float>> kernel;
    ASSERT_EQ(Gaussian_Kernel(kernel, k, kx, c.sigma), 0);
    ASSERT_EQ(ref['K'].size(), static_cast<size_t>(k) * kx);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < kx; ++j) EXPECT_NEAR(kernel[i][j], ref['K'][i * kx + j], 1e-6) << i << "," << j;

    // Erosion exact, margins included: every used position repeats the image as a ring.
    ASSERT_EQ(eroded.Width(), W);
    ASSERT_EQ(eroded.Height(), H);
    ASSERT_EQ(eroded.LineCount(), H + k);
    ASSERT_EQ(eroded.LineBytes(), (W + kx) * ch);
    for (int Y = 0; Y < H + k - 1; ++Y) {
        const int y = ((Y - k / 2) % H + H) % H;
        for (int X = 0; X < W + kx - 1; ++X) {
            const int x = ((X - kx / 2) % W + W) % W;
            for (int cc = 0; cc < ch; ++cc) {
                ASSERT_EQ(eroded.Line(Y)[X * ch + cc], ref['E'][(static_cast<size_t>(y) * W + x) * ch + cc])
                    << "at " << X << "," << Y;
            }
        }
    }

    const std::vector<int> b = Samples(blurred);
    ASSERT_EQ(b.size(), ref['B'].size());
    // Blurred samples are rounded, and float and the script's arithmetic may fall on either side
    // of a half, so a difference of 1 is accepted. The merge copies blurred samples and gets the
    // same tolerance.
    for (size_t i = 0; i < b.size(); ++i) ASSERT_NEAR(b[i], ref['B'][i], 1.0) << i;

    const std::vector<int> m = Samples(merged);
    ASSERT_EQ(merged.Width(), W * gx);
    ASSERT_EQ(merged.Height(), H * gy);
    ASSERT_EQ(m.size(), ref['M'].size());
    for (size_t i = 0; i < m.size(); ++i) ASSERT_NEAR(m[i], ref['M'][i], 1.0) << i;
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EdgeReference, ::testing::ValuesIn(kRefCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
