// The rendering instance's debug log: API call dumps, the error log and the
// error text of the last call. Writes nothing until a log folder is accepted.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "render/api/ZRHR_Types.h"
#include "tdff/support/Log.h"

class COSFile;

class CDebugLog {
 public:
  static constexpr const char* kDefaultLogFolder = "/tmp/zrhrlog";
  static constexpr const char* kDefaultImageFolder = "/tmp/zrhrimg";

  CDebugLog();
  ~CDebugLog();
  CDebugLog(const CDebugLog&) = delete;
  CDebugLog& operator=(const CDebugLog&) = delete;

  // 1 when `folder` is accepted as log folder (it exists and is ours).
  int SetDataPath(const char* folder);
  int SetImagePath(const char* folder);
  void SetLogLevel(int bits);
  bool IsLogLevel(int bits) const;
  CLog* GetLogPtr() { return &m_log; }

  // Appends to the error log and keeps the first text since ClearErrMessage.
  // Safe from several threads of the instance.
  void DumpErrSTR(const char* text);
  void DumpSTR(const char* path, const char* text);
  void DumpSTR(const char* text, COSFile* file);
  void DumpCR(COSFile* file);
  void DumpCR(const char* path);
  COSFile* DumpOpenTableFile();
  void DumpCloseFile(COSFile* file);
  void DumpSINT32(const int* values, int count, COSFile* file);
  void DumpSINT32x(const int* values, int count, COSFile* file);
  void DumpUINT8(const unsigned char* values, int count, COSFile* file);

  // API call dumps: one block per exported call, headed by the export's
  // name, with its arguments and the records they point to (records field
  // by field, one more tab per level of nesting; value lists 16 a line, at
  // most 10 lines). Written only while the log is enabled with level bit 1.
  // The handle names the instance whose log this is; no line shows it.
  void DumpAPI_CreateInstance(void* handle, const char* ini, void* func, void* context);
  void DumpAPI_CreateInstance2(void* handle, const char* ini, int spool_type, void* func, void* context);
  void DumpAPI_DeleteInstance(void* handle);
  // The page and repeat numbers of the dump files follow these calls at any
  // level: job start sets the page number to 0; a page start outside a
  // repeat block adds 1; a repeat block's start adds 1 and numbers its
  // prints from repeat 1; each repeat adds 1 to the repeat number; the
  // block's end sets it back to 0.
  void DumpAPI_StartJob(void* handle);
  void DumpAPI_EndJob(void* handle);
  void DumpAPI_StartRepeatMode(void* handle);
  void DumpAPI_DoRepeat(void* handle);
  void DumpAPI_EndRepeatMode(void* handle);
  void DumpAPI_StartPage(void* handle, const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images,
                         int conv_num, const ZRHR_CONVERT_INFO* convs);
  void DumpAPI_EndPage(void* handle, int terminate);
  // The band calls also dump the band's images (level 0x2, WriteImage1/2);
  // `images` are the page's image records.
  void DumpAPI_BandOut(void* handle, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                       const ZRHR_BANDBMP_INFO* bmps, int image_num = 0, const ZRHR_IMAGE_INFO* images = nullptr);
  void DumpAPI_BandOut2(void* handle, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                        const ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag, int image_num,
                        const ZRHR_IMAGE_INFO* images);
  void DumpAPI_HtBandOutIA(void* handle, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
                           const ZRHR_BANDBMP_INFO_2* bmps, unsigned int flag);
  void DumpAPI_EnumPmIndex(void* handle, const int* pm_index, const int* num);
  void DumpAPI_EnumPmInfoID(void* handle, const ZRHR_PARAM_ID* ids, const int* num);
  void DumpAPI_GetPmInfoValue(void* handle, int pm_index, ZRHR_PARAM_ID id, const void* value, const int* num);
  void DumpAPI_SetValue(void* handle, ZRHR_PARAM_ID id, const void* value, int count, int kind, const char* name);
  void DumpAPI_GetValue(void* handle, ZRHR_PARAM_ID id, const void* value, const int* count, int kind,
                        const char* name);
  void DumpAPI_ReturnCode(int code);

  // The host callbacks of spool types 3 and 2, before each call: the
  // halftone call's text in the HTO log (level 0x1) and its planes
  // (level 0x2, WriteHalftone); the ink-amount call's text in the IKO log
  // (level 0x2). The current family only.
  void DumpAPI_CallbackHalftone(signed char* const* planes, int ink_num, const int* ink_order, const ZRHR_RECT* rect,
                                int bit_per_pixel, int bytes_for_next_line, int layer_number);
  void DumpAPI_CallbackInkAmount(signed char* const* planes, int ink_num, const int* ink_order,
                                 const ZRHR_RECT* rect, int bit_per_pixel, int bytes_for_next_line,
                                 int layer_number);
  // Binary dumps (level 0x2, the current family), appended so that one
  // file holds all bands of a page: the band images of ZRHR_BandOut
  // (one file per image) and of ZRHR_BandOut2 (one per image, or per
  // channel of a planar image), and the planes handed to the host, one
  // file per ink. A line holds what the band's pixels reach, at most the
  // line's bytes.
  void WriteImage1(int bmp_num, const ZRHR_BANDBMP_INFO* bmps, int area_num, const ZRHR_AREA_INFO* areas,
                   int image_num, const ZRHR_IMAGE_INFO* images);
  void WriteImage2(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps, int area_num, const ZRHR_AREA_INFO* areas,
                   int image_num, const ZRHR_IMAGE_INFO* images);
  void WriteHalftone(int group, int ink_num, const unsigned char* const* planes, int bytes_per_line, int lines);
  // The image-dump file of an image (channel -1: of all its channels).
  char* GetImgFilename(char* buffer, int size, int image, int channel) const;

