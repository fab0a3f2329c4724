/*
 * Codes one raster line as a series of runs and literals, each led by a control byte. The outer
 * loop measures the run at the current position and either emits it or gathers a literal until a
 * run reaching the threshold starts. What is left when fewer bytes than the threshold remain goes
 * out as one last literal; an empty line gives empty output.
 */
#include "testkit/microweave/PackBitsReference.h"

namespace zr::testkit::mw {

std::vector<std::uint8_t> PackBitsReference(const std::vector<std::uint8_t>& line, int t, bool plus) {
  const std::size_t n = line.size();
  const std::size_t th = static_cast<std::size_t>(t < 1 ? 1 : t);
  std::vector<std::uint8_t> out;
  // Equal bytes from i, at most 128 and at most what is left.
  auto run = [&](std::size_t i) {
    std::size_t r = 1;
    while (i + r < n && r < 128 && line[i + r] == line[i]) ++r;
    return r;
  };
  auto literal = [&](std::size_t from, std::size_t len) {
    out.push_back(static_cast<std::uint8_t>(len - 1));
    for (std::size_t k = 0; k < len; ++k) out.push_back(line[from + k]);
  };
  std::size_t i = 0;
  while (n - i >= th) {
    const std::size_t r = run(i);
    if (r >= th) {
      // The negative count wraps into a byte: r = 3 gives 0xFE, r = 128 gives 0x81.
      out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(r)));
      out.push_back(line[i]);
      i += r;
      continue;
    }
    const std::size_t start = i;
    std::size_t len = plus ? th : r;
    if (len > 127) len = 127;
    i += len;
    while (i < n) {
      const std::size_t next = run(i);
      if (next >= th) break;
      if (len + next > 127) {  // closed at 127; the rest of the run starts the next code
        // With len = 126 and a next run of 2, i moves on by one byte and len becomes 127.
        i += 127 - len;
        len = 127;
        break;
      }
      len += next;
      i += next;
    }
    literal(start, len);
  }
  if (i < n) literal(i, n - i);
  return out;
}

}  // namespace zr::testkit::mw
