/*
 * Drives the print spooler end to end against a simulated printer and checks the bytes, status
 * files, hand-over files and result codes it produces. The fixture builds a private folder tree
 * for each test, points the process-wide settings at it and undoes them afterwards. A test stages
 * a printer, puts spool files in the data folder, prints through a handle, then reads back what
 * the simulated connection captured. Tests that cancel run the print on a second thread and join
 * it before deleting the handle. Hand-over tests need no printer: a replaced workspace object
 * receives the job file instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/plugin/PlugInHost.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/spooling/PrinterSpooler.h"
#include "testkit/simprinter/Stage.h"
#include "testkit/workspace/RecordingWorkspace.h"

namespace fs = std::filesystem;
using zr::plist::Array;
using zr::plist::Data;
using zr::plist::Dictionary;
using zr::plist::Value;
using ZRMarsk::IPrinterSpooler;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with "" does not tell a
// missing file from an empty one.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on. An existing file is truncated, and a link at the path is
// followed.
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The generator's sequence is fixed by the C++ standard, so a given seed yields the same bytes on
// each run and a failure can be reproduced. Different seeds keep the parts distinguishable, so a
// swapped order shows up.
std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Builds the expected job header: six fixed bytes, the job id as four bytes with the lowest first,
// then the name. Job id 7 gives 07 00 00 00 and 0x0102 gives 02 01 00 00. The brace list keeps the
// zero bytes, which a plain string literal would end at.
std::string Header(std::int32_t jobId) {
  std::string h = {0x4A, 0x48, 0x14, 0x00, 0x00, 0x00};
  for (int i = 0; i < 4; ++i) h += static_cast<char>((jobId >> (8 * i)) & 0xFF);
  return h + "VestaraStation";
}

class Spool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six trailing X characters in place, so it needs a writable buffer.
    std::string t = (fs::temp_directory_path() / "zrspool.XXXXXX").string();
    root_ = mkdtemp(t.data());
    // This path ends in a slash and the other two do not; the tests append file names to it
    // directly but put "/" after data_ and capture_.
    program_ = root_ + "/program/";
    data_ = root_ + "/data";
    capture_ = root_ + "/capture";
    for (const std::string& d : {program_, data_, capture_}) fs::create_directories(d);
    ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    zr::testkit::WriteSupportPrinterList(program_);
    ZRMarsk::SpoolTiming timing;
    // Shortened waits keep the polling tests quick. A test that needs the real ones sets its own
    // timing, and TearDown resets it either way.
    timing.sleepScale = 0.05;
    timing.callbackWait = std::chrono::milliseconds(300);
    ZRMarsk::SetSpoolTimingForTesting(timing);
    workspace_ = std::make_shared<zr::testkit::RecordingWorkspace>();
    zr::workspace::SetWorkspace(workspace_);
  }
  // The replaced settings are process-wide, so they are put back before the next test. The bundle
  // count must be zero by now, which means a test has to delete its handles before it returns.
  void TearDown() override {
    ZRMarsk::ResetSpoolTiming();
    zr::workspace::SetWorkspace(nullptr);
    ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
    EXPECT_EQ(zr::plugin::LoadedBundleCount(), 0);
    fs::remove_all(root_);
  }
  void Stage(Dictionary extra = {}) { zr::testkit::StageOnePrinter(program_, capture_, std::move(extra)); }
  // Runs one whole job on a fresh handle and returns the result of the print call alone. A failed
  // Create is reported without stopping, and Print then gets the null handle and returns -1.
  // Callers that don't ask for status and error get throwaway locals.
  std::int32_t Print(const std::string& spool, std::int32_t copies, std::int32_t layers, std::int32_t sync,
                     std::int32_t jobId = 7, std::int32_t* status = nullptr, std::int32_t* error = nullptr,
                     const std::string& printer = "USB001:PX-1") {
    IPrinterSpooler::Handle h = nullptr;
    EXPECT_EQ(IPrinterSpooler::Create(&h, printer, spool, "job", jobId, false, data_ + "/StatusInfo.txt"), 0);
    std::int32_t s = 0, e = 0;
    const std::int32_t r = IPrinterSpooler::Print(h, copies, layers, sync, status ? status : &s, error ? error : &e);
    IPrinterSpooler::Delete(h);
    return r;
  }
  // Connections are numbered from 0 in the order they open. A connection without a capture file
  // gives "", the same as one that sent nothing.
  std::string Sent(int n = 0) { return Slurp(capture_ + "/connection-" + std::to_string(n) + ".bin"); }
  // The job header the connection gave with control code 5.
  std::string JobHeaderSent(int n = 0) {
    for (const Value& e : zr::testkit::ReadCapture(capture_, "connection", n)) {
      if (e.Find("Op")->AsString() == "ControlCode" && e.Find("Header") != nullptr) {
        const Data& d = e.Find("Header")->AsData();
        return std::string(d.begin(), d.end());
      }
    }
    return "<none>";
  }

  std::string root_, program_, data_, capture_;
  std::shared_ptr<zr::testkit::RecordingWorkspace> workspace_;
};

TEST_F(Spool, HandOverWritesTheJobFileAndAsksOnce) {
  const std::string spool = data_ + "/job.prn";
  // Layers, copies and sync get the different values 3, 2 and 0, so mixing up two of these
  // arguments would change the line compared below.
  ASSERT_EQ(IPrinterSpooler::ExecuteSpooler("My job", "12", spool, "USB001:PX-1", "3", "2", "0"), 0);
  const std::string jobFile = data_ + "/spooler_jobfile.plist";
  // Python's own plist reader checks the file independently of the code that wrote it. If the
  // assertion on nine string values fails, nothing is printed, fgets returns null and the test
  // stops there.
  const std::string script =
      "import plistlib,sys;d=plistlib.load(open(sys.argv[1],'rb'));"
      "assert all(isinstance(v,str) for v in d.values()) and len(d)==9;"
      "print('|'.join(d[k] for k in ['LAYERS','DEVICE_URI','PRIN_FILE_PATH','STATUS_INFO_PATH','JOB_NAME','JOB_ID','COPIES','SYNC','KIO_PATH']))";
  FILE* p = popen(("python3 -c \"" + script + "\" '" + jobFile + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[2048] = {};
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  pclose(p);
  EXPECT_EQ(std::string(buf), "3|USB001:PX-1|" + spool + "|" + data_ + "/StatusInfo.txt|My job|12|2|0|" + program_ +
                                  "KIO/BS/KIOP.plugin\n");
  // The request pairs the job file with the application to open it. The recording workspace leaves
  // the file in place, which is what makes the next hand-over find the name taken.
  ASSERT_EQ(workspace_->Requests().size(), 1u);
  EXPECT_EQ(workspace_->Requests()[0], std::make_pair(jobFile, program_ + "vestara-spooler"));

  // A second hand-over before the spooler took the first never replaces it.
  const std::string first = Slurp(jobFile);
  ASSERT_EQ(IPrinterSpooler::ExecuteSpooler("Other", "13", spool, "USB001:PX-1", "1", "1", "1"), 0);
  EXPECT_EQ(Slurp(jobFile), first);
  ASSERT_EQ(workspace_->Requests().size(), 2u);
  EXPECT_EQ(workspace_->Requests()[1].first, data_ + "/spooler_jobfile-1.plist");
  EXPECT_NE(Slurp(data_ + "/spooler_jobfile-1.plist").find("<string>13</string>"), std::string::npos);

  // A folder that cannot take the file: -4 and nothing asked.
  EXPECT_EQ(IPrinterSpooler::ExecuteSpooler("x", "1", root_ + "/missing/job.prn", "USB001:PX-1", "1", "1", "1"), -4);
  EXPECT_EQ(workspace_->Requests().size(), 2u);
}

// The second argument is the number of bodies, and the header and footer are always listed around
// them. A name without an extension gets .prn. The dot in /a.d/job belongs to the folder and is
// not taken for an extension, and job.x.prn is split at its last dot.
TEST_F(Spool, PartNames) {
  struct Case {
    const char* spool;
    int bodies;
    std::vector<std::string> parts;
  } cases[] = {
      {"/data/job.prn", 1, {"/data/job_header.prn", "/data/job_body_0.prn", "/data/job_footer.prn"}},
      {"/data/job", 0, {"/data/job_header.prn", "/data/job_footer.prn"}},
      {"/a.d/job", 0, {"/a.d/job_header.prn", "/a.d/job_footer.prn"}},
      {"/a/job.x.prn", 2, {"/a/job.x_header.prn", "/a/job.x_body_0.prn", "/a/job.x_body_1.prn", "/a/job.x_footer.prn"}},
  };
  for (const Case& c : cases) EXPECT_EQ(IPrinterSpooler::divPrnFileName(c.spool, c.bodies), c.parts) << c.spool;
}

TEST_F(Spool, SendOrder) {
  Stage();
  const std::string spool = data_ + "/job.prn";
  // The whole file differs from the joined parts, so the captured bytes show which source was
  // used.
  const std::string whole = Random(200000, 1), header = Random(70000, 2), b0 = Random(1000, 3), b1 = Random(65536, 4),
                    footer = Random(10, 5);
  Put(spool, whole);
  Put(data_ + "/job_header.prn", header);
  Put(data_ + "/job_body_0.prn", b0);
  Put(data_ + "/job_body_1.prn", b1);
  Put(data_ + "/job_footer.prn", footer);
  // The bodies number layers minus two: 4 layers mean header, b0, b1 and footer. Copies repeat the
  // bodies as a group, so 2 copies send 70000 + 2 * (1000 + 65536) + 10 = 203082 bytes. A single
  // layer sends the whole file once even for 3 copies, and 0 copies leave just header and footer.
  // With all parts already complete, both sync values give the same bytes.
  struct Case {
    const char* name;
    std::int32_t copies, layers, sync;
    std::string expect;
  } cases[] = {
      {"1 layer, 3 copies", 3, 1, 1, whole},
      {"2 layers", 1, 2, 1, header + footer},
      {"4 layers, 2 copies, synchronous", 2, 4, 1, header + b0 + b1 + b0 + b1 + footer},
      {"4 layers, 2 copies, following", 2, 4, 0, header + b0 + b1 + b0 + b1 + footer},
      {"copies 0", 0, 4, 1, header + footer},
  };
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Print(spool, c.copies, c.layers, c.sync, 7), 0) << c.name;
    EXPECT_EQ(JobHeaderSent(n), Header(7)) << c.name;
    // The index moves on here, after the header check has used it, because each print opens one
    // more connection. Comparing inside EXPECT_TRUE keeps a failure from dumping the binary data.
    EXPECT_TRUE(Sent(n++) == c.expect) << c.name;
    EXPECT_FALSE(fs::exists(data_ + "/StatusInfo.txt")) << c.name;
  }
}

TEST_F(Spool, StatusFileWhileSending) {
  // Holding the write until the cancel keeps the job in its sending state, so the status file can
  // be examined while it exists.
  Stage({{"BlockWritesUntilCancel", Value(true)}});
  const std::string spool = data_ + "/job.prn";
  Put(spool, "data");
  IPrinterSpooler::Handle h = nullptr;
  ASSERT_EQ(IPrinterSpooler::Create(&h, "USB001:PX-1", spool, "job", 7, false, data_ + "/StatusInfo.txt"), 0);
  // Starts at 1, a value the test does not expect back, so a result that was not stored cannot
  // pass for -6.
  std::atomic<std::int32_t> result{1};
  std::thread printer([&] { result = IPrinterSpooler::Print(h, 1, 1, 1, nullptr, nullptr); });
  const std::string status = data_ + "/StatusInfo.txt";
  // Waits at most 400 * 5 ms, about two seconds, for the sender to create the file. On a timeout
  // the checks below fail instead of hanging.
  for (int i = 0; i < 400 && !fs::exists(status); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Slurp(status), "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  struct stat st {};
  // lstat looks at the entry itself and not at a link's target. The file must be readable and
  // writable by its owner alone.
  ASSERT_EQ(lstat(status.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::vector<std::string> fields;
  ASSERT_TRUE(IPrinterSpooler::ReadStatusFile(fields, status));
  std::vector<std::string> expect(16, "0");
  expect[0] = "3";
  EXPECT_EQ(fields, expect);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(IPrinterSpooler::Cancel(h), 0);
  printer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(result.load(), -6);
  // The file is gone once Print has returned, before the handle is deleted.
  EXPECT_FALSE(fs::exists(status));
  // The handle may go only after the join, since the printing thread works on it until then.
  IPrinterSpooler::Delete(h);
  EXPECT_FALSE(IPrinterSpooler::ReadStatusFile(fields, ""));
  EXPECT_FALSE(IPrinterSpooler::ReadStatusFile(fields, status));
}

// Parts still being written: the sender follows them and sends each byte once.
TEST_F(Spool, GrowingParts) {
  Stage();
  const std::string spool = data_ + "/job.prn";
  const std::vector<std::string> parts = IPrinterSpooler::divPrnFileName(spool, 2);
  std::vector<std::string> contents;
  // Sizes are 150000, 220001, 290002 and 360003 bytes. The uneven ones make the last chunk a short
  // one: 220001 is seven chunks of 30000 and one of 10001.
  for (std::size_t i = 0; i < parts.size(); ++i) contents.push_back(Random(150000 + 70001 * i, 10 + static_cast<unsigned>(i)));
  std::thread writer([&] {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      if (last) {
        // The last part appears whole: nothing follows it to mark its end.
        Put(parts[i] + ".tmp", contents[i]);
        // A rename within one folder is atomic, so the sender sees either no footer or all of it.
        // Writing it under its final name would let a half-written footer pass for the finished
        // one.
        fs::rename(parts[i] + ".tmp", parts[i]);
        break;
      }
      // The stream closes at the end of each round, so a part is complete before the next name
      // appears. The sender depends on that order, because the next part marks the end of this
      // one.
      std::ofstream out(parts[i], std::ios::binary);
      for (std::size_t off = 0; off < contents[i].size(); off += 30000) {
        out.write(contents[i].data() + off, static_cast<std::streamsize>(std::min<std::size_t>(30000, contents[i].size() - off)));
        out.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
      }
    }
  });
  // Four layers match the two bodies named above, and sync 0 makes the sender follow the files
  // while the writer thread is still at work.
  const std::int32_t r = Print(spool, 1, 4, 0, 9);
  writer.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(JobHeaderSent(), Header(9));
  std::string expect;
  for (const std::string& c : contents) expect += c;
  const std::string sent = Sent();
  // The size is compared first, so a failure shows whether bytes were lost or repeated before the
  // contents are compared.
  EXPECT_EQ(sent.size(), expect.size());
  EXPECT_TRUE(sent == expect);
}

TEST_F(Spool, Results) {
  const std::string spool = data_ + "/job.prn";
  Put(spool, Random(300000, 6));
  // The connection does not open: -3 and no status file.
  Stage();
  EXPECT_EQ(Print(spool, 1, 1, 1, 7, nullptr, nullptr, "USB009:PX-1"), -3);
  EXPECT_FALSE(fs::exists(data_ + "/StatusInfo.txt"));
  // A failing write: -9 with what the printer says.
  Stage({{"WriteFailAfter", Value(100000)},
         {"StatusText", Value(Data{'S', 'T', '\r', '\n', 0x06, 0x00, 0x01, 0x01, 0x00, 0x02, 0x01, 0x2A})}});
  // Both start at -5 to prove that the print call overwrites them, even with 0.
  std::int32_t status = -5, error = -5;
  EXPECT_EQ(Print(spool, 1, 1, 1, 7, &status, &error), -9);
  EXPECT_EQ(status, 0);
  // This is the 0x2A at the end of the staged status text. The same failure without a status text
  // gives error 0 below.
  EXPECT_EQ(error, 0x2A);
  Stage({{"WriteFailAfter", Value(100000)}});
  status = error = -5;
  EXPECT_EQ(Print(spool, 1, 1, 1, 7, &status, &error), -9);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(error, 0);
  // ... or -6 when the plug-in reported the job cancelled (-1000).
  Stage({{"WriteFailAfter", Value(100000)},
         {"StatusCallbacks", Value(Array{Value(Dictionary{{"Code", Value(-1000)}, {"DelayMs", Value(100)}})})}});
  // The callback's 100 ms delay fits in the 300 ms callbackWait from SetUp. The same write failure
  // without the callback gave -9.
  EXPECT_EQ(Print(spool, 1, 1, 1, 7), -6);
  // Nothing to send is not printed.
  Stage();
  EXPECT_EQ(Print(data_ + "/missing.prn", 1, 1, 1, 7), -9);
  Put(data_ + "/job_header.prn", "h");
  // The header exists and the footer does not, so a following job gives up with -9 instead of
  // waiting forever.
  EXPECT_EQ(Print(spool, 1, 2, 0, 7), -9);  // the footer never appears
  IPrinterSpooler::Handle h = nullptr;
  EXPECT_EQ(IPrinterSpooler::Create(nullptr, "USB001:PX-1", spool, "j", 1, false, ""), -1);
  EXPECT_EQ(IPrinterSpooler::Print(nullptr, 1, 1, 1, nullptr, nullptr), -1);
  EXPECT_EQ(IPrinterSpooler::Cancel(nullptr), -1);
  EXPECT_EQ(IPrinterSpooler::Delete(nullptr), -1);
  ASSERT_EQ(IPrinterSpooler::Create(&h, "USB001:PX-1", spool, "j", 1, false, ""), 0);
  // The cancel is remembered by the handle, so it also counts when it comes before Print.
  IPrinterSpooler::Cancel(h);
  EXPECT_EQ(IPrinterSpooler::Print(h, 1, 1, 1, nullptr, nullptr), -6);  // cancelled before sending
  IPrinterSpooler::Delete(h);
}

TEST_F(Spool, CancelDuringAPollIsPrompt) {
  Stage();
  ZRMarsk::SpoolTiming real;  // real sleeps: the cancel must cut them short
  // Replaces the shortened timing from SetUp. With scaled sleeps the print could end promptly even
  // if a cancel did not interrupt the sleep.
  ZRMarsk::SetSpoolTimingForTesting(real);
  IPrinterSpooler::Handle h = nullptr;
  ASSERT_EQ(IPrinterSpooler::Create(&h, "USB001:PX-1", data_ + "/job.prn", "job", 7, false, ""), 0);
  std::atomic<std::int32_t> result{1};
  // No part exists yet: the sender polls and sleeps.
  std::thread printer([&] { result = IPrinterSpooler::Print(h, 1, 3, 0, nullptr, nullptr); });
  // Gives the thread time to start and get into its polling, so that the cancel arrives during the
  // wait and not before Print.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = std::chrono::steady_clock::now();
  IPrinterSpooler::Cancel(h);
  printer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
  EXPECT_EQ(result.load(), -6);
  IPrinterSpooler::Delete(h);
}

TEST_F(Spool, StatusFileLinkIsNotFollowed) {
  Stage();
  Put(root_ + "/precious", "keep");
  ASSERT_EQ(symlink((root_ + "/precious").c_str(), (data_ + "/StatusInfo.txt").c_str()), 0);
  Put(data_ + "/job.prn", "x");
  // The job still succeeds: a status file that cannot be written does not fail the print.
  EXPECT_EQ(Print(data_ + "/job.prn", 1, 1, 1), 0);
  EXPECT_EQ(Slurp(root_ + "/precious"), "keep");
  EXPECT_TRUE(fs::is_symlink(data_ + "/StatusInfo.txt"));  // not ours: left alone
}

// A workspace that takes each job file as the spooler does: reads and
// deletes it at once, so names are freed while other clients look for one.
class TakingWorkspace : public zr::workspace::IWorkspace {
 public:
  // Called from several client threads at once. The lock covers just the list, so reading and
  // deleting overlap freely and file names are freed while others search. An empty file, or one
  // that somebody else has already deleted, counts as not taken.
  bool OpenWithApplication(const std::string& file, const std::string&) override {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty() || unlink(file.c_str()) != 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    taken_.push_back(std::move(text));
    return true;
  }
  // Read by the test without the lock, which is sound because the clients have been joined by
  // then.
  std::vector<std::string> taken_;
  std::mutex mu_;
};

// Eight clients hand jobs over in one folder while the spooler takes them:
// every hand-over gets a name, none is refused.
TEST_F(Spool, ConcurrentHandOversInOneFolderAllGetANameOfTheirOwn) {
  auto taking = std::make_shared<TakingWorkspace>();
  zr::workspace::SetWorkspace(taking);
  ZRMarsk::StdUtil::GetModuleDir();  // the process-wide caches are filled before the clients run
  IPrinterSpooler::divPrnFileName(data_ + "/x.prn", 0);
  constexpr int kClients = 8, kJobs = 60;
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int j = 0; j < kJobs; ++j) {
        // Ids stay unique as long as kJobs is at most 1000: client 3, job 5 becomes 3005.
        const std::string id = std::to_string(c * 1000 + j);
        if (IPrinterSpooler::ExecuteSpooler("job", id, data_ + "/j.prn", "USB001:PX-1", "1", "1", "1") != 0) ++refused;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(refused.load(), 0);
  ASSERT_EQ(taking->taken_.size(), static_cast<std::size_t>(kClients * kJobs));
  std::set<std::string> ids;
  for (const std::string& text : taking->taken_) {
    const auto at = text.find("<key>JOB_ID</key>");
    ASSERT_NE(at, std::string::npos);
    // The 8 is the length of "<string>", so the id runs from there up to the next '<'.
    const auto from = text.find("<string>", at) + 8;
    ids.insert(text.substr(from, text.find('<', from) - from));
  }
  // Together with the count of 480 taken files, 480 different ids mean that no job was lost,
  // doubled or overwritten by another.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kClients * kJobs));  // each job handed over once
}

// The status command reads only a status-info file as the print handle
// writes it, whatever path the front end names.
TEST_F(Spool, StatusReaderReadsOnlyStatusFiles) {
  Put(root_ + "/numbers", "1,2,3");
  fs::create_directories(root_ + "/link");
  // The link has the right name and points at well-formed numbers, so a refusal can come only from
  // its being a link.
  ASSERT_EQ(symlink((root_ + "/numbers").c_str(), (root_ + "/link/StatusInfo.txt").c_str()), 0);
  fs::create_directories(root_ + "/dir/StatusInfo.txt");
  for (const char* d : {"/good", "/neg", "/text", "/empty", "/theirs"}) fs::create_directories(root_ + d);
  Put(root_ + "/good/StatusInfo.txt", "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  Put(root_ + "/neg/StatusInfo.txt", "-1,-1,0");
  Put(root_ + "/text/StatusInfo.txt", "root:x:0:0:root:/root:/bin/bash");
  Put(root_ + "/empty/StatusInfo.txt", "");
  Put(root_ + "/theirs/StatusInfo.txt", "4,0");
  // Giving a file away needs root. For other users the file stays their own, so its check is left
  // out.
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chown((root_ + "/theirs/StatusInfo.txt").c_str(), 65534, 65534), 0);
  }
  // An empty list stands for both a false return and an untouched output vector. The accepted
  // "-1,-1,0" shows that negative numbers are allowed and that the count need not be 16.
  struct Case {
    std::string path;
    std::vector<std::string> fields;  // empty: refused
  } cases[] = {
      {root_ + "/good/StatusInfo.txt", {"3", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}},
      {root_ + "/neg/StatusInfo.txt", {"-1", "-1", "0"}},
      {"/etc/passwd", {}},
      {root_ + "/numbers", {}},  // numbers, but not a status-info file
      {root_ + "/link/StatusInfo.txt", {}},
      {root_ + "/dir/StatusInfo.txt", {}},
      {root_ + "/text/StatusInfo.txt", {}},
      {root_ + "/empty/StatusInfo.txt", {}},
      {root_ + "/missing/StatusInfo.txt", {}},
      {"StatusInfo.txt/", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields;
    EXPECT_EQ(IPrinterSpooler::ReadStatusFile(fields, c.path), !c.fields.empty()) << c.path;
    EXPECT_EQ(fields, c.fields) << c.path;
  }
  if (asRoot) {
    std::vector<std::string> fields;
    // The content "4,0" is well formed, so the owner is what makes the reader refuse it.
    EXPECT_FALSE(IPrinterSpooler::ReadStatusFile(fields, root_ + "/theirs/StatusInfo.txt"));
  }
}

// A status-info file another user left in a shared spool folder is neither
// written nor deleted.
TEST_F(Spool, OtherUsersStatusFileIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to make a file of another user";
  Stage();
  Put(data_ + "/StatusInfo.txt", "theirs");
  ASSERT_EQ(chown((data_ + "/StatusInfo.txt").c_str(), 65534, 65534), 0);
  // Mode 0666 lets everybody write the file, so its permission bits are not what protects it here.
  ASSERT_EQ(chmod((data_ + "/StatusInfo.txt").c_str(), 0666), 0);
  Put(data_ + "/job.prn", "x");
  // As with the link, the job itself succeeds although its status file cannot be used.
  EXPECT_EQ(Print(data_ + "/job.prn", 1, 1, 1), 0);
  EXPECT_EQ(Slurp(data_ + "/StatusInfo.txt"), "theirs");
}

// Past what a job can hold nothing is sent (the bodies are not even listed);
// copies have no bound of their own.
TEST_F(Spool, LayersPastTheBoundSendNothingCopiesAreSentAsAsked) {
  Stage();
  Put(data_ + "/job.prn", "x");
  // The largest 32-bit value, which must be turned down before a list of that many parts is built.
  EXPECT_EQ(Print(data_ + "/job.prn", 1, 2147483647, 1), -9);
  EXPECT_FALSE(fs::exists(capture_ + "/connection-0.plist"));  // no connection was opened
  Put(data_ + "/job_header.prn", "H");
  Put(data_ + "/job_body_0.prn", "b");
  Put(data_ + "/job_footer.prn", "F");
  // Three layers mean one body, so 1000 copies send 1 + 1000 + 1 = 1002 bytes.
  EXPECT_EQ(Print(data_ + "/job.prn", 1000, 3, 1), 0);
  EXPECT_TRUE(Sent(0) == "H" + std::string(1000, 'b') + "F");
}

// A spool file or part is read only when the descriptor opened at its name
// is a regular file of this user with one name: a link put in its place, a
// FIFO or a file somebody planted is refused at once and nothing of it is
// sent.
TEST_F(Spool, SpoolFilesAreCheckedWhereTheyAreRead) {
  Stage();
  Put(root_ + "/private", "private bytes");
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros used in these functions leave with a plain return.
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {"symbolic link", [&](const std::string& p) { ASSERT_EQ(symlink((root_ + "/private").c_str(), p.c_str()), 0); }},
      {"second name", [&](const std::string& p) { ASSERT_EQ(link((root_ + "/private").c_str(), p.c_str()), 0); }},
      {"FIFO", [&](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"another user's file", [&](const std::string& p) {
         Put(p, "planted");
         if (geteuid() == 0) {
           ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         }
       }},
  };
  // Names the file that the bad entry replaces, while the other parts stay ordinary files. Three
  // layers give one body, and both sync values are covered because the two modes read the parts
  // differently.
  struct Where {
    const char* name;
    std::int32_t layers, sync;
    const char* part;  // the name the case takes
  } wheres[] = {
      {"whole file", 1, 1, "job.prn"},
      {"body, synchronous", 3, 1, "job_body_0.prn"},
      {"body, following", 3, 0, "job_body_0.prn"},
      {"header, following", 3, 0, "job_header.prn"},
  };
  int n = 0;
  for (const Where& w : wheres) {
    for (const Case& c : cases) {
      // Without root the planted file would belong to the caller and be a proper spool file.
      if (std::string(c.name) == "another user's file" && geteuid() != 0) continue;
      SCOPED_TRACE(std::string(w.name) + ", " + c.name);
      for (const char* part : {"job.prn", "job_header.prn", "job_body_0.prn", "job_footer.prn"}) {
        // Removing must come before Put: writing through the link of the last round would
        // overwrite the private file, and opening its FIFO for writing would block. Removal takes
        // away the link and not its target, and brings the private file back to a single name.
        fs::remove(data_ + "/" + part);
        if (std::string(part) != w.part) Put(data_ + "/" + part, part);
      }
      c.make(data_ + "/" + w.part);
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(Print(data_ + "/job.prn", 1, w.layers, w.sync), IPrinterSpooler::kRefusedFile);
      // "At once": no wait of its own (an open that blocks never returns); the
      // bound leaves room for a loaded sanitizer machine.
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
      // Searches for the private text instead of expecting nothing, since parts ahead of the
      // refused one may have been sent.
      EXPECT_EQ(Sent(n++).find("private bytes"), std::string::npos);
    }
  }
  // The target must also be unchanged, so nothing was written through the links.
  EXPECT_EQ(Slurp(root_ + "/private"), "private bytes");
}

// Cancel never waits for the connection: while it opens (here for three
// seconds) the cancel returns at once, and the job ends cancelled.
TEST_F(Spool, CancelWhileTheConnectionOpensReturnsAtOnce) {
  Stage({{"OpenTakesMs", Value(std::int64_t{3000})}});
  Put(data_ + "/job.prn", "data");
  IPrinterSpooler::Handle h = nullptr;
  ASSERT_EQ(IPrinterSpooler::Create(&h, "USB001:PX-1", data_ + "/job.prn", "job", 7, false, ""), 0);
  std::atomic<std::int32_t> result{1};
  std::thread printer([&] { result = IPrinterSpooler::Print(h, 1, 1, 1, nullptr, nullptr); });
  // Cancelled once the port's open has begun.
  auto opening = [&] {
    // The capture is read while the connection is still opening, so the Open entry shows that the
    // print has reached the slow step.
    for (const Value& e : zr::testkit::ReadCapture(capture_, "connection", 0))
      if (e.Find("Op")->AsString() == "Open") return true;
    return false;
  };
  for (int i = 0; i < 400 && !opening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(opening());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(IPrinterSpooler::Cancel(h), 0);
  // The bound of 500 ms is far below the 3000 ms open, so a cancel that waited for the connection
  // would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  printer.join();
  EXPECT_EQ(result.load(), -6);
  // Although the open had begun, no job data may reach the printer after the cancel.
  EXPECT_EQ(Sent(), "");
  IPrinterSpooler::Delete(h);
}

}  // namespace