  char* GetErrMessagePointer() { return m_log.GetErrMessagePointer(); }
  void ClearErrMessage() { m_log.ClearErrMessage(); }
  char* GetImagePath() { return m_log.GetImagePath(); }
  const char* GetApiLogPath() const { return m_apiLogPath; }
  const char* GetHtoLogPath() const { return m_htoLogPath; }
  const char* GetIkoLogPath() const { return m_ikoLogPath; }
  const char* GetTableLogPath() const { return m_tableLogPath; }
  const char* GetOpLogPath() const { return m_opLogPath; }
  const char* GetImgDumpBase() const { return m_imgDumpBase; }
  const char* GetHtoDumpBase() const { return m_htoDumpBase; }
  const char* GetIkoDumpBase() const { return m_ikoDumpBase; }

  // The page and repeat numbers the dump file names carry.
  void SetDumpNumbers(int page, int repeat) {
    m_pageNo = page;
    m_repeatNo = repeat;
  }
  // File name of one plane of the ink-amount dump (channel -1: of a whole
  // output group): "<prefix>IKO_p<page>[_r<repeat>]_g<group>[_c<channel>].dat",
  // the repeat part only from repeat 1. Written into buffer (at most size
  // bytes, always terminated) and returned; empty without a log folder.
  char* GetIkoFilename(char* buffer, int size, int group, int channel) const;
  // The same form for the halftone dump, under "<prefix>HTO".
  char* GetHtoFilename(char* buffer, int size, int group, int channel) const;

  // Level bit that switches on the per-plane dumps below.
  static constexpr int kPlaneDumpLevel = 0x8;
  // Q3 family only, with a log folder and kPlaneDumpLevel set: writes each of
  // the `count` planes (`length` bytes a line, `lines` lines) of one output
  // group raw into its own file, named as above (channel = plane index):
  // the ink-amount planes handed to the host, or the halftoned planes.
  // 0 when done or switched off; -1 when a plane could not be written
  // completely (that file is removed, so no partial dump is left behind).
  int WriteInkAmount(int group, int count, const unsigned char* const* planes, int length, int lines);
  int WriteHalftoned(int group, int count, const unsigned char* const* planes, int length, int lines);

 private:
  bool Enabled() const { return m_log.IsSetLogoutPath() != 0; }
  void ClearPaths();
  bool ApiEnabled() const { return Enabled() && IsLogLevel(1); }
  bool ImageDumps() const;
  void DumpAPI_Header(const char* name);
  void DumpAPI_Text(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One line: `depth` tabs, a blank, the text.
  void DumpAPI_Line(const char* path, int depth, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // A record list's count and whether its pointer is missing ("<name>_num",
  // "p_<name>" or "p_<name> == NULL"); true when there are records to show.
  bool DumpAPI_ListHead(const char* name, int num, const void* list);
  void DumpAPI_Areas(int area_num, const ZRHR_AREA_INFO* areas);
  void DumpAPI_Images(int image_num, const ZRHR_IMAGE_INFO* images);
  void DumpAPI_Values(const char* label, const void* value, int count, int kind);
  // The parameter calls' block: the call's name, the parameter (by its name
  // when known), the count and the values.
  void DumpAPI_ParamValue(const char* call, ZRHR_PARAM_ID id, const void* value, int count, int kind,
                          const char* name);
  void DumpAPI_Callback(const char* path, const char* name, signed char* const* planes, int ink_num,
                        const int* ink_order, const ZRHR_RECT* rect, int bit_per_pixel, int bytes_for_next_line,
                        int layer_number);
  // "<base>_p<page>[_r<repeat>]_<what><index>[_c<channel>].dat", the repeat
  // part from repeat 1, the channel part for a channel of 0 or more.
  char* DumpFilename(const char* base, char* buffer, int size, char what, int index, int channel) const;
  int WritePlanes(const char* base, int group, int count, const unsigned char* const* planes, int length,
                  int lines);
  // Appends `lines` lines of `length` bytes, `pitch` apart from `first`.
  void AppendLines(const char* name, const unsigned char* first, int64_t pitch, int64_t length, int64_t lines);

  CLog m_log;
  char m_apiLogPath[CLog::kPathSize];
  char m_htoLogPath[CLog::kPathSize];
  char m_ikoLogPath[CLog::kPathSize];
  char m_tableLogPath[CLog::kPathSize];
  char m_opLogPath[CLog::kPathSize];
  char m_imgDumpBase[CLog::kPathSize];
  char m_htoDumpBase[CLog::kPathSize];
  char m_ikoDumpBase[CLog::kPathSize];
  // The page and repeat numbers the dump files carry (repeat 0 outside a
  // repeat block).
  int m_pageNo = 0;
  int m_repeatNo = 0;
  // Serialises the error log of the instance's threads.
  pthread_mutex_t m_errMutex;
};
