/*
 * Drives IPrinterLibrary against the simulated printer and checks both its return values and the
 * calls that reached the plug-in. A test stages a scenario, opens the library, acts, and then
 * reads the captured events and bytes back from disk. Connections are numbered from 0 in one
 * capture folder per test, and staging again does not restart the count. The library has to be
 * closed or destroyed by the end of a test, because the teardown expects no plug-in to be loaded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/plugin/PlugInHost.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/connection/PrinterLibrary.h"
#include "testkit/simprinter/Stage.h"

namespace fs = std::filesystem;
using zr::plist::Array;
using zr::plist::Data;
using zr::plist::Dictionary;
using zr::plist::Value;
using ZRMarsk::CommandVO;
using ZRMarsk::IPrinterLibrary;
using ZRMarsk::StatusReply;

namespace {

// Builds a status text as the printer sends it: the header characters, then the binary reply.
// Text("ST\r\n", {3, 0, 1, 1, 3}) gives nine bytes.
Data Text(const std::string& header, const Data& reply) {
  Data d(header.begin(), header.end());
  d.insert(d.end(), reply.begin(), reply.end());
  return d;
}

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "zrconn.XXXXXX").string();
    program_ = mkdtemp(t.data());
    capture_ = program_ + "/capture";
    fs::create_directories(capture_);
    // Points the code under test at the temporary folder, so the support list and the staged
    // plug-in are found there.
    ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
    setenv("XDG_CONFIG_HOME", (program_ + "/config").c_str(), 1);
    zr::testkit::WriteSupportPrinterList(program_);
  }
  void TearDown() override {
    ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
    // Runs after the test's locals are gone, so a library destroyed at the end of the body has
    // already let go of its module.
    EXPECT_EQ(zr::plugin::LoadedBundleCount(), 0);
    fs::remove_all(program_);
  }
  void Stage(Dictionary extra = {}) { zr::testkit::StageOnePrinter(program_, capture_, std::move(extra)); }
  Array Events(int n = 0) { return zr::testkit::ReadCapture(capture_, "connection", n); }
  std::vector<std::string> Ops(int n = 0) {
    std::vector<std::string> ops;
    // Relies on an "Op" entry in each event; the order is that of the capture.
    for (const Value& e : Events(n)) ops.push_back(e.Find("Op")->AsString());
    return ops;
  }
  std::string Written(int n = 0) {
    std::ifstream in(capture_ + "/connection-" + std::to_string(n) + ".bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string program_, capture_;
};

TEST_F(Connection, OpenAndJobHeader) {
  Stage();
  IPrinterLibrary lib;
  // An empty identifier is refused with 9 before any module is loaded, while an unknown printer
  // gives 29.
  EXPECT_EQ(lib.OpenLibrary("", 7), 9);
  EXPECT_EQ(zr::plugin::LoadedBundleCount(), 0);
  EXPECT_TRUE(Events().empty());  // the module was not even loaded
  EXPECT_EQ(lib.OpenLibrary("USB009:PX-1", 7), 29);
  // Job 0 means no job header, so this connection sends only control code 500; job 7 below adds
  // code 5 in front of it.
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  EXPECT_TRUE(lib.CloseLibrary());
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 7), 0);
  EXPECT_TRUE(lib.CloseLibrary());

  const Array plain = Events(0);
  EXPECT_EQ(Ops(0), (std::vector<std::string>{"Initialize", "ControlCode", "Open", "Close", "Terminate", "Release"}));
  EXPECT_EQ(plain[0].Find("Address")->AsData(), (Data{0x01}));
  EXPECT_EQ(plain[1].Find("Code")->AsInteger(), 500);
  EXPECT_EQ(plain[1].Find("Argument")->AsInteger(), 1);
  const Array withJob = Events(1);
  ASSERT_EQ(Ops(1), (std::vector<std::string>{"Initialize", "ControlCode", "ControlCode", "Open", "Close", "Terminate",
                                              "Release"}));
  // The byte at index 6 is the 7 given to OpenLibrary. The name follows without a closing zero
  // byte.
  Data header = {0x4A, 0x48, 0x14, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
  for (char c : std::string("VestaraStation")) header.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(withJob[1].Find("Code")->AsInteger(), 5);
  EXPECT_EQ(withJob[1].Find("Header")->AsData(), header);
}

// Whichever step fails, Terminate and Release appear exactly once, and Close does not appear
// because the port never opened. The later CloseLibrary still returns true and adds no event.
TEST_F(Connection, FailedOpenStepsReleaseThePortOnce) {
  struct Case {
    const char* name;
    Dictionary scenario;
    std::vector<std::string> ops;
  } cases[] = {
      {"job header refused", {{"FailControlCode", Value(5)}}, {"Initialize", "ControlCode", "Terminate", "Release"}},
      {"code 500 refused",
       {{"FailControlCode", Value(500)}},
       {"Initialize", "ControlCode", "ControlCode", "Terminate", "Release"}},
      {"open refused",
       {{"OpenResult", Value(3)}},
       {"Initialize", "ControlCode", "ControlCode", "Open", "Terminate", "Release"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    Stage(c.scenario);
    IPrinterLibrary lib;
    EXPECT_EQ(lib.OpenLibrary("USB001:PX-1", 7), 9) << c.name;
    EXPECT_TRUE(lib.CloseLibrary()) << c.name;
    // Each case makes one connection, so n advances in step with the cases.
    EXPECT_EQ(Ops(n++), c.ops) << c.name;
    EXPECT_FALSE(lib.Flush());  // no record any more
  }
}

// Atomic because the plug-in may call back on its own thread while the test polls the counter.
std::atomic<int> g_callbacks{0};
void CountCallback(void*, std::int32_t) { ++g_callbacks; }

TEST_F(Connection, StatusFromCallbackThenFromThePort) {
  // The two replies differ only in the last byte, 3 or 4, which shows where a status came from.
  const Data callbackReply = {0x03, 0x00, 0x01, 0x01, 0x03};
  const Data portReply = {0x03, 0x00, 0x01, 0x01, 0x04};
  Stage({{"StatusText", Value(Text("@BDC ST2\r\n", portReply))},
         {"StatusCallbacks", Value(Array{Value(Dictionary{{"Code", Value(1)}, {"Text", Value(Text("ST\r\n", callbackReply))}})})}});
  IPrinterLibrary lib;
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  int marker = 0;
  lib.SetStatusCallback(CountCallback, &marker);
  g_callbacks = 0;
  // Waits one second at most and does not fail on a timeout, since the callback may have come
  // before the setter.
  for (int i = 0; i < 200 && g_callbacks.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The user callback may have been set after the plug-in called; the reply is kept either way.
  StatusReply reply;
  ASSERT_TRUE(lib.GetStatus(reply));
  EXPECT_EQ(reply.GetStatus(), 3);
  std::vector<std::string> ops = Ops();
  // The first GetStatus used the reply kept from the callback, so the port was not asked. That
  // reply is then spent, and the second call makes the single Status request.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Status"), 0);
  ASSERT_TRUE(lib.GetStatus(reply));
  EXPECT_EQ(reply.GetStatus(), 4);
  ops = Ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Status"), 1);
  lib.CloseLibrary();
}

TEST_F(Connection, StatusTextsWithoutAReply) {
  struct Case {
    const char* name;
    Data text;
  } cases[] = {
      {"empty text", {}},
      {"no CR LF", Text("@BDC ST2", {0x03, 0x00, 0x01, 0x01, 0x04})},
  };
  for (const Case& c : cases) {
    Stage({{"StatusText", Value(c.text)}});
    IPrinterLibrary lib;
    ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
    StatusReply reply;
    // Without a CR LF the start of the reply cannot be found, even though valid reply bytes follow
    // the header.
    EXPECT_FALSE(lib.GetStatus(reply)) << c.name;
    EXPECT_FALSE(reply.Holds()) << c.name;
    lib.CloseLibrary();
  }
  // A length the text does not hold is no reply.
  Stage({{"StatusText", Value(Text("ST\r\n", {0xFF, 0x00, 0x01, 0x01, 0x04}))}});
  IPrinterLibrary lib;
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  StatusReply reply;
  // The answer is not checked here, only that nothing is held. The length FF 00 claims 255 bytes
  // where three follow.
  lib.GetStatus(reply);
  EXPECT_FALSE(reply.Holds());
  EXPECT_EQ(reply.GetStatus(), -1);
  lib.CloseLibrary();
}

TEST_F(Connection, ControlReplies) {
  const Data seven = {1, 2, 3, 4, 5, 6, 7};
  Stage({{"ControlReply", Value(seven)}});
  IPrinterLibrary lib;
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  const std::uint8_t cmd[] = {0x1B, 0x01};
  CommandVO reply;
  ASSERT_TRUE(lib.SendCommandD4WithReply(CommandVO(cmd, 2), &reply, 256));
  EXPECT_EQ(reply.bytes(), seven);
  // An empty command, a missing reply object and a reply size of 0 are each refused.
  EXPECT_FALSE(lib.SendCommandD4WithReply(CommandVO(), &reply, 256));
  EXPECT_FALSE(lib.SendCommandD4WithReply(CommandVO(cmd, 2), nullptr, 256));
  EXPECT_FALSE(lib.SendCommandD4WithReply(CommandVO(cmd, 2), &reply, 0));
  EXPECT_TRUE(lib.SendCommandD4(CommandVO(cmd, 2), &reply));
  EXPECT_EQ(reply.bytes(), seven);  // left unchanged
  lib.CloseLibrary();

  Stage({{"ControlReply", Value(seven)}, {"ControlReplySize", Value(300)}});
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  // The plug-in reports 300 reply bytes where 256 were allowed, so the call fails although only
  // seven exist.
  EXPECT_FALSE(lib.SendCommandD4WithReply(CommandVO(cmd, 2), &reply, 256));
  lib.CloseLibrary();
}

TEST_F(Connection, WritesArriveWhole) {
  // The port takes one byte per call, so the 300-byte Write succeeds only by repeating until the
  // rest is gone.
  Stage({{"WriteMaxPiece", Value(1)}});
  IPrinterLibrary lib;
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  // An empty write succeeds without reaching the plug-in, and null data is allowed with it.
  EXPECT_TRUE(lib.Write(nullptr, 0));
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Write"), 0);
  std::string data(300, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  EXPECT_TRUE(lib.Write(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::int64_t>(data.size())));
  const std::uint8_t cmd[] = {'A', 'B'};
  CommandVO command(cmd, 2);
  // The command is now A, B, A. SendSpooler makes a single write, of which one byte is taken: 300
  // + 1 = 301.
  command += CommandVO(cmd, 1);
  EXPECT_TRUE(lib.SendSpooler(command));
  lib.CloseLibrary();
  EXPECT_EQ(Written().substr(0, 300), data);
  EXPECT_EQ(Written().size(), 301u);  // one piece of the command went out; its write is not repeated
}

TEST_F(Connection, WritesThatTakeNothingEnd) {
  // Far more empty writes than kMaxIdleWriteRounds, so only the library's own limit can end the
  // loop.
  Stage({{"ZeroWrites", Value(1000000)}});
  IPrinterLibrary lib;
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(lib.Write(reinterpret_cast<const std::uint8_t*>("abc"), 3));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  std::vector<std::string> ops = Ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Write"), IPrinterLibrary::kMaxIdleWriteRounds);
  lib.CloseLibrary();

  // A failing write stops at once.
  Stage({{"WriteFailAfter", Value(2)}});
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  EXPECT_FALSE(lib.Write(reinterpret_cast<const std::uint8_t*>("abcdef"), 6));
  lib.CloseLibrary();
}

TEST_F(Connection, CancelFromAnotherThreadEndsABlockedWrite) {
  Stage({{"BlockWritesUntilCancel", Value(true)}});
  IPrinterLibrary lib;
  ASSERT_EQ(lib.OpenLibrary("USB001:PX-1", 0), 0);
  std::thread canceller([&] {
    // The pause gives the main thread time to enter the blocked Write before Cancel is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(lib.Cancel());
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(lib.Write(reinterpret_cast<const std::uint8_t*>("abc"), 3));
  // Joined before CloseLibrary, so Cancel cannot run on a closing connection.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  lib.CloseLibrary();
}

TEST(CommandVO, Bytes) {
  const signed char s[] = {1, -1};
  const unsigned char u[] = {2};
  CommandVO a(s, 2);
  a += CommandVO(u, 1);
  // Signed bytes keep their bit pattern, so -1 becomes 0xFF.
  EXPECT_EQ(a.bytes(), (std::vector<std::uint8_t>{1, 0xFF, 2}));
  EXPECT_EQ(CommandVO(u, 0).size(), 0);
  // A negative size gives an empty command with no data pointer.
  EXPECT_EQ(CommandVO(u, -5).data(), nullptr);
  EXPECT_EQ(ZRMarsk::IPrinterMutex::GetInstance().PrinterLock(), 0);
}

}  // namespace
