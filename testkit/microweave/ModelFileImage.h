// A model file written without the container's headers, for suites built
// against either container generation (the file format is the same).
//
//   zr::testkit::mw::WriteModelFile("/tmp/m.mwr", {{768, st}, {256, model}});
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zr::testkit::mw {

// Every resource as a raw entry of the model file; throws std::runtime_error
// when the file cannot be written.
void WriteModelFile(const std::string& path, const std::vector<std::pair<int, std::vector<std::uint8_t>>>& resources);

}  // namespace zr::testkit::mw
