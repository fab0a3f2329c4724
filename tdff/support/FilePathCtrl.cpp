/*
 * Joins fixed file names to one stored directory, returning 1 when a path was built and 0 for a
 * refused kind or directory.
 */
#include "tdff/support/FilePathCtrl.h"

int CZRMCFilePathCtrl::Initialize(std::string directory) {
  directory_ = std::move(directory);
  return 1;
}

int CZRMCFilePathCtrl::Finalize() {
  directory_.clear();
  return 1;
}

int CZRMCFilePathCtrl::GetFilePath(int id, int kind, std::string& path) const {
  if (kind != 1) return 0;
  path = directory_ + "/" + "zrmc_rsp" + std::to_string(id) + ".tdf";
  return 1;
}

int CZRMCFilePathCtrl::GetFilePath(int kind, std::string& path) const {
  if (kind != 0) return 0;
  return GetPMIPath(path);
}

int CZRMCFilePathCtrl::GetPMIPath(std::string& path) const {
  path = directory_;
  // Refuses a directory without any slash, including an empty one, which back() below could not
  // handle.
  if (path.rfind('/') == std::string::npos) return 0;
  if (path.back() != '/') path += "/";
  path += "zrmc_pmi";
  path += ".tdf";
  return 1;
}
