// The halftone stage for single-layer output: every conversion of the page
// is halftoned (or, in the ink-amount output mode, colour-converted) by its
// own halftone-library instance per worker, each worker taking a share of
// the band's lines, and the conversions' planes are assembled into one plane
// set per output group.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdint>
#include <vector>

#include "render/jobctl/HTOutputSet.h"
#include "render/jobctl/HalftoneData.h"
#include "render/stage/HalftoneDirect.h"
#include "render/stage/StageCore.h"

namespace zr::stage {

// One worker's share of a band: lines [start, end) of the clip range.
struct BandShare {
  int32_t worker;
  int32_t start;
  int32_t end;
  bool operator==(const BandShare&) const = default;
};

// How a band's clip range is split among workers: the shares in order, the
// first going to the current worker. `workers` becomes 1 when the lines
// held by the current worker cannot be completed into whole process blocks
// by any first share.
struct BandSplit {
  int32_t workers;
  std::vector<BandShare> shares;
};
BandSplit SplitBand(int32_t top, int32_t bottom, int32_t expand, int32_t process_line, int32_t workers,
                    int32_t current, int32_t held);

}  // namespace zr::stage

class CNormalHalftoneData final : public CHalftoneData, public zr::stage::CHalftoneStageCore {
 public:
  CNormalHalftoneData();
  ~CNormalHalftoneData() override;
  CNormalHalftoneData(const CNormalHalftoneData&) = delete;
  CNormalHalftoneData& operator=(const CNormalHalftoneData&) = delete;

