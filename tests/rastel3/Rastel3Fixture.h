// Bands of 8-bit samples, a host that keeps every command call, and the page
// rows the testkit reader puts back, for the level-3 page encoder and writer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "render/writer/Rastel3Page.h"
#include "testkit/rastel3/Rastel3Reader.h"

namespace zr::r3test {

// Every call of the command callback; refuses from call `refuse_from` on.
struct Host {
  std::vector<std::vector<uint8_t>> calls;
  int attempts = 0;
  int refuse_from = -1;
  std::thread::id owner = std::this_thread::get_id();
  bool elsewhere = false;  // a call came from another thread
  static int Take(void* ctx, signed char* data, int size) {
    auto* h = static_cast<Host*>(ctx);
    ++h->attempts;
    if (std::this_thread::get_id() != h->owner) h->elsewhere = true;
    if (h->refuse_from >= 0 && h->attempts > h->refuse_from) return 0;
    h->calls.emplace_back(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size);
    return 1;
  }
  static int TakePhase(void* ctx, signed char* data, int size, int) { return Take(ctx, data, size); }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> all;
    for (const auto& c : calls) all.insert(all.end(), c.begin(), c.end());
    return all;
  }
  void Clear() {
    calls.clear();
    attempts = 0;
    elsewhere = false;
  }
};

// An image of `rows` rows, `bpp` samples a pixel, lines `stride` bytes
// apart (the bytes past a row's pixels hold 0xEE, which no reader may see).
struct Image {
  int width = 0, rows = 0, bpp = 0, stride = 0;
  std::vector<uint8_t> data;
  Image(int w, int r, int b, unsigned seed, int extra = 3) : width(w), rows(r), bpp(b), stride(w * b + extra) {
    data.assign(static_cast<size_t>(stride) * r, 0xEE);
    std::mt19937 rng(seed);
    for (int y = 0; y < r; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < b; ++c) {
          // Runs, gradients and noise, so every token kind of the coder turns up.
          const int kind = (x / 7 + y / 5 + c) % 3;
          const uint8_t v = kind == 0 ? static_cast<uint8_t>(c * 40) : kind == 1 ? static_cast<uint8_t>(x * 3 + y)
                                                                               : static_cast<uint8_t>(rng());
          At(y, x)[c] = v;
        }
  }
  uint8_t* At(int y, int x) { return data.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp; }
  const uint8_t* At(int y, int x) const {
    return data.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp;
  }
  // Rows first .. first + n - 1 as a band placed at page row `row`.
  htm2::Band BandOf(int first, int n, int row, int format) {
    htm2::Band b;
    const int32_t size = n == 0 ? 0 : (n - 1) * stride + width * bpp;
    b.image.Set(data.data() + static_cast<size_t>(first) * stride, size, width, n, stride, format);
    b.resolution = 720;
    b.left = 0;
    b.top = row;
    b.width = width;
    b.height = n;
    b.dataSize = size;
    b.rowPosition = row;
    return b;
  }
};

// Compares the page rows read back with image rows placed at `row`; the
// padding samples of ink groups must be 0.
inline ::testing::AssertionResult RowsEqual(const zr::testkit::Rastel3Page& page, const Image& image, int first,
                                            int n, int row) {
  for (int y = 0; y < n; ++y) {
    auto it = page.rows.find(row + y);
    if (it == page.rows.end()) return ::testing::AssertionFailure() << "page row " << row + y << " missing";
    const std::vector<uint8_t>& got = it->second;
    const size_t ch = got.size() / static_cast<size_t>(image.width);
    if (ch < static_cast<size_t>(image.bpp)) return ::testing::AssertionFailure() << "too few channels " << ch;
    for (int x = 0; x < image.width; ++x)
      for (size_t c = 0; c < ch; ++c) {
        const uint8_t want = c < static_cast<size_t>(image.bpp) ? image.At(first + y, x)[c] : 0;
        if (got[static_cast<size_t>(x) * ch + c] != want)
          return ::testing::AssertionFailure() << "page row " << row + y << " pixel " << x << " sample " << c;
      }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zr::r3test
