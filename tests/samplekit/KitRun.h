// Running the host stand-in on a copy of the sample kit, shared by the kit's
// suites. ZR_RENDER, ZR_MAKE_SAMPLES and ZR_SAMPLE_DIR come from the build.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace zr::kit {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string out, err;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder of the running test's own, "<prefix>_<pid>_<test name>"
// under the test folder, holding a copy of the build's kit in "kit".
inline fs::path FreshKitCopy(const std::string& prefix) {
  const fs::path dir = fs::path(::testing::TempDir()) /
                       (prefix + "_" + std::to_string(::getpid()) + "_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(ZR_SAMPLE_DIR, dir / "kit");
  return dir;
}

// Runs the host with `args`, its output folder dir/out, and keeps what it
// said; `shell` is run in the same shell first (limits for the host, say).
// Quiet unless asked: without, the host names each band as it is rendered.
inline Outcome Render(const fs::path& dir, const std::string& args, const std::string& shell = "", bool quiet = true) {
  const std::string cmd = shell + "'" ZR_RENDER "' " + (quiet ? "--quiet " : "") + "--out-dir '" +
                          (dir / "out").string() + "' " + args + " > '" + (dir / "stdout").string() + "' 2> '" +
                          (dir / "stderr").string() + "'";
  const int raw = std::system(cmd.c_str());
  Outcome r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = ReadAll(dir / "stdout");
  r.err = ReadAll(dir / "stderr");
  return r;
}

// The kit's keys as the build wrote them ("HT" -> the halftone library...).
inline std::map<std::string, std::string> KitKeys(const fs::path& ini) {
  std::istringstream text(ReadAll(ini));
  std::map<std::string, std::string> keys;
  for (std::string line; std::getline(text, line);)
    if (line.size() > 3 && line[2] == '=') keys[line.substr(0, 2)] = line.substr(3);
  return keys;
}

// Writes the kit again into `to` with the generator, on the libraries the
// build's kit names, with the extra arguments given; the command on failure.
inline std::string MakeKit(const fs::path& to, const std::string& extra) {
  auto lib = KitKeys(fs::path(ZR_SAMPLE_DIR) / "sample.ini");
  fs::create_directories(to);
  const std::string cmd = "'" ZR_MAKE_SAMPLES "' '" + to.string() + "' '" + lib["HT"] + "' '" + lib["MW"] + "' '" +
                          lib["AM"] + "' " + extra + " > /dev/null";
  return std::system(cmd.c_str()) == 0 ? std::string() : cmd;
}

}  // namespace zr::kit
