// Creation of a rendering instance through the exports: the INI file, the
// print-mode index, the spool-type rules and the libraries it binds.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

// Creates rendering instances from many INI texts and checks the return code, the error log and
// the values the new instance reports. A test writes a print-mode index and an INI into a host
// folder, calls a creation export through Run or directly, then reads private values through
// PrvText and PrvInt. The address below is a sentinel: it is put in the handle before a call, so a
// failed creation that writes to the handle is noticed. It is never dereferenced or passed to a
// deletion.
void* const kUntouched = reinterpret_cast<void*>(0x5A5A);

// The parameter is the plug-in's name, so each test runs once per plug-in against a folder and
// spool of its own.
class Create : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A failed ASSERT here makes gtest skip the test body, so no test calls through exports that
    // did not load.
    ASSERT_TRUE(api.Load(GetParam()));
    Stub_Reset();
  }
  void TearDown() override {
    // The sentinel marks a creation that failed, so there is nothing to delete. A test that
    // deletes the instance itself must set handle to null, or it would be deleted twice.
    if (handle != nullptr && handle != kUntouched) api.ZRHR_DeleteInstance(handle);
  }
  bool IsQ7() const { return std::string(GetParam()) == "ZRHR_RDQ7"; }
  // Goes through ForFamily first, so one model serves both plug-ins. The name must match the file
  // that the INI's PM key points to.
  void Model(testkit::PmIndexModel m, const std::string& name = "pm.tdf") {
    folder.WriteModel(ForFamily(std::move(m), IsQ7()), name);
  }
  // Overwrites handle without deleting what it held, so a caller that loops must delete a good
  // instance before the next call. With with_func false the callback is null, but the spool
  // pointer is still passed.
  int Run(const std::string& ini, int spool_type, bool with_func = true) {
    handle = kUntouched;
    const int r = api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), spool_type,
                                           with_func ? spool.Func() : nullptr, &spool);
    if (r != 0) {
      EXPECT_EQ(handle, kUntouched) << "a failed creation leaves the handle as it was";
    }
    return r;
  }
  // On entry count holds the buffer's size, and on return what the export stored there. A refused
  // read gives "<absent>", which then fails the caller's comparison with a readable value.
  std::string PrvText(PARAM_ID id, int* count) {
    char buf[1100] = {};
    *count = sizeof(buf);
    if (api.ZRHR_PrvGetValue(handle, id, buf, count) != 0) return "<absent>";
    return buf;
  }
  // Asks for one integer. -99 stands for a refused read, so no test should expect -99 as a real
  // value.
  int32_t PrvInt(PARAM_ID id) {
    int32_t v = -99;
    int n = 1;
    return api.ZRHR_PrvGetValue(handle, id, &v, &n) == 0 ? v : -99;
  }

  // TearDown runs before these members are destroyed, so the instance is deleted while the spool
  // it was given still exists.
  ZrhrApi api;
  HostFolder folder;
  Spool spool;
  void* handle = nullptr;
};

// Builds the job model with parameter 303 set to the given list of spool types. An empty list
// serves as the "without list" case in the table below.
testkit::PmIndexModel WithSpoolList(std::vector<int32_t> list) {
  testkit::PmIndexModel m = JobModel();
  Put(m, testkit::IntArrayParam(303, "SPOOL_TYPE_LIST", std::move(list)).Access(1));
  return m;
}

