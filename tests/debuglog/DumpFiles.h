// Reading back what a debug log dumped into its folder, for the tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace zr::dumptest {

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of the ".dat" files in the folder.
inline std::set<std::string> DatFiles(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".dat") names.insert(e.path().filename().string());
  return names;
}

}  // namespace zr::dumptest
