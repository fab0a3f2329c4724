// Timing-record holder; one process-wide instance exists for the engine's hooks.
#pragma once
#include <string>
#include <vector>

class CTimeRecord {
 public:
  struct Record {
    std::string label;
    double start = 0;
    double end = 0;
  };
  CTimeRecord();
  ~CTimeRecord();

 private:
  std::vector<Record> records_;
  [[maybe_unused]] long long count_ = 0;
  char label_[1024];
};

extern CTimeRecord g_Timer;
