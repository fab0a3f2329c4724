// A caller of the microweave library: a parameter store behind the value
// reader, a model file with the simple-transform resource, page records, an
// output sink and a log object in a folder of its own. It builds against
// either generation of the library (and of the container's log object).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "microweave/api/MWIF_API.h"
#include "tdff/support/Log.h"
#include "testkit/microweave/ModelBuilder.h"
#include "testkit/microweave/ModelFileImage.h"

// Gives the controller tests a caller to drive the exports with. SetUp fills a value store, writes
// a model file into a fresh temporary folder and points init_ at both, at the page records and at
// the byte sink. Because init_ holds pointers to fixture members, a test edits store_, image_ or
// init_ and then calls MWIF_Initialize. Values the library derives come back in store_, command
// bytes collect in sent_, and TearDown removes the folder.
struct ParamStore {
  std::map<int, std::vector<std::int32_t>> ints;
  std::map<int, std::string> strs;
  // Hands out the store's own memory, so what the library writes through the pointer lands in
  // ints. An absent id gives a null value and 0 and leaves *size untouched.
  static std::int32_t Get(void* ctx, PARAM_ID id, void** value, std::int32_t* size, std::int32_t*) {
    auto* s = static_cast<ParamStore*>(ctx);
    *value = nullptr;
    if (auto it = s->ints.find(id); it != s->ints.end()) {
      *value = it->second.data();
      *size = static_cast<std::int32_t>(it->second.size());
      return *size;
    }
    if (auto it = s->strs.find(id); it != s->strs.end()) {
      *value = it->second.data();
      *size = static_cast<std::int32_t>(it->second.size() + 1);
      return *size;
    }
    return 0;
  }
};

class MwCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mwctlXXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array.
    dir_ = mkdtemp(tmpl);
    modelPath_ = dir_ + "/model.mwr";
    WriteModel(zr::testkit::mw::BuildCompressed(zr::testkit::mw::SmallModel(1, 6)));
    auto& p = store_.ints;
    p[770] = {720};
    p[771] = {720};
    p[512] = {720};
    p[513] = {720};
    p[515] = {0};
    p[528] = {0};
    p[1568] = {1};
    p[791] = {1};
    p[2305] = {5};
    p[774] = {0};
    for (int id : {2318, 2319, 2320, 2324, 2325, 2327, 2329, 2330, 2331, 2332, 2333, 2334, 2335, 2336, 2339})
      p[id] = {0, 0};
    // Must follow the loop, which has just set 2318 to {0, 0}.
    p[2318] = {2880, 0};
    store_.strs[266] = modelPath_;
    init_.m_getValueParam = &store_;
    init_.m_getValueFunc = &ParamStore::Get;
    init_.inkNum = 1;
    init_.hr_inkCode = hr_;
    init_.ht_inkCode = ht_;
    init_.rasterOut = &Sink;
    init_.rasterOutParam = &sent_;
    init_.ht_image_info_num = 1;
    init_.p_base_info = &base_;
    init_.p_image_info = &image_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void WriteModel(const std::vector<std::uint8_t>& model256) {
    zr::testkit::mw::WriteModelFile(
        modelPath_, {{768, zr::testkit::mw::BuildSimpleTransform(8, 1, {{1, 0x11}, {2, 0x12}})}, {256, model256}});
  }
  // Switches the trace on (level 0x4 unless told) for the instances to come.
  void UseLog(int level = 0x4) {
    const std::string logs = dir_ + "/logs";
    std::filesystem::create_directory(logs);
    ASSERT_EQ(log_.SetDataPath(logs.c_str()), 1);
    log_.SetLogLevel(level);
    init_.log = &log_;
  }
  std::string Read(const std::string& path) const {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string TracePath(int n) const { return std::string(log_.GetPrefix()) + "API_MW" + std::to_string(n) + ".log"; }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Steps on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static std::int8_t Sink(void* ctx, std::uint8_t* data, std::int32_t size, std::int8_t) {
    auto* b = static_cast<std::vector<std::uint8_t>*>(ctx);
    b->insert(b->end(), data, data + size);
    return 1;
  }

  std::string dir_, modelPath_;
  ParamStore store_;
  std::int32_t hr_[4] = {200, 201, 202, 203};
  std::int8_t ht_[4] = {1, 2, 3, 4};
  ZRHR_BASE_INFO base_{0, 64, 20, 1, nullptr, 0, nullptr};
  ZRHR_IMAGE_INFO image_{720, 720, 64, 20, 0, 0, nullptr, 0};
  MW_INIT_PARAM_ST init_{};
  std::vector<std::uint8_t> sent_;
  CLog log_;
};
