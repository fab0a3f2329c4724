// Raw dump of a page's halftoned planes (one writer per output group); it
// writes only when switched on. Implemented with the stage's debug output.
#pragma once
#include <cstdint>

class CBufferWriter {
 public:
  CBufferWriter();
  ~CBufferWriter();
  CBufferWriter(const CBufferWriter&) = delete;
  CBufferWriter& operator=(const CBufferWriter&) = delete;
  void Initialize(int on);
  // 0 on success.
  int StartPageHalftoneData(char* folder, char* name, int res_x, int res_y, int width, int height, int ink_num,
                            int* ink_codes, int planes, int bits);
  // Colour data (one byte a sample) of conversion `conversion`: one RAW
  // file; 0 on success.
  int StartPageColorData(char* folder, char* name, int res_x, int res_y, int width, int height, int ink_num,
                         int* ink_codes, int conversion);
  // As StartPageHalftoneData for a layer's planes: each ink's part is a line
  // of its own.
  int StartPageHalftoneDatastack(char* folder, char* name, int res_x, int res_y, int width, int height, int ink_num,
                                 int* ink_codes, int heads, int bits);
  // Colour data of a layer whose samples lie `pixel_stride` bytes apart
  // (1: planes of `plane_factor` lines).
  int StartPageColorDatastack(char* folder, char* name, int res_x, int res_y, int width, int height,
                              int plane_factor, int pixel_stride, int ink_num, int* ink_codes, int conversion);
  // Colour lines first..first+count-1 of a colour page: sample x of ink k on
  // band line l at data[l x width + k x plane_stride + x]; each file line
  // holds the inks one after another, width bytes each.
  int WriteBufferIN(unsigned char* data, int first, int width, int count, int ink_num, int plane_stride);
  // Halftoned lines first..first+count-1 of a halftone page: lines[(h x count
  // + l) x ink_num + k] holds `width` bytes of head h, band line l, ink k.
  int WriteBuffer(unsigned char** lines, int first, int width, int count, int ink_num, int heads);
  int EndPageHalftoneData();

 private:
  int BeginPage(const char* folder, const char* name, const int* ink_codes, bool* enabled);
  int StartHalftone(char* folder, char* name, int res_x, int res_y, int width, int height, int ink_num,
                    int* ink_codes, int heads, int bits, bool stacked);
  int StartColour(char* folder, char* name, int res_x, int res_y, int width, int height, int ink_num, int* ink_codes,
                  int conversion, int next_pixel, int64_t next_color, int64_t next_line);
  struct State;  // the writer's page description and file names
  State* m_state = nullptr;
};
