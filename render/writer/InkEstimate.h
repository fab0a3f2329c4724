// Drives the ink-consumption library for one rendering instance: the page's
// print settings at page start, the page's dot counts at page end, the job's
// ink amounts at job end. Results carry module 0xC0.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "render/api/ZRHR_Types.h"
#include "render/bindings/ANModule.h"

class CDebugLog;
class IPrtInfoSet;

struct AN_STARTPAGE_PARAM_ST {
  int32_t image_size_x;
  int32_t image_size_y;
  int32_t image_res_x;
  int32_t image_res_y;
};

class CInkEstimate {
 public:
  enum State { kNone = 0, kCreated = 1, kJobStarted = 2, kPageStarted = 3, kPageEnded = 4, kJobEnded = 5 };

  CInkEstimate() = default;
  ~CInkEstimate();
  CInkEstimate(const CInkEstimate&) = delete;
  CInkEstimate& operator=(const CInkEstimate&) = delete;

  // Loads the library and creates its instance; message is the writer's
  // 2048-byte error buffer.
  int Initialize(const char* library, const char* resource, CDebugLog* log, char* message);
  int StartJob();
  int EndJob();
  int StartRepeatMode();
  int EndRepeatMode();
  int DoRepeat();
  // Sends the page's settings; the library's page itself runs in AddDotCount.
  int StartPage(IPrtInfoSet& prt, const AN_STARTPAGE_PARAM_ST& page);
  int StartPage();
  int EndPage();
  void BandOutRect(const ZRHR_RECT& rect);
  // The library's whole page: image size, start, counts (three per ink),
  // end. A width or height below 1 is taken from the bands' bounding box.
  int AddDotCount(int ink_num, const uint64_t* counts, int width, int height);
  int GetInkAmount(int32_t* buffer, int* count);
  int SetValue(AnParamId id, const void* data, int num);
  int GetValue(AnParamId id, void* data, int* num);
  int SetPhase(int phase);
  int Terminate();

  int GetState() const { return m_state; }

 private:
  int Fail(const char* text, int code = int{ZRHR_ERR_INTERNAL} | ZRHR_MOD_INK);
  // Mirrors one library call into the API log ("AN.log" beside the debug
  // log) while the log level has bit 128.
  void ApiLog(const char* call, const std::string& arguments, int result);

  std::string m_apiLogPath;
  std::unique_ptr<CANModule> m_module;
  CDebugLog* m_log = nullptr;
  char* m_message = nullptr;
  int32_t m_width = 0, m_height = 0;
  ZRHR_RECT m_box{-1, -1, -1, -1};
  int32_t m_state = kNone;
  int32_t m_repeat = 0;
};
