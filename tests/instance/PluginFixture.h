// Loads a built rendering plug-in with dlopen and prepares what a host gives
// it: a folder with a generated print-mode index and INI file that names the
// stand-in libraries. Spooled bytes are collected in a string.
#pragma once
#include <dlfcn.h>
#include <glob.h>
#include <gtest/gtest.h>

#include <sstream>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "render/api/ZRHR_API.h"
#include "testkit/comres/ComResWriter.h"
#include "testkit/pmindex/PmIndexModel.h"
#include "testkit/stublibs/StubControl.h"

namespace zr::test {

struct ZrhrApi {
  void* lib = nullptr;
#define ZR_API_FN(name) decltype(&::name) name = nullptr;
  ZR_API_FN(ZRHR_CreateInstance)
  ZR_API_FN(ZRHR_CreateInstance2)
  ZR_API_FN(ZRHR_DeleteInstance)
  ZR_API_FN(ZRHR_StartJob)
  ZR_API_FN(ZRHR_EndJob)
  ZR_API_FN(ZRHR_StartPage)
  ZR_API_FN(ZRHR_EndPage)
  ZR_API_FN(ZRHR_BandOut)
  ZR_API_FN(ZRHR_BandOut2)
  ZR_API_FN(ZRHR_HtBandOutIA)
  ZR_API_FN(ZRHR_GetValue)
  ZR_API_FN(ZRHR_SetValue)
  ZR_API_FN(ZRHR_EnumPmIndex)
  ZR_API_FN(ZRHR_EnumPmInfoID)
  ZR_API_FN(ZRHR_GetPmInfoValue)
  ZR_API_FN(ZRHR_GetErrDetails)
  ZR_API_FN(ZRHR_StartRepeatMode)
  ZR_API_FN(ZRHR_DoRepeat)
  ZR_API_FN(ZRHR_EndRepeatMode)
  ZR_API_FN(ZRHR_PrvPrepareReqResource)
  ZR_API_FN(ZRHR_PrvReqResourece)
  ZR_API_FN(ZRHR_PrvGetValue)
  ZR_API_FN(ZRHR_PrvSetValue)
  ZR_API_FN(ZRHR_SetOutputBufferIA)
  ZR_API_FN(ZRHR_GetNozzleNoIA)
  ZR_API_FN(ZRHR_NozzleDataOutIA)
#undef ZR_API_FN

  // Loads out/<name>.so and binds all 26 names; false when one is missing.
  bool Load(const std::string& name) {
    lib = dlopen((std::string(ZR_OUT_DIR) + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    bool ok = true;
    auto bind = [&](auto& fn, const char* sym) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, sym));
      ok = ok && fn != nullptr;
    };
#define ZR_BIND(name) bind(name, #name);
    ZR_BIND(ZRHR_CreateInstance) ZR_BIND(ZRHR_CreateInstance2) ZR_BIND(ZRHR_DeleteInstance)
    ZR_BIND(ZRHR_StartJob) ZR_BIND(ZRHR_EndJob) ZR_BIND(ZRHR_StartPage) ZR_BIND(ZRHR_EndPage)
    ZR_BIND(ZRHR_BandOut) ZR_BIND(ZRHR_BandOut2) ZR_BIND(ZRHR_HtBandOutIA) ZR_BIND(ZRHR_GetValue)
    ZR_BIND(ZRHR_SetValue) ZR_BIND(ZRHR_EnumPmIndex) ZR_BIND(ZRHR_EnumPmInfoID) ZR_BIND(ZRHR_GetPmInfoValue)
    ZR_BIND(ZRHR_GetErrDetails) ZR_BIND(ZRHR_StartRepeatMode) ZR_BIND(ZRHR_DoRepeat) ZR_BIND(ZRHR_EndRepeatMode)
    ZR_BIND(ZRHR_PrvPrepareReqResource) ZR_BIND(ZRHR_PrvReqResourece) ZR_BIND(ZRHR_PrvGetValue)
    ZR_BIND(ZRHR_PrvSetValue) ZR_BIND(ZRHR_SetOutputBufferIA) ZR_BIND(ZRHR_GetNozzleNoIA)
    ZR_BIND(ZRHR_NozzleDataOutIA)
#undef ZR_BIND
    return ok;
  }
  ~ZrhrApi() {
    if (lib != nullptr) dlclose(lib);
  }
};

inline std::string StubLib(const std::string& name) { return std::string(ZR_STUBLIB_DIR) + "/" + name + ".so"; }

// Collects what the command-byte spool callback receives.
struct Spool {
  std::string bytes;
  int refuse = 0;  // non-zero: the callback refuses
  static int Receive(void* context, signed char* data, int size) {
    auto* s = static_cast<Spool*>(context);
    if (s->refuse) return 0;
    if (data != nullptr && size > 0) s->bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    return 1;
  }
  void* Func() { return reinterpret_cast<void*>(&Receive); }
};

// A folder with "pm.tdf" (from the model) and "x.ini" (the given lines);
// removed with the object.
class HostFolder {
 public:
  HostFolder() {
    char tmpl[] = "/tmp/zrinst.XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir_ = d != nullptr ? d : "/tmp";
  }
  ~HostFolder() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteModel(const testkit::PmIndexModel& model, const std::string& name = "pm.tdf") {
    testkit::WritePmIndexFile(model, Path(name));
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Ini(const std::string& text) {
    WriteFile("x.ini", text);
    return Path("x.ini");
  }
  // Writes a resource file with the halftone resource's signature and
  // returns the INI line that names it.
  std::string HalftoneResource() {
    testkit::PmIndexModel m = testkit::SampleModel();
    m.signature = "JAR";
    testkit::WritePmIndexFile(m, Path("ht.res"));
    return "HR=./ht.res\n";
  }
  // Writes a command resource without phases and returns its INI line.
  std::string CommandResource() {
    testkit::WriteComResFile(testkit::ComResFile{"100", {}}, Path("cr.res"));
    return "CR=./cr.res\n";
  }
  // Everything the instances wrote to their error logs in the log folder.
  std::string ErrorLog() const { return Logs("ErrStrInfo.log"); }
  std::string ApiLog() const { return Logs("API.log"); }
  std::string Logs(const std::string& suffix) const {
    std::string all;
    glob_t g{};
    if (glob((Path("log") + "/*" + suffix).c_str(), 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        std::ifstream in(g.gl_pathv[i], std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
      }
    }
    globfree(&g);
    return all;
  }
  // The usual INI: the index, the three stand-in libraries and a log folder,
  // so that error texts are kept.
  std::string StandardIni(const std::string& extra = "") {
    std::system(("mkdir -p '" + Path("log") + "'").c_str());
    WriteFile("an.res", "ink resource");  // the ink library's resource must exist
    return Ini("PM=./pm.tdf\n" + HalftoneResource() + CommandResource() + "HT=" + StubLib("stub_htif") + "\nMW=" + StubLib("stub_mwif") +
               "\nAM=" + StubLib("stub_an") + "\nAR=./an.res\nOR=" + Path("log") + "\n" + extra);
  }

 private:
  std::string dir_;
};

}  // namespace zr::test
