// RAW dumps of a page's halftoned planes: headerless files, one per head,
// line after line with the inks one after another, and a text description
// ("...ini") that tells a viewer how to read them.
#include "render/jobctl/BufferWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "render/api/ZRHR_Types.h"

namespace {
constexpr int kHeadMax = 20;
constexpr int kInkMax = 20;
}  // namespace

struct CBufferWriter::State {
  bool enabled = false;
  int page = 0;
  bool colour = false;  // the page's data: colour lines, or halftoned planes
  std::string raw[kHeadMax];
  std::string description;
  int h_size = 0, v_size = 0, ink_num = 0, head_num = 0, bits = 0;
  int byte_width = 0, next_color = 0, next_line = 0;
  int lines_written = 0;
  std::vector<char> zero_line;
};

CBufferWriter::CBufferWriter() : m_state(new (std::nothrow) State) {}

CBufferWriter::~CBufferWriter() { delete m_state; }

void CBufferWriter::Initialize(int on) {
  if (m_state == nullptr) return;
  *m_state = State();
  m_state->enabled = on != 0;
}

namespace {

// The description's page block: the header, the twelve layout values and the
// ink codes.
std::string PageDescription(int page, const int (&values)[12], int ink_num, const int* ink_codes) {
  static const char* const keys[] = {"data_type", "h_resolution", "v_resolution", "h_size", "v_size", "head_num",
                                     "bit_p_pixel", "byte_p_next_color", "bytes_for_next_pixel", "byte_p_next_line",
                                     "byte_width_p_color", "ink_num"};
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "[Information_Page_%d]\n\n", page);
  text += line;
  for (int i = 0; i < 12; ++i) {
    std::snprintf(line, sizeof line, "%s=%d\n", keys[i], values[i]);
    text += line;
  }
  for (int i = 0; i < ink_num; ++i) {
    std::snprintf(line, sizeof line, "ink_code[%d]=%d\n", i, ink_codes[i]);
    text += line;
  }
  return text + "\n\n";
}

bool CreateEmpty(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  return f != nullptr && std::fclose(f) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* d = std::fopen(path.c_str(), "w");
  if (d == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), d) == text.size();
  return std::fclose(d) == 0 && ok;
}

}  // namespace

// What every page start does first: the arguments it needs, the next page
// number and no file or line of the last page kept; `enabled` says whether
// dumps are written at all.
int CBufferWriter::BeginPage(const char* folder, const char* name, const int* ink_codes, bool* enabled) {
  *enabled = false;
  if (folder == nullptr || name == nullptr || ink_codes == nullptr) return ZRHR_ERR_PARAM;
  if (m_state == nullptr) return ZRHR_ERR_MEMORY;
  State& s = *m_state;
  if (!s.enabled) return ZRHR_OK;
  ++s.page;
  s.lines_written = 0;
  for (auto& f : s.raw) f.clear();
  *enabled = true;
  return ZRHR_OK;
}

