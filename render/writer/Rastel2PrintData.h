// The writer of the level-2 command language (spool types 0 and 1). Every
// band of halftoned planes goes to the microweave library, which arranges the
// lines into head passes and hands the finished commands back through an
// output callback; the writer relays them to the spooler.
//
// One microweave instance runs per stacked layer (up to 16). With two or more
// layers each band is cut into feed units; the layers of one unit are
// microweaved on worker threads into per-layer queues, and the caller sends
// layer 0's passes, layer 1's, ..., then a relative vertical move of one unit.
// Multi-level printing splits every band into n layers first (CMlhtConverter).
//
// Spool types 2 and 3 hand planes to the host as the plane writer does; they
// bind no microweave library.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <vector>

#include "microweave/api/MWIF_API.h"
#include "render/bindings/IRACModule.h"
#include "render/jobctl/BufferWriter.h"
#include "render/mlht/MlhtConverter.h"
#include "render/stage/StageThreads.h"
#include "render/writer/PrintDataBase.h"

class CRastel2PrintData : public CPlanePrintData {
 public:
  static constexpr int kLayerMax = 16;
  // Chunks one layer may queue before a feed unit is complete.
  static constexpr size_t kQueueChunkMax = 65535;

  CRastel2PrintData() = default;
  ~CRastel2PrintData() override;

  using CPlanePrintData::CreatePrintData;
  int CreateInstance(int spool_type, void* callback, void* context) override;
  int DeleteInstance() override;
  // Dumps of the stacked halftone data are on for the job when the debug
  // log names an image folder.
  int StartJob() override;
  int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void* reserved,
                int page_value) override;
  int EndPage(int terminate, int page_value) override;
  int EndJob() override;
  int ReleaseObjects() override;
  int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) override;
  // Parts of a band: one microweave instance fed plain dots; it takes the
  // lines of a call two by two, so parts are of even line counts.
  int TakesBandParts() override;
  int ContinuePrintData(CHTOutputSet& set, int ink_num, int* ink_codes) override;
  int FlushMicroWeave() override;
  int SkipVPos(int from_line, int to_line) override;
  int GetRemaindMlhtData() override;

  // Microweave instances of the current page (1 to 16 once a page started).
  int LayerNum() const { return m_layerNum; }
  // Lines per feed unit the library reported (0 before a stacked page).
  int FeedUnit() const { return m_feedUnit; }
  // Dumps the page opened (conversion x layer x ink of the whole ink set).
  int OpenDumpCount() const { return static_cast<int>(m_dumps.size()); }

  // One layer's output while the workers run.
  struct OutputQueue {
    int index = 0;
    const int8_t* queueSwitch = nullptr;
    COutputSpooler* spooler = nullptr;
    std::vector<std::vector<uint8_t>> chunks;
    bool lost = false;     // a chunk could not be kept
    bool refused = false;  // the spooler refused a chunk sent straight
  };
  // The microweave library's output callback of a stacked layer.
  static int8_t SpoolOut(void* queue, uint8_t* data, int32_t size, int8_t flag);

 private:
  int GetStackedHTNum();
  // A band's lines; `enter` marks the host call's start in the output first.
  int WriteBand(CHTOutputSet& set, int ink_num, int* ink_codes, int flush, bool enter);
  // Opens the page's "StackedHT_Conv<c>_s<layer>_ch<ink>" dumps; the writer
  // writes no band data into them. 0x0D000000 when one cannot be made.
  int OpenStackedDumps();
  int InitializeMicroWeave();
  // `groups`: output groups whose planes follow each other in the set's
  // records (0: the page's output groups).
  int DoMicroWeave(CHTOutputSet& set, int page_end, int groups = 0);
  int CheckLineSize(const HT_DO_OUTPUT_ST& out);
  int DoMicroWeaveThreads(MW_DO_PARAM_ST* records, int first_line, int lines);
  int DoMultiLevel(CHTOutputSet& set, int ink_num, int* ink_codes, int flush);
  // Sends every layer's queued passes, layer by layer, followed by `tail`
  // bytes; 0x0D000000 when the spooler refuses the block.
  int SendQueued(const uint8_t* tail, size_t tail_size);
  // Every layer's page end (null data); the first failure with the module
  // byte of the writer.
  int EndMicroWeavePage();
  // Calls every layer's instance in order after sending queued passes; the
  // first failure with the writer's module byte, 0x0D000000 for refused output.
  template <class Call>
  int EachLayer(Call call);
  int TerminateInstances(int flag);
  void ClearRefused();
  bool Refused() const;
  static int8_t SpoolToSpooler(void* spooler, uint8_t* data, int32_t size, int8_t flag);
  // The page's workers besides the calling thread: started at the first
  // stacked band with the thread count of the page, stopped at page end.
  int StartWorkers(int count);
  void StopWorkers();
  static void* WorkerEntry(void* self);
  void Worker();
  void RunLayers(std::unique_lock<std::mutex>& lock);

  std::unique_ptr<CIRACModule> m_mw;
  void* m_handles[kLayerMax] = {};
  OutputQueue m_queues[kLayerMax];
  MW_INIT_PARAM_ST m_initRecord{};
  char m_mwMessage[kMessageSize] = {};
  int m_layerNum = 0;
  int m_threadNum = 1;
  int8_t m_queueSwitch = 0;
  int m_feedUnit = 0;
  int m_lastTerminate = 1;
  CMlhtConverter m_mlht;
  std::vector<uint8_t> m_mlhtGather;  // a band of several groups' planes, for the split
  bool m_dumpOn = false;
  std::vector<std::unique_ptr<CBufferWriter>> m_dumps;

  // Shared with the workers, under m_mutex: a new generation hands out the
  // layers of one chunk, each layer to one worker.
  std::mutex m_mutex;
  std::condition_variable m_workCv, m_doneCv;
  uint64_t m_generation = 0;
  int m_counter = 0;
  int m_doneLayers = 0;
  bool m_stop = false;
  int m_workerNum = 0;
  CTHREAD_STRUCT_tag m_workers[kHtThreadMax];
  MW_DO_PARAM_ST* m_records = nullptr;
  int m_results[kLayerMax] = {};
};
