// Builds the paths of per-id resource files and of the print-mode index file.
#pragma once
#include <string>

class CZRMCFilePathCtrl {
 public:
  int Initialize(std::string directory);
  int Finalize();
  // kind 1: <directory>/zrmc_rsp<id>.tdf
  int GetFilePath(int id, int kind, std::string& path) const;
  // kind 0: the print-mode index path
  int GetFilePath(int kind, std::string& path) const;
  int GetPMIPath(std::string& path) const;

 private:
  std::string directory_;
};
