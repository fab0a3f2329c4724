// A plain run-length coder for raster lines, kept apart from the engine's
// fast coder so tests can compare the two byte for byte. It walks the line
// byte by byte exactly as the coding rules read.
#pragma once
#include <cstdint>
#include <vector>

namespace zr::testkit::mw {

// `t` is the threshold (1..128); `plus` starts a literal with the next t
// bytes, otherwise with the run at its start.
std::vector<std::uint8_t> PackBitsReference(const std::vector<std::uint8_t>& line, int t, bool plus);

}  // namespace zr::testkit::mw