// Halftone pages: ceil(bits x width / 8) bytes an ink. `stacked` pages keep
// each ink's part on a line of its own (the next line follows one part).
int CBufferWriter::StartHalftone(char* folder, char* name, int res_x, int res_y, int width, int height, int ink_num,
                                 int* ink_codes, int heads, int bits, bool stacked) {
  bool enabled = false;
  if (const int r = BeginPage(folder, name, ink_codes, &enabled); r != ZRHR_OK || !enabled) return r;
  State& s = *m_state;
  if (width < 0 || height < 0 || ink_num < 0 || ink_num > kInkMax || heads < 0 || bits < 1 || bits > 8)
    return ZRHR_ERR_PARAM;
  s.colour = false;
  s.h_size = width;
  s.v_size = height;
  s.ink_num = ink_num;
  s.head_num = heads;
  s.bits = bits;
  s.byte_width = static_cast<int>((int64_t{bits} * width + 7) / 8);
  s.next_color = s.byte_width;
  s.next_line = stacked ? s.byte_width : ink_num * s.byte_width;
  try {
    s.zero_line.assign(static_cast<size_t>(s.byte_width), 0);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  char path[2048];
  std::snprintf(path, sizeof path, "%s%s%dx%d_%dbit_%dc.ini", folder, name, width, height, bits, ink_num);
  s.description = path;
  const int values[12] = {0,    res_x, res_y, width, height, heads, bits, s.next_color, 0, s.next_line, s.byte_width,
                          ink_num};
  std::string text = PageDescription(s.page, values, ink_num, ink_codes);
  // Twenty heads can be named; a page with more gets no dumps.
  if (heads > kHeadMax) return ZRHR_ERR_OUTPUT;
  char line[256];
  for (int h = 0; h < heads; ++h) {
    std::snprintf(path, sizeof path, "%s%s%dx%d_%dbit_%dc_%dh_%dp.RAW", folder, name, width, height, bits, ink_num, h,
                  s.page);
    if (!CreateEmpty(path)) return ZRHR_ERR_OUTPUT;
    s.raw[h] = path;
    std::snprintf(line, sizeof line, "head%d_page%d_filename=", h, s.page);
    text += line + s.raw[h] + "\n";
  }
  text += "\n";
  return WriteText(s.description, text) ? ZRHR_OK : ZRHR_ERR_OUTPUT;
}

int CBufferWriter::StartPageHalftoneData(char* folder, char* name, int res_x, int res_y, int width, int height,
                                         int ink_num, int* ink_codes, int heads, int bits) {
  return StartHalftone(folder, name, res_x, res_y, width, height, ink_num, ink_codes, heads, bits, false);
}

int CBufferWriter::StartPageHalftoneDatastack(char* folder, char* name, int res_x, int res_y, int width, int height,
                                              int ink_num, int* ink_codes, int heads, int bits) {
  return StartHalftone(folder, name, res_x, res_y, width, height, ink_num, ink_codes, heads, bits, true);
}

// Colour pages: one byte a sample, one file in slot 0 named after the
// conversion; the page end fills nothing. `next_pixel` and `next_color` say
// how the samples of a pixel lie (the description's bytes_for_next_pixel and
// byte_p_next_color); lines are ink_num x width bytes unless `next_line` says
// otherwise.
int CBufferWriter::StartColour(char* folder, char* name, int res_x, int res_y, int width, int height, int ink_num,
                               int* ink_codes, int conversion, int next_pixel, int64_t next_color, int64_t next_line) {
  bool enabled = false;
  if (const int r = BeginPage(folder, name, ink_codes, &enabled); r != ZRHR_OK || !enabled) return r;
  State& s = *m_state;
  if (width < 0 || height < 0 || ink_num < 0 || ink_num > kInkMax || next_color < 0 || next_color > INT32_MAX ||
      next_line < 0 || next_line > INT32_MAX)
    return ZRHR_ERR_PARAM;
  s.h_size = width;
  s.v_size = height;
  s.ink_num = ink_num;
  s.colour = true;
  s.head_num = 0;
  s.bits = 8;
  s.byte_width = width;
  s.next_color = static_cast<int>(next_color);
  s.next_line = static_cast<int>(next_line);
  s.zero_line.clear();
  char path[2048];
  std::snprintf(path, sizeof path, "%s%s%dx%d_%dbit_%dc.ini", folder, name, width, height, 8, ink_num);
  s.description = path;
  const int values[12] = {1, res_x, res_y, width, height, 1, 8, s.next_color, next_pixel, s.next_line, width, ink_num};
  std::string text = PageDescription(s.page, values, ink_num, ink_codes);
  std::snprintf(path, sizeof path, "%s%s%dx%d_%dbit_%dc_%d_%dp.RAW", folder, name, width, height, 8, ink_num,
                conversion, s.page);
  if (!CreateEmpty(path)) return ZRHR_ERR_OUTPUT;
  s.raw[0] = path;
  char line[256];
  std::snprintf(line, sizeof line, "conv%d_page%d_filename=", conversion, s.page);
  text += line + s.raw[0] + "\n\n";
  return WriteText(s.description, text) ? ZRHR_OK : ZRHR_ERR_OUTPUT;
}

int CBufferWriter::StartPageColorData(char* folder, char* name, int res_x, int res_y, int width, int height,
                                      int ink_num, int* ink_codes, int conversion) {
  return StartColour(folder, name, res_x, res_y, width, height, ink_num, ink_codes, conversion, 0, width,
                     int64_t{ink_num} * width);
}

int CBufferWriter::StartPageColorDatastack(char* folder, char* name, int res_x, int res_y, int width, int height,
                                           int plane_factor, int pixel_stride, int ink_num, int* ink_codes,
                                           int conversion) {
  // Interleaved samples step one byte to the next ink; planar ones (stride
  // 1) a whole plane of `plane_factor` lines.
  if (pixel_stride != 1)
    return StartColour(folder, name, res_x, res_y, width, height, ink_num, ink_codes, conversion, pixel_stride, 1,
                       int64_t{ink_num} * width);
  return StartColour(folder, name, res_x, res_y, width, height, ink_num, ink_codes, conversion, pixel_stride,
                     int64_t{plane_factor} * width, width);
}

namespace {

// A file of this page opened for update, closed when it goes.
struct UpdateFile {
  explicit UpdateFile(const std::string& path) : f(path.empty() ? nullptr : std::fopen(path.c_str(), "rb+")) {}
  ~UpdateFile() {
    if (f != nullptr) std::fclose(f);
  }
  UpdateFile(const UpdateFile&) = delete;
  UpdateFile& operator=(const UpdateFile&) = delete;
  bool WriteAt(int64_t offset, const void* data, size_t size) {
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(data, 1, size, f) == size;
  }
  bool Close() {
    const bool ok = std::fclose(f) == 0;
    f = nullptr;
    return ok;
  }
  FILE* f;
};

}  // namespace

int CBufferWriter::WriteBufferIN(unsigned char* data, int first, int width, int count, int ink_num,
                                 int plane_stride) {
  if (m_state == nullptr) return ZRHR_ERR_MEMORY;
  State& s = *m_state;
  if (!s.enabled) {
    s.lines_written = first + count;
    return ZRHR_OK;
  }
  if (!s.colour || data == nullptr || first < 0 || width < 0 || count < 0 || ink_num < 0 || ink_num > kInkMax ||
      plane_stride < 0)
    return ZRHR_ERR_PARAM;
  std::vector<unsigned char> line;
  try {
    line.resize(static_cast<size_t>(ink_num) * static_cast<size_t>(width));
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  UpdateFile out(s.raw[0]);
  if (out.f == nullptr) return ZRHR_ERR_OUTPUT;
  // Sample x of ink k on band line l lies at l x width + k x plane stride + x.
  for (int l = 0; l < count; ++l) {
    for (int k = 0; k < ink_num; ++k) {
      const unsigned char* from = data + int64_t{l} * width + int64_t{k} * plane_stride;
      std::copy(from, from + width, line.begin() + int64_t{k} * width);
    }
    if (!out.WriteAt((int64_t{first} + l) * ink_num * width, line.data(), line.size())) return ZRHR_ERR_OUTPUT;
  }
  if (!out.Close()) return ZRHR_ERR_OUTPUT;
  s.lines_written = first + count;
  return ZRHR_OK;
}

int CBufferWriter::WriteBuffer(unsigned char** lines, int first, int width, int count, int ink_num, int heads) {
  if (m_state == nullptr) return ZRHR_ERR_MEMORY;
  State& s = *m_state;
  if (!s.enabled) {
    s.lines_written = first + count;
    return ZRHR_OK;
  }
  // An ink's part is at most byte_width_p_color bytes, and only the page's
  // own heads have files.
  if (s.colour || lines == nullptr || first < 0 || width < 0 || width > s.byte_width || count < 0 || ink_num < 0 ||
      ink_num > s.ink_num || heads < 0 || heads > s.head_num || heads > kHeadMax)
    return ZRHR_ERR_PARAM;
  for (int h = 0; h < heads; ++h) {
    UpdateFile out(s.raw[h]);
    if (out.f == nullptr) return ZRHR_ERR_OUTPUT;
    for (int l = 0; l < count; ++l)
      for (int k = 0; k < ink_num; ++k) {
        const unsigned char* from = lines[(int64_t{h} * count + l) * ink_num + k];
        if (from == nullptr) return ZRHR_ERR_PARAM;
        const int64_t at = (int64_t{first} + l) * s.next_line + int64_t{k} * s.next_color;
        if (!out.WriteAt(at, from, static_cast<size_t>(width))) return ZRHR_ERR_OUTPUT;
      }
    if (!out.Close()) return ZRHR_ERR_OUTPUT;
  }
  s.lines_written = first + count;
  return ZRHR_OK;
}

int CBufferWriter::EndPageHalftoneData() {
  if (m_state == nullptr) return ZRHR_ERR_MEMORY;
  State& s = *m_state;
  if (!s.enabled) return ZRHR_OK;
  int result = ZRHR_OK;
  if (s.lines_written < s.v_size) {
    for (int h = 0; h < s.head_num && h < kHeadMax; ++h) {
      if (s.raw[h].empty()) continue;
      FILE* f = std::fopen(s.raw[h].c_str(), "rb+");
      if (f == nullptr) {
        result = ZRHR_ERR_OUTPUT;
        continue;
      }
      for (int l = s.lines_written; l < s.v_size && result == ZRHR_OK; ++l) {
        if (std::fseek(f, static_cast<long>(int64_t{l} * s.next_line), SEEK_SET) != 0) result = ZRHR_ERR_OUTPUT;
        for (int k = 0; k < s.ink_num && result == ZRHR_OK; ++k)
          if (std::fwrite(s.zero_line.data(), 1, s.zero_line.size(), f) != s.zero_line.size()) result = ZRHR_ERR_OUTPUT;
      }
      if (std::fclose(f) != 0) result = ZRHR_ERR_OUTPUT;
    }
  }
  s.lines_written = s.v_size;
  return result;
}
