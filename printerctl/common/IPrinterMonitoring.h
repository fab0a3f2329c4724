// Loader check of the device-framework SDK library for the monitoring
// command. The library lies under a folder that the command channel names,
// so it is never loaded: its dynamic symbol table is read from the file and
// must define the four monitoring functions. Nothing of it is ever called.
#pragma once
#include <string>

class IPrinterMonitoring {
 public:
  // Path of the SDK library relative to the named folder, appended as it
  // stands (the folder must end with "/").
  static const char* const kSdkRelativePath;

  IPrinterMonitoring() = default;
  virtual ~IPrinterMonitoring();
  IPrinterMonitoring(const IPrinterMonitoring&) = delete;
  IPrinterMonitoring& operator=(const IPrinterMonitoring&) = delete;

  void Initialize();
  // 0 when the library file exists and defines all four names; 29 otherwise.
  int LoadModule(const std::string& folder);
  int StartMonitoring(const std::string& printerId);
  int StopMonitoring(const std::string& printerId);
  void Finish();
  void ReleaseModule() { Finish(); }

  bool Loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};
