// The printer operations against the simulated printer's capture.
#include <gtest/gtest.h>

#include "platform/plugin/PlugInHost.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/common/IPrinterMonitoring.h"
#include "printerctl/control/PrinterControl.h"
#include "tests/ctlchannel/Program.h"
#include "testkit/workspace/RecordingWorkspace.h"

using namespace ZRMarsk;
using zr::plist::Data;
using zr::plist::Dictionary;
using zr::plist::Value;

namespace {

// Builds a status reply: four fixed bytes, then the size of the fields in two bytes, low byte
// first, then the fields. The high byte is fixed at 0, so the fields must stay below 256 bytes;
// three fields bytes give 3, 0.
Data StatusText(const Data& fields) {
  Data t = {'S', 'T', '\r', '\n', static_cast<std::uint8_t>(fields.size()), 0};
  t.insert(t.end(), fields.begin(), fields.end());
  return t;
}

// Gives each test its own program folder and a workspace that records requests instead of carrying
// them out. Connections are numbered from 0 over the whole test, and Controls(n) returns the
// control commands sent on connection n in order.
class Control : public ::testing::Test {
 protected:
  void SetUp() override {
    StdUtilMac::SetModuleDirForTesting(p_.program);
    // Settings are looked up below the test's own folder, so those of the user running the test
    // play no part.
    setenv("XDG_CONFIG_HOME", (p_.root + "/config").c_str(), 1);
    workspace_ = std::make_shared<zr::testkit::RecordingWorkspace>();
    zr::workspace::SetWorkspace(workspace_);
  }
  void TearDown() override {
    // The workspace and the module folder are settings of the whole process and would otherwise
    // reach the next test.
    zr::workspace::SetWorkspace(nullptr);
    StdUtilMac::SetModuleDirForTesting("");
    // Each operation has to unload its plug-in again, on the failing paths too; a bundle left
    // loaded shows up here.
    EXPECT_EQ(zr::plugin::LoadedBundleCount(), 0);
  }
  std::vector<Data> Controls(int n) {
    std::vector<Data> out;
    for (const Value& e : p_.Events(n))
      if (e.Find("Op")->AsString() == "Control") out.push_back(e.Find("Command")->AsData());
    return out;
  }
  ProgramFolder p_;
  std::shared_ptr<zr::testkit::RecordingWorkspace> workspace_;
};

TEST_F(Control, ReadyAndReset) {
  p_.Stage();
  EXPECT_EQ(PrinterControl::ReadyCommand("USB001:PX-1"), 0);
  // Each operation opens its own connection, so the first command is on connection 0 and the reset
  // below on 1.
  EXPECT_EQ(Controls(0), (std::vector<Data>{{0x6C, 0x62, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01}}));
  EXPECT_EQ(PrinterControl::ResetCommand("NET192:PX-1"), 0);
  EXPECT_EQ(Controls(1), (std::vector<Data>{{0x72, 0x73, 0x01, 0x00, 0x01}}));
  EXPECT_EQ(p_.Events(1).at(0).Find("Address")->AsData(), (Data{2}));
  // 29 is the result for an identifier that matches no printer, and it comes before a connection
  // is made.
  EXPECT_EQ(PrinterControl::ReadyCommand("USB009:PX-1"), 29);
  EXPECT_EQ(p_.Connections(), 2);  // nothing sent for the unknown printer
}

TEST_F(Control, NozzleCheckAndHeadCleaningNeedAReadyPrinter) {
  // The third status value decides: with 0x04 the commands go out, with 0x03 below they are
  // refused with 9 and nothing is written.
  p_.Stage({{"StatusText", Value(StatusText({0x01, 0x01, 0x04}))}});
  EXPECT_EQ(PrinterControl::NozzleCheck("USB001:PX-1", 258), 0);
  const std::string sent = p_.Written(0);
  const CommandVO expect = PrinterControl::NozzleCheckStream(258);
  // ASSERT guards the substr below, which throws when its start lies beyond the end.
  ASSERT_EQ(sent.size(), 92u);
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.end()), expect.bytes());
  // 258 does not fit one byte, so only 258 - 256 = 2 is sent. The length of 8 is given because the
  // literal contains zero bytes, which would end it early.
  EXPECT_EQ(sent.substr(37, 8), std::string("\x4D\x49\x04\x00\x00\x03\x01\x02", 8));  // p = 0x02
  EXPECT_EQ(PrinterControl::HeadCleaning("USB001:PX-1"), 0);
  EXPECT_EQ(p_.Written(1).size(), 25u);

  p_.Stage({{"StatusText", Value(StatusText({0x01, 0x01, 0x03}))}});
  EXPECT_EQ(PrinterControl::NozzleCheck("USB001:PX-1", 1), 9);
  EXPECT_EQ(PrinterControl::HeadCleaning("USB001:PX-1"), 9);
  // Staging again does not restart the numbering, so the refused calls are connections 2 and 3.
  EXPECT_TRUE(p_.Written(2).empty());
  EXPECT_TRUE(p_.Written(3).empty());
  EXPECT_EQ(PrinterControl::HeadCleaning("NOPE"), 29);
}