  int StartPage(CCorvelStructCTRL* holder, int page_value) override;
  int EndPage(int terminate) override;
  int EndJob() override;
  int PrepareHalftonefw(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int, void*) override {
    return 0;
  }
  int RemainData() override;
  int Halftone() override;
  int AssignHalftoneDirectData() override;
  int GetColorConvertData(unsigned char* buffer, const void* key) override;
  int GetDoubleGamma(int* lut0, int* lut255, int* sml0, int* sml255, int count) override;
  void* GetHalftoneHandle(int conv, int worker) override;
  int GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int req_num, int* req_codes) override;
  CHTOutputSet* GetHalftoneData() override;
  int ReleaseObjects() override;
  int HalftoneThreadProcess(int worker, int line_offset, void* mutex) override;
  int HalftoneDirectThreadProcess(int worker, int line_offset, void* mutex) override;
  int ClearOutputHalftoneBuffer() override;
  int PrepareHalftoneBuffer(ZRHR_AREA_INFO& area, ZRHR_IMAGE_INFO& image, int image_num) override;
  int SetDoHalftoneParameter(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                             int image_num, ZRHR_IMAGE_INFO* images, int conv_num) override;
  int DbgLog_StartJob() override { return 0; }
  int PlanSlices(int multiple) override;
  void StartSlices() override;
  int NextSlices(CHTOutputSet** set) override;
  int EndSlices() override;
  int32_t CurrentVPosition() override;
  void ClearOutputPending() override;

  // Workers of the current band and the one holding unprocessed lines.
  int BandWorkers() const { return m_workers; }
  int CurrentWorker() const { return m_current; }
  // Bytes of the band buffers the stage holds (work buffers and group slices).
  int64_t BufferBytes() const;

 private:
  using Out = HT_DO_OUTPUT_ST;
  struct Private;  // one worker's copies of the output records

  int InitializeHalftone(const ZRHR_BASE_INFO* base, int conv_num, const ZRHR_CONVERT_INFO* convs);
  int RunShares(bool direct);
  // Output line of worker t's share in the band buffers (with the held
  // lines before it when `add_held`).
  int32_t OutputOffset(int t, bool add_held) const;
  int DoHalftone(int w, int offset, Private& p);
  int DoConvertColor(int w, int offset, Private& p, void* mutex);
  // Copies pre-halftoned planes into `out`, which points into `target`.
  int DoHalftoneDirect(int c, int w, const HT_DO_PARAM_ST& in, Out& out, int done, const std::vector<uint8_t>& target);
  int Merge2NozzleDivBuf(const Out* conv, Out* group);
  void CopyBack(const Out* conv, const Out* group);
  int TerminateAll(bool report);
  // The records of each worker's share of lines [top, bottom) of every
  // conversion's clip range (the band's, or a slice's).
  int FillShares();
  // Worker w's record of every conversion for lines [top, bottom) of the
  // conversion's clip range (`top` and `bottom` from the range's top).
  void FillWorkerRecords(int w, int32_t top, int32_t bottom);
  // The output set of `lines` lines from page line `v_pos`, records `conv`
  // and `group` pointed `first_line` lines into the band buffers; false when
  // the set's records cannot be allocated.
  bool FillSet(CHTOutputSet& set, const Out* conv, const Out* group, int64_t first_line, int32_t v_pos,
               int32_t lines);
  // A worker's part of a sliced band: the next slice not handed out, until
  // none is left or the band stops.
  void RunSlices(int w);
  // Band buffer clearing, handed to the workers where a band runs on
  // several: part `part` of `parts` of every buffer, and the whole of a
  // clearing still owed before the buffers are read.
  void ClearPart(int part, int parts) override;

  void* m_handle[zr::stage::kConvMax][zr::stage::kWorkerMax] = {};
  HT_INIT_PARAM_ST m_init[zr::stage::kConvMax][zr::stage::kWorkerMax];
  // Each instance's own copy of the convert info it serves; the older
  // library's record carries a pointer to it (unused by the current ones),
  // so it is only ever reached through that pointer.
  [[maybe_unused]] ZRHR_CONVERT_INFO m_convCopy[zr::stage::kConvMax][zr::stage::kWorkerMax] = {};
  HT_DO_PARAM_ST m_in[zr::stage::kConvMax][zr::stage::kWorkerMax];
  Out m_convOut[zr::stage::kConvMax];
  Out m_groupOut[zr::stage::kGroupMax];
  // The records as a band starts, read by its workers without a lock.
  Out m_convStart[zr::stage::kConvMax] = {};
  Out m_groupStart[zr::stage::kGroupMax] = {};
  // Each worker's records as its share ended.
  Out m_convDone[zr::stage::kWorkerMax][zr::stage::kConvMax] = {};
  Out m_groupDone[zr::stage::kWorkerMax][zr::stage::kGroupMax] = {};
  std::vector<uint8_t> m_work[zr::stage::kConvMax];
  int32_t m_workLineBytes[zr::stage::kConvMax] = {};
  std::vector<uint8_t> m_group;
  int32_t m_sliceSize = 0;
  uint8_t* m_slice[zr::stage::kGroupMax] = {};
  int32_t m_convNum = 0;  // conversions of the current band
  int32_t m_processLine = 1;
  int32_t m_unprocessed = 0;
  int32_t m_clipOffset = 0;
  int32_t m_bandTop = 0;
  int32_t m_bandLines = 0;
  int32_t m_bandWidth = 0;
  int32_t m_threadNum = 1;  // workers of the page
  int32_t m_workers = 1;    // workers of the band
  int32_t m_sliceWorkers = 1;  // workers taking a sliced band's slices
  int32_t m_current = 0;
  int32_t m_firstPos[zr::stage::kWorkerMax];
  int32_t m_linesDone[zr::stage::kWorkerMax] = {};
  char m_workerMessage[zr::stage::kWorkerMax][zr::stage::kMessageSize] = {};
  CHalftoneDirectLFP m_direct[zr::stage::kWorkerMax];
  bool m_directPage = false;
  // Heads sharing a conversion line as the workers last read them: the
  // band's clearing splits that many planes per ink by lines.
  std::atomic<int32_t> m_clearHeads{1};
  CHTOutputSet m_set;
  // The band's conversions as preparation found them, for its slices.
  struct ConvBand {
    ZRHR_AREA_INFO area;
    ZRHR_BANDBMP_INFO_2 bmp;
    ZRHR_IMAGE_INFO image;
    int32_t top;
    int32_t bottom;
    int32_t expand;
    int32_t shift;
  };
  ConvBand m_convBand[zr::stage::kConvMax] = {};
  IntentPlane m_intent;
  int32_t m_sliceLines = 0;  // lines of the clip range a slice takes
  int32_t m_sliceCount = 1;
  // One slice of a sliced band: written by the worker that ran it until
  // `done`, read by the calling thread after.
  struct Slice {
    std::atomic<bool> done{false};
    int32_t result = 0;
    int32_t lines = 0;
    int32_t first_pos = -1;
    int32_t offset = 0;  // its first output line in the band buffers
    Out conv[zr::stage::kConvMax];
    Out group[zr::stage::kGroupMax];
  };
  std::unique_ptr<Slice[]> m_slices;
  int32_t m_sliceRoom = 0;
  std::atomic<int32_t> m_nextSlice{0};
  std::atomic<bool> m_sliceStop{false};
  std::mutex m_sliceLock;
  std::condition_variable m_sliceDone;
  int32_t m_slicesRunning = 0;  // workers still taking slices (under the lock)
  bool m_slicesOut = false;     // handed to the pool's threads
  int32_t m_sliceGiven = 0;     // the next slice NextSlices gives
  bool m_sliceFailed = false;
  CHTOutputSet m_sliceSet;
};
