// LUT resources and calibration profiles from outside: the first byte picks
// the path, the rest is split into a LUT resource and a calibration profile
// at the position the next two bytes give.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/ycalib/YCALIBJobCtrl.h"

namespace {

// Runs one LUT resource through its read side, then the write side. A resource that Read refuses
// ends the run, since every later call works on what it loaded.
void View(const std::uint8_t* data, std::size_t size, int mode) {
  CYRIPLUTResource lut;
  if (!lut.Read(static_cast<std::int32_t>(size), data)) return;
  const int inputs = lut.GetColorLUT_InputChan();
  // The last grid point of each input is the highest index its count allows, so a table shorter
  // than the count claims shows here.
  for (int k = 0; k < inputs; ++k) lut.GetColorLUT_GridPoint(k, lut.GetColorLUT_GridCount(k) - 1);
  lut.GetColorLUT_InkColorPosition();
  const std::int32_t* all = lut.GetColorLUT_clut();
  if (all != nullptr) {
    // Touches only the final value; volatile keeps the compiler from dropping a read whose result
    // is unused.
    volatile std::int32_t sink = all[lut.ColorLUTValueCount() - 1];
    (void)sink;
    // Setting from a separate copy keeps source and destination from being the same memory.
    std::vector<std::int32_t> copy(all, all + lut.ColorLUTValueCount());
    lut.SetColorLUT_clut(copy.data());
  }
  // The two bits are independent: with both set, the resource is widened first and the widened
  // result is then narrowed.
  if (mode & 1) lut.ChangeResource8to16();
  if (mode & 2) lut.ChangeResource16to8();
  std::uint32_t n = 0;
  // The size comes from fuzzed counts, so anything from 16 MiB up is not allocated.
  if (lut.GetResourceSize(&n) && n < (1u << 24)) {
    std::vector<std::uint8_t> out(n);
    lut.Write(out.data(), n, 0);
  }
}

void Calibrate(const std::uint8_t* data, std::size_t size, int mode) {
  if (size < 2) return;
  // Low byte first: 0x34 0x12 gives 0x1234, or 4660. With only 100 bytes left after these two, the
  // split is cut to 100, the LUT takes everything and no calibration is set.
  std::size_t split = static_cast<std::size_t>(data[0] | data[1] << 8);
  data += 2, size -= 2;
  if (split > size) split = size;
  std::vector<std::uint8_t> lut(data, data + split);
  void* h = nullptr;
  if (YCALIB_CreateInstance(&h, static_cast<unsigned>(lut.size()), lut.data(), nullptr) != 0) return;
  if (size > split) YCALIB_SetValue(h, YCALIB_VALUE_CALIB, 0, static_cast<unsigned>(size - split), data + split);
  const std::uint8_t form = static_cast<std::uint8_t>(mode & 1);
  YCALIB_SetValue(h, YCALIB_VALUE_OUTPUT_FORM, 0, 1, &form);
  YCALIB_Create(h, 1);
  YCALIB_DeleteInstance(&h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0];
  if (mode & 0x80)
    Calibrate(data + 1, size - 1, mode);
  else
    View(data + 1, size - 1, mode);
  return 0;
}
