/*
 * Checks how the module loader finds, binds and releases shared libraries, using real files and
 * the dynamic linker. The fixture builds a bundle in a temporary folder and loads a probe plug-in
 * from it, so path lookups run from inside a library placed there; the other tests call the loader
 * linked into this program. Stub libraries with known return values show which file was opened and
 * which addresses were bound. Load state is shared by the whole process, so a test that leaves a
 * stub open can upset the reference check on the same stub.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dyld/LoadedImages.h"
#include "render/loader/OSModuleBase.h"
#include "tests/loader/stubs/StubTable.h"

namespace fs = std::filesystem;

namespace {

std::string SelfPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink writes no terminating NUL, so the string is built from the returned length; a failure
  // (-1) gives an empty string.
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD yields a handle only if the library is already resident, but that handle still
  // counts as a reference, so it is closed again before returning.
  void* h = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h == nullptr) return false;
  ::dlclose(h);
  return true;
}

// A plug-in bundle made at test time: <root>/MacOS/X.bundle/Contents/MacOS/plugin.so
// (the probe) and the stub library in .../X.bundle/Contents/Libraries/. The
// outer "MacOS" folder shows that only the last "MacOS" of the path counts.
class BundleLayout : public ::testing::Test {
 protected:
  using OwnPathFn = int (*)(char*, int);
  using OpenFn = int (*)(const char*, char*, int, int*);

  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/zrloaderXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    contents_ = root_ / "MacOS" / "X.bundle" / "Contents";
    fs::create_directories(contents_ / "MacOS");
    fs::create_directories(contents_ / "Libraries");
    plugin_ = contents_ / "MacOS" / "plugin.so";
    fs::copy_file(ZR_LOADER_PROBE, plugin_);
    fs::copy_file(ZR_STUB_FULL, contents_ / "Libraries" / "libzrstub.so");
    probe_ = ::dlopen(plugin_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe_, nullptr) << ::dlerror();
    own_path_ = reinterpret_cast<OwnPathFn>(::dlsym(probe_, "zr_probe_own_path"));
    library_path_ = reinterpret_cast<OwnPathFn>(::dlsym(probe_, "zr_probe_library_path"));
    open_ = reinterpret_cast<OpenFn>(::dlsym(probe_, "zr_probe_open"));
    ASSERT_TRUE(own_path_ && library_path_ && open_);
  }

  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the probe may never have been
    // loaded.
    if (probe_ != nullptr) ::dlclose(probe_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Text(OwnPathFn fn) {
    char buffer[PATH_MAX] = {};
    // The probe returns 0 when the text and its NUL do not fit; the marker keeps that apart from
    // an empty path.
    return fn(buffer, sizeof buffer) ? std::string(buffer) : std::string("<none>");
  }

  fs::path root_, contents_, plugin_;
  void* probe_ = nullptr;
  OwnPathFn own_path_ = nullptr, library_path_ = nullptr;
  OpenFn open_ = nullptr;
};

TEST_F(BundleLayout, PluginFindsItsOwnFileAndLibrariesFolder) {
  EXPECT_EQ(Text(own_path_), plugin_.string());
  EXPECT_EQ(Text(library_path_), (contents_ / "Libraries").string());
}

TEST_F(BundleLayout, MissingLibraryIsRetriedInTheBundle) {
  const std::string in_bundle = (contents_ / "Libraries" / "libzrstub.so").string();
  const struct {
    const char* configured;
    int result;
    std::string loaded_from;
  } cases[] = {
      {"/nonexistent/folder/libzrstub.so", COSModuleBase::kBindOk, in_bundle},
      {"libzrstub.so", COSModuleBase::kBindOk, in_bundle},   // bare name: folder, "/", name
      {ZR_STUB_FULL, COSModuleBase::kBindOk, ZR_STUB_FULL},  // found where configured
      {"/nonexistent/folder/libabsent.so", COSModuleBase::kBindNoLibrary, ""},
      {"", COSModuleBase::kBindNoLibrary, ""},
      {nullptr, COSModuleBase::kBindNoLibrary, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured ? c.configured : "(null)");
    char loaded_from[PATH_MAX] = {};
    int sum = 0;
    // The probe writes the path and sum only after a successful bind, so on failure both keep the
    // empty values set above.
    EXPECT_EQ(open_(c.configured, loaded_from, sizeof loaded_from, &sum), c.result);
    EXPECT_EQ(std::string(loaded_from), c.loaded_from);
    // The three required stubs return 1, 2 and 3, hence 6.
    EXPECT_EQ(sum, c.result == COSModuleBase::kBindOk ? 6 : 0);
  }
}

TEST(ModuleBinding, ReportsMissingRequiredNames) {
  CStubModule full(ZR_STUB_FULL);
  EXPECT_EQ(full.Open(), COSModuleBase::kBindOk);
  EXPECT_EQ(full.missing, nullptr);
  // One decimal digit per slot, so swapped addresses would show: alpha and beta exchanged would
  // give 213, while a plain sum would still be 6.
  EXPECT_EQ(full.Call(0) * 100 + full.Call(1) * 10 + full.Call(2), 123);
  EXPECT_EQ(full.api[3], nullptr);  // the optional name is absent and does not fail

  CStubModule partial(ZR_STUB_PARTIAL);
  EXPECT_EQ(partial.Open(), COSModuleBase::kBindMissingName);
  ASSERT_NE(partial.missing, nullptr);
  EXPECT_STREQ(partial.missing, "zr_stub_beta");
  // Every name is still bound in table order.
  EXPECT_EQ(partial.Call(0), 1);
  // A name that was not found leaves its slot null, so Call(1) must not be used here.
  EXPECT_EQ(partial.api[1], nullptr);
  EXPECT_EQ(partial.Call(2), 3);
}

TEST(ModuleBinding, NullNameAndUnloadedLibraryGiveNoAddress) {
  CStubModule module(ZR_STUB_FULL);
  EXPECT_EQ(module.GetAPIPointer("zr_stub_alpha"), nullptr);  // not loaded yet
  ASSERT_NE(module.Load(), nullptr);
  EXPECT_EQ(module.Load(), module.Load());
  EXPECT_EQ(module.GetAPIPointer(nullptr), nullptr);
  EXPECT_NE(module.GetAPIPointer("zr_stub_alpha"), nullptr);
}

TEST(ModuleFileName, NamesTheFileBehindAHandle) {
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  // The loader is built into this program, so "own file" is the program.
  EXPECT_EQ(GetModuleFileName(nullptr), self);
  // The name is expected straight after the program's path with no separator: /tmp/t would give
  // /tmp/tLibraries. In the bundle it replaces the last "MacOS" and what follows.
  EXPECT_EQ(GetLibraryPath(), self + "Libraries");

  void* program = ::dlopen(nullptr, RTLD_LAZY);
  EXPECT_EQ(GetModuleFileName(program), self);
  ::dlclose(program);

  void* stub = ::dlopen(ZR_STUB_PARTIAL, RTLD_LAZY);
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(GetModuleFileName(stub), ZR_STUB_PARTIAL);
  EXPECT_EQ(Dyld_PathOfAddress(::dlsym(stub, "zr_stub_gamma")), ZR_STUB_PARTIAL);
  ::dlclose(stub);
  EXPECT_EQ(Dyld_PathOfAddress(nullptr), "");
}

TEST(ModuleFileName, LooksUpWithoutKeepingLibrariesLoaded) {
  // Precondition for the final check: a reference left by an earlier test would keep the stub
  // resident whatever this one does.
  ASSERT_FALSE(IsLoaded(ZR_STUB_FULL));
  {
    CStubModule module(ZR_STUB_FULL);
    ASSERT_EQ(module.Open(), COSModuleBase::kBindOk);
    // Repeated on purpose: a lookup that kept a reference would leave the library loaded after the
    // module's scope ends.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetModuleFileName(module.Load()), ZR_STUB_FULL);
    EXPECT_TRUE(IsLoaded(ZR_STUB_FULL));
  }
  // The binding's one close must be the last reference.
  EXPECT_FALSE(IsLoaded(ZR_STUB_FULL));
}

TEST(LoadedImages, ListsEveryImageWithItsCode) {
  struct Seen {
    int images = 0;
    int with_code = 0;
    bool program = false;
  } seen;
  Dyld_ForEachImage(
      [](const DYLD_IMAGE_INFO& image, void* context) {
        // The callback captures nothing, so its counters travel through the context pointer.
        auto* s = static_cast<Seen*>(context);
        ++s->images;
        if (image.code_start != nullptr) ++s->with_code;
        // The dynamic linker reports the main program with an empty name.
        if (image.name[0] == '\0') s->program = true;
        return 0;
      },
      &seen);
  EXPECT_GE(seen.images, 2);
  EXPECT_EQ(seen.with_code, seen.images);
  EXPECT_TRUE(seen.program);
  // A non-zero answer stops the walk and is passed back.
  int visits = 0;
  // Gives 7 on the first visit and 0 on later ones, so a walk that went on would raise the count
  // above 1.
  EXPECT_EQ(
      Dyld_ForEachImage([](const DYLD_IMAGE_INFO&, void* c) { return ++*static_cast<int*>(c) == 1 ? 7 : 0; }, &visits),
      7);
  EXPECT_EQ(visits, 1);
}

}  // namespace
