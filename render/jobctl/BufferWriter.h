// Raw dump of a page's halftoned planes (one writer per output group); it
// writes only when switched on. Implemented with the stage's debug output.
#pragma once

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
  int EndPageHalftoneData();

 private:
  int BeginPage(const char* folder, const char* name, const int* ink_codes, bool* enabled);
  struct State;  // the writer's page description and file names
  State* m_state = nullptr;
};