// Runs each row in its own folder and compares the return code and a piece of the error log. The
// spool-type rows show that the list decides: 4 is refused with an empty list but accepted with
// {4}, and 2 is refused with {5, 7} but accepted with {2}.
TEST_P(Create, ErrorTable) {
  // "@" stands for the folder of each case.
  const std::string log = "\nOR=@/log\n";
  // Good halftone and microweave libraries, used by rows that test something else. Rows about a
  // library write out their own HT and MW keys.
  const std::string libs = "HT=" + StubLib("stub_htif") + "\nMW=" + StubLib("stub_mwif") + "\n";
  struct Case {
    const char* what;
    testkit::PmIndexModel model;
    std::string ini;  // "" : no INI file at all
    int spool_type;
    bool func;
    // -1 means that any nonzero code will do. In the other failing rows 0x03000000 is a refused
    // spool type, 0x04000000 a null callback, 0x06000000 a missing file, key or library, and
    // 0x07000000 a library or resource that was found but does not fit.
    int expected;
    const char* text;  // expected in the error log, "" for none
  } cases[] = {
      {"no INI file", JobModel(), "", 0, true, 0x06000000, ""},
      {"no PM key", JobModel(), libs + log, 0, true, 0x06000000, "PMI path is not in the INI file\n"},
      {"PM names no index", JobModel(), "PM=./x.ini\n" + libs + log, 0, true, -1,
       "PMI path or PMI file analysis error\n"},
      {"type 4 without list", WithSpoolList({}), "PM=./pm.tdf\n" + libs + log, 4, true, 0x03000000,
       "spool_func_type(4) is not support\n"},
      {"type -2 without list", WithSpoolList({}), "PM=./pm.tdf\n" + libs + log, -2, true, 0x03000000,
       "spool_func_type(-2) is not support\n"},
      {"type 3 without list", WithSpoolList({}), "PM=./pm.tdf\n" + libs + log, 3, true, 0, ""},
      {"type 2 not listed", WithSpoolList({5, 7}), "PM=./pm.tdf\n" + libs + log, 2, true, 0x03000000,
       "spool_func_type(2) is not support\n"},
      {"null callback", JobModel(), "PM=./pm.tdf\n" + libs + log, 0, false, 0x04000000, "spool func is ZR_NULL"},
      {"halftone library missing", JobModel(),
       "PM=./pm.tdf\nHT=@/none.so\nMW=" + StubLib("stub_mwif") + log, 0, true, 0x06000000,
       "Halftone module path wrong ["},
      {"halftone key missing", JobModel(), "PM=./pm.tdf\nMW=" + StubLib("stub_mwif") + log, 0, true, 0x06000000,
       "HalftoneModule path = ZR_NULL\n"},
      {"halftone name missing", JobModel(),
       "PM=./pm.tdf\nHT=" + StubLib("stub_htif-no-HTIF_GetSlut") + "\nMW=" + StubLib("stub_mwif") + log, 0, true,
       0x07000000, "Halftone module wrong ["},
      {"microweave name missing", JobModel(),
       "PM=./pm.tdf\nHT=" + StubLib("stub_htif") + "\nMW=" + StubLib("stub_mwif-no-MWIF_Flush") + log, 0, true,
       0x07000000, "Microweave module wrong ["},
      {"microweave not needed for type 3", JobModel(),
       "PM=./pm.tdf\nHT=" + StubLib("stub_htif") + "\nMW=" + StubLib("stub_mwif-no-MWIF_Flush") + log, 3, true, 0,
       ""},
      // A listed type outside 0 to 3 and 5 to 7 gets the level-2 writer, which
      // binds the microweave library; 2 listed hands planes and binds none.
      {"type 4 listed", WithSpoolList({4}), "PM=./pm.tdf\n" + libs + log, 4, true, 0, ""},
      {"type 4 listed binds the microweave library", WithSpoolList({4}),
       "PM=./pm.tdf\nHT=" + StubLib("stub_htif") + "\nMW=" + StubLib("stub_mwif-no-MWIF_Flush") + log, 4, true,
       0x07000000, "Microweave module wrong ["},
      {"type 2 listed needs no microweave library", WithSpoolList({2}),
       "PM=./pm.tdf\nHT=" + StubLib("stub_htif") + "\nMW=" + StubLib("stub_mwif-no-MWIF_Flush") + log, 2, true, 0,
       ""},
      {"type 8 not listed", WithSpoolList({4, 6}), "PM=./pm.tdf\n" + libs + log, 8, true, 0x03000000,
       "spool_func_type(8) is not support\n"},
      {"ink library path wrong", JobModel(), "PM=./pm.tdf\n" + libs + "AR=./an.res\nAM=@/none.so" + log, 0, true,
       0x06000000, "Ink consumption calculation module path wrong ["},
      {"ink name missing", JobModel(), "PM=./pm.tdf\n" + libs + "AR=./an.res\nAM=" + StubLib("stub_an-no-AnAddDotCount") + log, 0,
       true, 0x07000000, "Ink consumption calculation module wrong ["},
      {"ink library without repeat functions", JobModel(),
       "PM=./pm.tdf\n" + libs + "AR=./an.res\nAM=" + StubLib("stub_an-no-repeat") + log, 0, true, 0, ""},
      {"halftone resource key missing", JobModel(), "PM=./pm.tdf\n" + libs + "HR=" + log, 0, true, 0x06000000,
       "Halftone resource path = ZR_NULL\n"},
      {"halftone resource of another kind", JobModel(), "PM=./pm.tdf\n" + libs + "HR=./pm.tdf" + log, 0, true,
       0x07000000, "Halftone resource file or path wrong ["},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per row keeps the error text of one row from satisfying the search of a later
    // one.
    HostFolder f;
    std::system(("mkdir -p '" + f.Path("log") + "'").c_str());
    f.WriteModel(ForFamily(c.model, IsQ7()));
    f.WriteFile("an.res", "ink resource");
    // This file is not written when the row's INI text is empty, so the path then names nothing.
    std::string ini = f.Path("x.ini");
    if (!c.ini.empty()) {
      // Every INI names a halftone resource; a case's own "HR=" comes first and wins.
      std::string text = c.ini + "\n" + f.HalftoneResource() + f.CommandResource();
      // Each search starts again from the beginning, so the folder's own path must not contain
      // "@", or the loop would not end.
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, f.Dir());
      ini = f.Ini(text);
    }
    const int r = Run(ini, c.spool_type, c.func);
    if (c.expected == -1) {
      EXPECT_NE(r, 0);
    } else {
      EXPECT_EQ(r, c.expected);
    }
    // An empty text is found at position 0 of any string, so rows with "" make no claim about the
    // log.
    EXPECT_NE(f.ErrorLog().find(c.text), std::string::npos) << f.ErrorLog();
    // The instance must go now, because the next Run overwrites the handle. Setting it to null
    // keeps TearDown from deleting it again.
    if (r == 0) {
      EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0);
      handle = nullptr;
    }
  }
  // The counts are taken after all rows, so they also cover creations that failed after a library
  // had been bound.
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
  EXPECT_EQ(Stub_Get("An.live", 0), 0);
}

