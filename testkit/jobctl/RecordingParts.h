// Recording stand-ins for the halftone stage, the print-data writers and the
// raw-dump writers that the job controls drive. Every call lands in one call
// list (stage and writer calls interleaved as they happened) and answers
// with the result scripted for its name (0 unless set).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "render/jobctl/HTOutputSet.h"
#include "render/jobctl/HalftoneData.h"
#include "render/jobctl/PrintData.h"

namespace zr::testkit {

struct JobScript {
  std::vector<std::string> calls;
  std::map<std::string, int> results;  // call name -> result code
  // Creation of the stage and writer objects.
  bool fail_new_stage = false;
  bool fail_new_writer = false;
  // Stage behaviour.
  bool has_handle = true;
  int band_lines = 16;    // lines the output set holds after Halftone
  int remain_lines = 8;   // lines the output set holds after RemainData
  // Output records (one per output group, the inks of ink_order, 8 bytes a
  // line per ink) the set holds with its lines, from page line set_v_pos.
  int groups = 0;
  // Output bytes: 0, or with `patterned` byte i of the set's buffer (i * 7 + 1) & 0xFF.
  bool patterned = false;
  int set_v_pos = 0;
  int current_v_pos = 0;  // the current worker's library position
  std::vector<int> ink_order = {201, 202, 203, 204};
  // Writer behaviour.
  int dot_count = 0;
  int remaining_mlht = 0;
  // What the last PrepareHalftone and Rastel3 band saw.
  struct Band {
    std::vector<ZRHR_AREA_INFO> areas;
    std::vector<ZRHR_BANDBMP_INFO_2> bmps;
    std::vector<std::vector<uint8_t*>> planes;
    std::vector<ZRHR_IMAGE_INFO> images;
    // Each bitmap's lines from its first channel pointer, copied during the
    // call (band buffers may not outlive it).
    std::vector<std::vector<uint8_t>> lines;
  };
  Band prepared, rastel3, handed;  // handed: the writer's last band records
  bool keep_lines = true;  // copy the band lines (only where tests know them to exist)
  std::vector<ZRHR_AREA_INFO> band_out_area;  // last SetBandOutArea
  const CCorvelStructCTRL* stage_holder = nullptr;  // holder given to the stage's page start
  const CCorvelStructCTRL* writer_holder = nullptr;

  int Call(const std::string& name) {
    calls.push_back(name);
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
  }
  // Calls whose name begins with the prefix, in order.
  std::vector<std::string> Only(const std::string& prefix) const;
  void Reset() { *this = JobScript(); }
};

// The script every stand-in reports to.
JobScript& Script();

class RecordingStage : public CStackedHalftoneData {
 public:
  using CHalftoneData::LimitTotalInk;
  int StartPage(CCorvelStructCTRL* holder, int page_value) override;
  int EndPage(int terminate) override;
  int EndJob() override;
  int PrepareHalftonefw(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int, void*) override;
  int RemainData() override;
  int Halftone() override;
  int AssignHalftoneDirectData() override { return 0; }
  int GetColorConvertData(unsigned char* buffer, const void* key) override;
  int GetDoubleGamma(int*, int*, int*, int*, int) override;
  void* GetHalftoneHandle(int, int) override;
  int GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int, int*) override;
  CHTOutputSet* GetHalftoneData() override { return &set_; }
  int32_t CurrentVPosition() override { return Script().current_v_pos; }
  // The output-pending mark is the set's lines.
  void ClearOutputPending() override { set_.line_num = 0; }
  int ReleaseObjects() override;
  int HalftoneThreadProcess(int, int, void*) override { return 0; }
  int HalftoneDirectThreadProcess(int, int, void*) override { return 0; }
  int LimitTotalInk(ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO image, int pitch, int lines) override;
  int LimitTotalInk(ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int pitch, int lines) override;
  signed char GetInputImageMode(signed char&, signed char&, int, ZRHR_IMAGE_INFO*) override { return 0; }
  int ClearOutputHalftoneBuffer() override;
  int PrepareHalftoneBuffer(ZRHR_AREA_INFO&, ZRHR_IMAGE_INFO&, int) override;
  int SetDoHalftoneParameter(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int) override;
  int DbgLog_StartJob() override;

  CHTOutputSet set_;

 private:
  // The set's output records for `lines` lines, over planes_.
  void Fill(int lines);
  std::vector<uint8_t> planes_;
};

class RecordingWriter : public CRastel3PrintData {
 public:
  using CPrintData::CreatePrintData;
  int CreateInstance(int spool_type, void*, void*) override;
  int StartJob() override;
  int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char*, void*, int page_value) override;
  int SetPreInitCommand() override;
  int EndPage(int terminate, int page_value) override;
  int EndJob() override;
  int DeleteInstance() override;
  int SetValue(PARAM_ID, void*, int, int) override { return 0; }
  int GetValueWriteBack(PARAM_ID, void*, int*, int) override { return 0; }
  int GetValue(PARAM_ID, void**, int) override { return 0; }
  int GetValueNum(PARAM_ID, int*, int) override { return 0; }
  int StartRepeatMode() override;
  int DoRepeat() override;
  int EndRepeatMode() override;
  int SetCorvelStruct(CCorvelStructCTRL*) override { return 0; }
  int SetDebugLog(CDebugLog*) override { return 0; }
  int SetPRTInfoSet(IPrtInfoSet*) override { return 0; }
  int IsEnableDotCount() override { return Script().dot_count; }
  int IsEnableCommandCreate() override { return 1; }
  int IsEnableCommandOut() override { return 1; }
  int PreStartPage(CCorvelStructCTRL*) override;
  int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) override;
  // Band records: kept in Script().handed, recorded as
  // "writer.BandRecords(<areas>,<bitmaps>,<images>,flag=<flag>)".
  int CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                      ZRHR_IMAGE_INFO* images, int flag) override;
  int ReleaseObjects() override { return 0; }
  int FlushMicroWeave() override { return 0; }
  int SkipVPos(int from_line, int to_line) override;
  int SetBandOutArea(ZRHR_AREA_INFO* areas) override;
  int GetRemaindMlhtData() override { return Script().remaining_mlht; }
  int InitializeInkAmount(int, int) override { return 0; }
  int InitializeDotCount(int, int*, signed char*) override { return 0; }
  int IsEnableCalcInkAmount() override { return 0; }
  int CalcInkAmount() override { return 0; }
  int DoDotCount(HT_DO_OUTPUT_ST*, int) override { return 0; }
  int SetValue(PARAM_ID, void*, int) override { return 0; }
  int GetValue(PARAM_ID, void**) override { return 0; }
  int GetValueNum(PARAM_ID, int*) override { return 0; }
  int CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                      ZRHR_IMAGE_INFO* images) override;
  int UpdateParam(int) override { return 0; }
};

}  // namespace zr::testkit
