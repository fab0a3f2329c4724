// A workspace that records every open request instead of starting anything.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/workspace/Workspace.h"

namespace zr::testkit {

// Requests are kept in call order, repeats included, and both methods take the lock, so code under
// test may open files from several threads.
class RecordingWorkspace : public zr::workspace::IWorkspace {
 public:
  bool OpenWithApplication(const std::string& file, const std::string& app) override {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.emplace_back(file, app);
    return true;
  }
  // Returns a copy, which the caller can read without the lock while more requests arrive.
  std::vector<std::pair<std::string, std::string>> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> requests_;
};

}  // namespace zr::testkit
