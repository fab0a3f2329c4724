// The host's verdicts against its rendering: a model whose command resource
// puts bytes of its own around the data (a job header, page set-up and
// trailers, as printer models have) keeps every output file and still gets
// its verdicts, the readers finding the data by the stream's structure; a
// stream that cannot be read is a verdict (status 3, files kept), a failed
// rendering is not (status 1, nothing left); the ink estimate names its
// source.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/comres/ComResWriter.h"
#include "tests/samplekit/KitRun.h"

namespace {

namespace fs = std::filesystem;
using zr::kit::Outcome;
using zr::kit::ReadAll;
using zr::kit::Render;
using zr::testkit::ComResElement;
using zr::testkit::ComResFile;

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

const std::string kJobHeader = "\x1B%-12345X@JOB SAMPLE\r\n";

// Bytes before and after the data of every phase a job passes: job start
// (2), page set-up (3), page (4), page end (7, still ending the page with
// its carriage return), job end (9).
ComResFile Framed() {
  ComResFile f;
  f.phases.push_back({2, {{ComResElement::Direct(Text(kJobHeader))}}});
  f.phases.push_back({3, {{ComResElement::Direct(Text("@PAGE SETUP\r\n"))}}});
  f.phases.push_back({4, {{ComResElement::Direct(Text("@PAGE DATA\r\n"))}}});
  f.phases.push_back({7, {{ComResElement::Direct(Text("@PAGE END\r\n")), ComResElement::Direct({0x0D})}}});
  f.phases.push_back({9, {{ComResElement::Direct(Text("@JOB END\r\n\x1B%-12345X"))}}});
  return f;
}

class Verdicts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zr::kit::FreshKitCopy("verdict");
    fs::remove_all(dir / "kit/q3");
  }
  void TearDown() override { fs::remove_all(dir); }
  Outcome Run(const std::string& types, const std::string& extra = "") {
    fs::remove_all(dir / "out");
    return Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --spool-types " + types + " " + extra);
  }
  // The verdict lines of an output, from the host's standard output.
  static std::string Line(const Outcome& r, const std::string& start) {
    const size_t at = r.out.find(start);
    if (at == std::string::npos) return "<no line " + start + ">";
    return r.out.substr(at, r.out.find('\n', at) - at);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (fs::exists(dir / "out"))
      for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

TEST_F(Verdicts, ACommandResourceAroundTheDataKeepsEveryOutputAndItsVerdicts) {
  zr::testkit::WriteComResFile(Framed(), (dir / "kit/cr.res").string());
  const Outcome r = Run("3,2,5,6,7");
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(Files(), (std::vector<std::string>{"ink-200.png", "ink-201.png", "ink-202.png", "ink-203.png",
                                               "page-5.prn", "page-6.prn", "page-7.prn"}))
      << r.out;
  for (const char* kind : {"level-3 page data ", "DTF print file ", "UV print file "})
    EXPECT_NE(Line(r, kind).find("all matched"), std::string::npos) << Line(r, kind);
  EXPECT_EQ(r.out.find("NOT"), std::string::npos) << r.out;
  // The framing really is in the files: each begins with the job header.
  for (const char* file : {"page-5.prn", "page-6.prn", "page-7.prn"})
    EXPECT_EQ(ReadAll(dir / "out" / file).rfind(kJobHeader, 0), 0u) << file;
  EXPECT_NE(Line(r, "level-3 page data ").find("bytes of other commands"), std::string::npos) << r.out;
  EXPECT_NE(Line(r, "DTF print file ").find("body after "), std::string::npos) << Line(r, "DTF print file ");
  EXPECT_NE(Line(r, "UV print file ").find("body after "), std::string::npos) << Line(r, "UV print file ");
}

// The raster command stream's reader knows raster commands only: with the
// job header's escape sequence in it, it cannot read the stream. That is
// the verdict's finding: one line, status 3, and every output kept, the
// others still read back. A rendering failure is still one: status 1 and
// nothing left behind.
TEST_F(Verdicts, AStreamThatCannotBeReadIsAVerdictNotAFailure) {
  zr::testkit::WriteComResFile(Framed(), (dir / "kit/cr.res").string());
  const Outcome r = Run("3,0,5");
  EXPECT_EQ(r.status, 3) << r.err << r.out;
  EXPECT_NE(Line(r, "command stream ").find("could not be read"), std::string::npos) << r.out;
  EXPECT_NE(Line(r, "level-3 page data ").find("all matched"), std::string::npos) << r.out;
  EXPECT_EQ(Files(), (std::vector<std::string>{"ink-200.png", "ink-201.png", "ink-202.png", "ink-203.png",
                                               "page-5.prn", "page.prn"}));
  EXPECT_EQ(r.err, "") << r.err;
  const Outcome failed = Run("3,0,5", "--print-mode 99");
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_TRUE(Files().empty());
}

// The estimate line says where its amounts come from: the ink library the
// plug-in loaded, or the plug-in's own droplet sizes when none was.
TEST_F(Verdicts, TheEstimateNamesItsSource) {
  const Outcome with = Run("3,0");
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_NE(with.out.find("ink estimate of the ink library libzran009.so (spool type"), std::string::npos)
      << with.out;
  // An instance file that names no ink library.
  std::ifstream in(dir / "kit/sample.ini");
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind("AM=", 0) != 0 && line.rfind("AR=", 0) != 0) text += line + "\n";
  in.close();
  std::ofstream(dir / "kit/sample.ini") << text;
  const Outcome without = Run("3,0");
  ASSERT_EQ(without.status, 0) << without.err << without.out;
  EXPECT_NE(without.out.find("ink estimate of the plug-in's droplet sizes (no ink library loaded) (spool type"),
            std::string::npos)
      << without.out;
  // The older generation's kit binds no ink library.
  const Outcome q3 = Render(dir, std::string("--plugin '") + ZR_PLUGIN_Q3 + "' --ini '" + ZR_SAMPLE_DIR +
                                     "/q3/sample.ini' --spool-types 3,0");
  ASSERT_EQ(q3.status, 0) << q3.err << q3.out;
  EXPECT_NE(q3.out.find("ink estimate of the plug-in's droplet sizes (no ink library loaded) (spool type"),
            std::string::npos)
      << q3.out;
  EXPECT_EQ(q3.out.find("of the ink library"), std::string::npos) << q3.out;
}

}  // namespace
