// The built tool, driven over pipes as the front end drives it, from a
// program folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "spooler/service/Service.h"
#include "tests/ctlchannel/Program.h"

namespace fs = std::filesystem;
using zr::plist::Data;
using zr::plist::Value;

namespace {

struct Result {
  std::string output;
  // Stays -1 when the pipes cannot be made; a run ended by a signal also reports -1.
  int status = -1;
};

// Runs the tool copied into the program folder with the input; bounded at 60 s.
Result RunTool(const ProgramFolder& p, const std::string& input) {
  const std::string tool = p.program + "VSPP";
  // Copied on the first run only, so later runs in the same folder reuse it.
  if (!fs::exists(tool)) fs::copy_file(std::string(ZR_OUT_DIR) + "/VSPP", tool);
  if (!fs::exists(p.program + "vestara-spooler"))
    fs::copy_file(std::string(ZR_OUT_DIR) + "/vestara-spooler", p.program + "vestara-spooler");
  fs::create_directories(p.root + "/run");
  // The XDG rules want the runtime directory open to its owner alone.
  fs::permissions(p.root + "/run", fs::perms::owner_all);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The originals must go after dup2. A copy of in[1] left open in the child would keep its own
    // stdin from ever reaching end of file.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    // Settings and socket are redirected into the temporary root, which keeps the user's own out
    // of the test and lets QuitService find the socket under run.
    setenv("XDG_CONFIG_HOME", (p.root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (p.root + "/run").c_str(), 1);
    execl(tool.c_str(), "VSPP", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  close(in[0]);
  // While this process held out[1], read would never report end of file.
  close(out[1]);
  // A tool that exits without reading its input would otherwise kill the test process on the
  // write.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  // Gives the tool its end of input; for the empty case this is all it receives.
  close(in[1]);
  Result r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pollfd q{out[0], POLLIN, 0};
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    // Waiting 100 ms at most lets the loop look at the deadline again when the tool is silent.
    if (poll(&q, 1, 100) <= 0) continue;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.output.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Vspp, ChannelOverPipes) {
  ProgramFolder p;
  p.Stage();
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"GetPrinterList", "2,USB001:PX-1,PX-1,PX-1,NET192:PX-1,PX-1,PX-1"},
      {"ReadyPrint", "5,ReadyPrint\n"},
      {"SendPrintfile,a,b,c,d,e,f,g", "5"},
      {"HeadCleaning", "5"},
      {"Foo,1,2\nReadyPrint,,x", "9,ReadyPrint\n"},
      {"ReadyPrint,USB001%3APX-1 ReadyPrint,USB009:PX-1", "0,ReadyPrint\n29,ReadyPrint\n"},
      {"PrinterMonitoring,x", "5"},
      {"GetPrinterStatus", "-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},
      {"", ""},
  };
  // The cases share one printer, so their connections add up for the search below. Output is
  // compared byte for byte: a bare "5" has no newline, ReadyPrint answers end with one, and Foo
  // adds nothing. %3A is read as ":", and USB009 is not staged, hence 29.
  for (const Case& c : cases) {
    const Result r = RunTool(p, c.input);
    EXPECT_EQ(r.output, c.output) << c.input;
    EXPECT_EQ(r.status, 0) << c.input;
  }
  // The ready command reached the printer as a control command.
  bool sawReady = false;
  for (int n = 0; n < p.Connections(); ++n)
    for (const Value& e : p.Events(n))
      if (e.Find("Op")->AsString() == "Control" &&
          e.Find("Command")->AsData() == Data{0x6C, 0x62, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01})
        sawReady = true;
  EXPECT_TRUE(sawReady);

  fs::remove(p.program + "SupportPrinterList.xml");
  // Without the list the answer is the bare count 0, not an error code.
  EXPECT_EQ(RunTool(p, "GetPrinterList").output, "0");
}

// Ends the spooler service the tool started (bounded: it may still print).
void QuitService(const ProgramFolder& p) {
  for (int i = 0; i < 200; ++i) {
    const auto reply = zrspool::SendRequest(p.root + "/run/vestara-spooler.sock", "QUIT\n", 2000);
    if (!reply || reply->rfind("OK", 0) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(Vspp, StatusFileAndHandOver) {
  ProgramFolder p;
  p.Stage();
  Put(p.data + "/StatusInfo.txt", "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(RunTool(p, "GetPrinterStatus,USB001:PX-1," + p.data + "/StatusInfo.txt").output,
            "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  // No connection was made, so the status came from the file.
  EXPECT_EQ(p.Connections(), 0);
  // Front end -> tool -> spooler service -> printer: the spool bytes arrive.
  std::string spool(200000, '\0');
  // The pattern starts 7, 38, 69 and runs through all 256 byte values, so zero and newline bytes
  // are covered too.
  for (std::size_t i = 0; i < spool.size(); ++i) spool[i] = static_cast<char>(i * 31 + 7);
  Put(p.data + "/job.prn", spool);
  const std::string word = "SendPrintfile,USB001:PX-1,job,1," + p.data + "/job.prn,1,1,7,0";
  EXPECT_EQ(RunTool(p, word).output, "0,SendPrintfile\n");
  EXPECT_FALSE(fs::exists(p.data + "/spooler_jobfile.plist"));  // taken by the service
  bool arrived = false;
  for (int i = 0; i < 400 && !arrived; ++i) {
    // Compares the whole file, so a job still being written does not match and is looked at again,
    // for 400 rounds of 50 ms.
    for (int n = 0; n < p.Connections() && !arrived; ++n) arrived = p.Written(n) == spool;
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(arrived);
  // The service outlives the tool run that started it and must end before the folder is deleted.
  QuitService(p);
  EXPECT_EQ(RunTool(p, "SendPrintfile,USB001:PX-1,job,1," + p.root + "/none/job.prn,1,1,7,0").output,
            "29,SendPrintfile\n");
}

}  // namespace