TEST_F(Control, CancelCurrentJob) {
  // The second byte is the size of what follows it, seven bytes including the zero after the name.
  const Data job = {0x19, 0x07, 0x00, 0x07, 0x00, 0x00, 0x00, 'A', 0x00};  // code 0, job 7, "A"
  const Data status = [&] {
    Data f = {0x01, 0x01, 0x04};
    f.insert(f.end(), job.begin(), job.end());
    return StatusText(f);
  }();
  struct Case {
    const char* name;
    Data statusText;
    Data reply;
    long result;
  } cases[] = {
      {"ok", status, {0x72, 0x6A, 0x3A, 0x4F, 0x4B, 0x3B, 0x0C}, 0},
      {"busy", status, {0x72, 0x6A, 0x3A, 0x42, 0x55, 0x53, 0x59, 0x3B, 0x0C}, 31},
      {"na", status, {0x72, 0x6A, 0x3A, 0x4E, 0x41, 0x3B, 0x0C}, 10},
      {"other", status, {0x72, 0x6A, 0x3A, 0x4F, 0x4B, 0x3B, 0x0D}, 10},
      {"no cancel-job field", StatusText({0x01, 0x01, 0x04}), {0x72, 0x6A, 0x3A, 0x4F, 0x4B, 0x3B, 0x0C}, 30},
      {"status unreadable", {}, {}, 10},
  };
  // Each row uses one connection, also when nothing is sent on it, so n has to advance every time.
  int n = 0;
  for (const Case& c : cases) {
    p_.Stage({{"StatusText", Value(c.statusText)}, {"ControlReply", Value(c.reply)}});
    // The reply has to match to the last byte: "other" differs from "ok" only by 0x0D in place of
    // 0x0C and gives 10 instead of 0.
    EXPECT_EQ(PrinterControl::CancelCurrentPrinterJobWithName("USB001:PX-1"), c.result) << c.name;
    const std::vector<Data> sent = Controls(n++);
    // Without a job in the status there is nothing to cancel, so no command may go out. The
    // unreadable status is told apart by name because its result, 10, is shared with rows that do
    // send one.
    if (c.result == 30 || std::string(c.name) == "status unreadable") {
      EXPECT_TRUE(sent.empty()) << c.name;
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.name;
      // The job is taken from the status: its number 7 in four bytes, low byte first, then the
      // name without the closing zero. The size before them is again 7.
      EXPECT_EQ(sent[0], (Data{0x72, 0x6A, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x41})) << c.name;
    }
  }
}

