// LUT resource reader on arbitrary bytes: a resource that reads must write
// back to an image that reads again to the same image.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/calib/YRIPQvsResource.h"
#include "halftone/rsccoder/RscCoder.h"

namespace {
std::vector<std::uint8_t> Image(CYRIPQvsResource& r) {
  std::uint32_t size = 0;
  if (!r._get_write_b_size(&size) || size > (1u << 26)) return {};
  std::vector<std::uint8_t> b(size);
  if (!r._write_b_mem(size, b.data())) std::abort();
  return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 24)) return 0;
  zr::rsc::ClutTable t;
  zr::rsc::LocateClutTable(data, size, t);

  CYRIPQvsResource r;
  if (r.read(static_cast<std::uint32_t>(size), data, 0) != 1) return 0;
  const std::vector<std::uint8_t> first = Image(r);
  if (first.empty()) return 0;
  CYRIPQvsResource again;
  if (again.read(static_cast<std::uint32_t>(first.size()), first.data(), 0) != 1) std::abort();
  if (Image(again) != first) std::abort();
  return 0;
}
