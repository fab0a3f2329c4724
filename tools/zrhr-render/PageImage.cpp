#include "tools/zrhr-render/PageImage.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {
constexpr int kMaxSide = 1 << 16;
// The whole page is held in memory as 8- or 16-bit RGB.
constexpr uint64_t kMaxPageBytes = uint64_t{1} << 30;

// Empty when the host takes a page of that size, else the line that says
// the limit.
std::string SizeRefusal(uint64_t w, uint64_t h, int bytes_per_sample) {
  const uint64_t bytes = w * h * 3 * static_cast<uint64_t>(bytes_per_sample);
  if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && bytes <= kMaxPageBytes) return {};
  return "the page is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; this tool takes 1 to " +
         std::to_string(kMaxSide) + " pixels a side and at most " + std::to_string(kMaxPageBytes >> 20) +
         " MB of RGB samples";
}

bool ReadToken(const uint8_t* b, size_t n, size_t& pos, long& value) {
  // Skip blanks and comments between header fields.
  while (pos < n) {
    if (b[pos] == '#') {
      while (pos < n && b[pos] != '\n') ++pos;
    } else if (b[pos] == ' ' || b[pos] == '\t' || b[pos] == '\r' || b[pos] == '\n') {
      ++pos;
    } else {
      break;
    }
  }
  if (pos >= n || b[pos] < '0' || b[pos] > '9') return false;
  value = 0;
  while (pos < n && b[pos] >= '0' && b[pos] <= '9') {
    value = value * 10 + (b[pos] - '0');
    if (value > 1000000) return false;
    ++pos;
  }
  return true;
}

// libpng's complaint, kept for the one line the host prints (libpng would
// print it on stderr itself).
struct PngComplaint {
  char text[160] = {};
};
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* c = static_cast<PngComplaint*>(png_get_error_ptr(png));
  std::snprintf(c->text, sizeof c->text, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

std::string LoadPng(FILE* f, PageImage& out) {
  PngComplaint complaint;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &complaint, PngError, PngWarning);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory";
  }
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::string("damaged PNG file") + (complaint.text[0] != '\0' ? std::string(" (") + complaint.text + ")" : "");
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info);
  png_uint_32 h = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info);
  int type = png_get_color_type(png, info);
  if (std::string refused = SizeRefusal(w, h, depth == 16 ? 2 : 1); !refused.empty()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return refused;
  }
  // Everything becomes RGB of 8 or 16 bits; alpha is dropped.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (depth < 8) png_set_expand(png);
  if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = 3;
  out.bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  if (png_get_rowbytes(png, info) != out.RowBytes()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "unsupported PNG layout";
  }
  out.data.assign(out.RowBytes() * out.height, 0);
  rows.resize(out.height);
  for (int y = 0; y < out.height; ++y) rows[y] = out.data.data() + out.RowBytes() * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}
}  // namespace

std::string ParsePnm(const uint8_t* b, size_t n, PageImage& out) {
  if (n < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return "not a binary PNM file";
  size_t pos = 2;
  long w = 0, h = 0, maxval = 0;
  if (!ReadToken(b, n, pos, w) || !ReadToken(b, n, pos, h) || !ReadToken(b, n, pos, maxval))
    return "damaged PNM header";
  if (pos >= n) return "damaged PNM header";
  ++pos;  // the single blank after the maximum value
  if (maxval < 1 || maxval > 65535) return "bad PNM maximum value";
  if (std::string refused = SizeRefusal(static_cast<uint64_t>(w), static_cast<uint64_t>(h), maxval > 255 ? 2 : 1);
      !refused.empty())
    return refused;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = b[1] == '6' ? 3 : 1;
  out.bits = maxval > 255 ? 16 : 8;
  size_t need = out.RowBytes() * static_cast<size_t>(out.height);
  if (n - pos < need) return "PNM file is truncated";
  out.data.assign(b + pos, b + pos + need);
  return {};
}

std::string LoadPageImage(const std::string& path, PageImage& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "cannot open " + path;
  unsigned char sig[8] = {};
  size_t got = std::fread(sig, 1, sizeof sig, f);
  if (got == 8 && png_sig_cmp(sig, 0, 8) == 0) {
    std::rewind(f);
    std::string err = LoadPng(f, out);
    std::fclose(f);
    return err;
  }
  std::fclose(f);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParsePnm(bytes.data(), bytes.size(), out);
}

std::string SavePng(const std::string& path, int width, int height, int channels, const uint8_t* rows) {
  if (width < 1 || height < 1 || (channels != 1 && channels != 3) || rows == nullptr) return "nothing to write";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "cannot create " + path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return "out of memory";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return "cannot write " + path;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + stride * static_cast<size_t>(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 ? std::string() : "cannot write " + path;
}