TEST_F(Control, StatusAndReset) {
  std::vector<std::string> status;
  // A status file that can be read answers the question by itself, which the connection count of 0
  // below confirms.
  Put(p_.data + "/StatusInfo.txt", "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(PrinterControl::GetPrinterStatus("USB001:PX-1", status, p_.data + "/StatusInfo.txt"), 0);
  std::vector<std::string> expect(16, "0");
  expect[0] = "3";
  EXPECT_EQ(status, expect);
  EXPECT_EQ(p_.Connections(), 0);  // no printer asked
  status.clear();
  // With an empty path the printer itself is looked up. The unknown one gives 29 and leaves the
  // list empty.
  EXPECT_EQ(PrinterControl::GetPrinterStatus("USB009:PX-1", status, ""), 29);
  EXPECT_TRUE(status.empty());
  struct Case {
    std::vector<std::string> list;
    bool reset;
  } cases[] = {{{"5", "0", "1"}, true}, {{"5", "0", "0"}, false}, {{"4", "0", "1"}, false}, {{"5", "0"}, true}, {{}, true}};
  // A first value of 5 asks for a reset only if the third is not 0. The lists too short to have a
  // third value count as needing one.
  for (const Case& c : cases) EXPECT_EQ(PrinterControl::IsNeedResetCommand(c.list), c.reset);
}

TEST_F(Control, SendPrintfileHandsOver) {
  // No printer staged: unreachable, the reset is tried and the job still goes.
  EXPECT_EQ(PrinterControl::SendPrintfile("USB001:PX-1", "job", 1, p_.data + "/job.prn", 1, 1, 5, 0), 0);
  ASSERT_EQ(workspace_->Requests().size(), 1u);
  // The job file is placed in the folder of the print file, which is why a missing folder makes
  // the hand-over below fail.
  EXPECT_EQ(workspace_->Requests()[0].first, p_.data + "/spooler_jobfile.plist");
  // A hand-over that fails is reported.
  EXPECT_EQ(PrinterControl::SendPrintfile("USB001:PX-1", "job", 1, p_.root + "/missing/job.prn", 1, 1, 5, 0), 29);
  // Still one request: the failed hand-over must not start anything.
  EXPECT_EQ(workspace_->Requests().size(), 1u);
  // With a printer asking for a reset, the reset goes first.
  p_.Stage({{"StatusText", Value(StatusText({0x01, 0x01, 0x05, 0x28, 0x01, 0x40}))}});
  EXPECT_EQ(PrinterControl::SendPrintfile("USB001:PX-1", "job", 1, p_.data + "/job2.prn", 1, 1, 5, 0), 0);
  // The reset is expected on the second connection, index 1; the calls further up made none, as no
  // printer was staged then.
  EXPECT_EQ(Controls(1), (std::vector<Data>{{0x72, 0x73, 0x01, 0x00, 0x01}}));
}

TEST_F(Control, Monitoring) {
  namespace fs = std::filesystem;
  const std::string folder = p_.root + "/a/b/c/";
  fs::create_directories(folder);
  // lexically_normal resolves the path by its text alone, so it works before the target folder
  // exists. The library has to lie exactly where the folder and the relative path lead together.
  const fs::path target = (fs::path(folder) / IPrinterMonitoring::kSdkRelativePath).lexically_normal();
  fs::create_directories(target.parent_path());
  fs::copy_file(std::string(ZR_SDKSTUB_DIR) + "/sdkstub-full.so", target);
  EXPECT_EQ(PrinterControl::PrinterMonitoring(folder, "USB001:PX-1", 1), 0);
  EXPECT_EQ(PrinterControl::PrinterMonitoring(folder, "USB001:PX-1", 0), 0);
  // Without overwrite_existing copy_file would fail, as the first library is still at this path.
  // The replacement makes the same call return 29.
  fs::copy_file(std::string(ZR_SDKSTUB_DIR) + "/sdkstub-stop.so", target, fs::copy_options::overwrite_existing);
  EXPECT_EQ(PrinterControl::PrinterMonitoring(folder, "USB001:PX-1", 1), 29);
}

}  // namespace
