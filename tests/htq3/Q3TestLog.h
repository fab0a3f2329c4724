// A log object in the older generation's layout (log folder first), made in
// a source of its own so that the suites that hand it to that generation's
// library keep the current container headers.
#pragma once
#include <string>

class Q3TestLog {
 public:
  Q3TestLog();
  ~Q3TestLog();
  Q3TestLog(const Q3TestLog&) = delete;
  Q3TestLog& operator=(const Q3TestLog&) = delete;
  // Logging into `folder`; 1 when it took.
  int SetDataPath(const std::string& folder);
  void SetLevel(unsigned bits);
  std::string Prefix() const;
  std::string ErrLogPath() const;
  // What an initialisation record carries.
  void* Object() const { return log_; }

 private:
  void* log_;
};