// Both creation exports refuse a null INI path with the same code and leave the sentinel in the
// handle.
TEST_P(Create, NullIniPathAndNullHandlePointer) {
  handle = kUntouched;
  EXPECT_EQ(api.ZRHR_CreateInstance2(&handle, nullptr, 0, spool.Func(), &spool), 0x04000000);
  EXPECT_EQ(handle, kUntouched);
  EXPECT_EQ(api.ZRHR_CreateInstance(&handle, nullptr, &Spool::Receive, &spool), 0x04000000);
  EXPECT_EQ(handle, kUntouched);
}

// A FIFO as the INI file, or named in it for the print-mode index, the
// halftone resource or the command resource: each creation fails at once
// (nothing waits for a writer), and the host goes on to a good creation.
TEST_P(Create, FifosAreRefusedAtOnce) {
  Model(JobModel());
  // Opening a FIFO for reading normally blocks until some process opens it for writing, and no
  // process does so here.
  ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
  const std::string libs = "HT=" + StubLib("stub_htif") + "\nMW=" + StubLib("stub_mwif") + "\n";
  struct Case {
    const char* what;
    std::string ini;  // "": the FIFO itself is the INI
  } cases[] = {
      {"INI", ""},
      {"print-mode index", "PM=./fifo\n" + libs + folder.HalftoneResource() + folder.CommandResource()},
      {"halftone resource", "PM=./pm.tdf\n" + libs + "HR=./fifo\n" + folder.CommandResource()},
      {"command resource", "PM=./pm.tdf\n" + libs + folder.HalftoneResource() + "CR=./fifo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ini = c.ini.empty() ? folder.Path("fifo") : folder.Ini(c.ini);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(Run(ini, 0), 0);
    // "At once": no wait of its own (an open that blocks never returns); the
    // bound leaves room for a loaded sanitizer machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  }
  // Run leaves this instance in handle, and TearDown deletes it.
  ASSERT_EQ(Run(folder.StandardIni(), 0), 0);
}

// ZRHR_CreateInstance takes no spool type, so DefSpoolType decides. The INI has no MW key, and
// type 6 is created without one.
TEST_P(Create, DefaultSpoolTypeFromTheIniWithItsOwnKeys) {
  // PM6 is read before PM (which names nothing usable), CD replaces CR, and
  // the print-file writer gets no spool buffer.
  Model(WithSpoolList({0, 3, 6}));
  folder.WriteFile("cr.res", "x");
  testkit::WriteComResFile(testkit::ComResFile{"100", {}}, folder.Path("cd.res"));
  const std::string ini = folder.Ini("DefSpoolType=6\nMW_SpoolBufferSize=4096\nHT_ThreadNum=-3\nPM=./missing.tdf\n"
                                     "PM6=./pm.tdf\nCR=./cr.res\nCD=./cd.res\nHT=" + StubLib("stub_htif") + "\n" +
                                     folder.HalftoneResource());
  handle = kUntouched;
  ASSERT_EQ(api.ZRHR_CreateInstance(&handle, const_cast<char*>(ini.c_str()), &Spool::Receive, &spool), 0);
  int n = 0;
  EXPECT_EQ(PrvText(268, &n), folder.Path("cd.res"));
  EXPECT_EQ(PrvText(262, &n), folder.Path("pm.tdf"));
  EXPECT_EQ(PrvInt(308), 6);
  // The INI asks for 4096, yet the value read back is 0, since type 6 gets no spool buffer.
  EXPECT_EQ(PrvInt(300), 0);
  EXPECT_EQ(PrvInt(289), 1) << "a negative HT_ThreadNum is not stored";
}

// The list's order counts, not the size of the numbers: from {0, 7, 5} the 0 is passed over and 7
// is taken ahead of 5.
TEST_P(Create, WithoutDefaultTheFirstListedPrintFileTypeIsTaken) {
  Model(WithSpoolList({0, 7, 5}));
  const std::string ini = folder.Ini("PM=./pm.tdf\nHT=" + StubLib("stub_htif") + "\n" + folder.HalftoneResource() +
                                     folder.CommandResource());
  ASSERT_EQ(api.ZRHR_CreateInstance(&handle, const_cast<char*>(ini.c_str()), &Spool::Receive, &spool), 0);
  EXPECT_EQ(PrvInt(308), 7);
}

TEST_P(Create, VersionAndInterfaceLevel) {
  Model(JobModel());
  const std::string ini = folder.StandardIni();
  ASSERT_EQ(Run(ini, 0), 0);
  int n = 0;
  EXPECT_EQ(PrvText(302, &n), IsQ7() ? "2.0.1.16269" : "2.0.1.19359");
  // The count includes the terminating null: both version strings have 11 characters, which makes
  // 12.
  EXPECT_EQ(n, 12);
  EXPECT_EQ(PrvInt(301), 300);
}

// Every test above runs for both plug-ins; IsQ7 picks the model and the version text that differ.
INSTANTIATE_TEST_SUITE_P(Plugins, Create, ::testing::Values("ZRHR_RDQ9", "ZRHR_RDQ7"));

}  // namespace
}  // namespace zr::test
