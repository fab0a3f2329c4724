// What every halftone stage of the plug-in shares: the pointers it is given,
// the halftone library's binding, the page's output ink list and group
// masks, the copies of the page's image descriptions and the steps of page
// start that every mode runs. A stage class derives from its job-control
// interface and from this core; the interface's non-virtual operations
// reach the core through the object.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "halftone/api/HTIF_Records.h"
#include "render/api/ZRHR_Types.h"
#include "render/bindings/HTModule.h"
#include "render/pagerecords/BuildVariant.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/stage/StageThreads.h"

class CDebugLog;
class CHalftoneDirectLFP;
class CHalftoneData;
class IPrtInfoSet;

namespace zr::stage {

constexpr int kConvMax = 10;
constexpr int kWorkerMax = 16;
constexpr int kGroupMax = 3;
constexpr int kInkMax = 20;
// Image copies, as many as the page-record holder keeps.
constexpr int kImageMax = CCorvelStructCTRL::kImageMax;
constexpr int kMessageSize = 2048;
// Colour-management subtype of a conversion that no layer claimed.
constexpr int32_t kSubtypeUnassigned = 0x8000;

// Parameters the stage reads.
enum : PARAM_ID {
  kIdHtModule = 263,
  kIdHtResource = 264,
  kIdThreadNum = 289,
  kIdImageDumpFolder = 299,
  kIdSpoolType = 308,
  kIdAnMode = 314,
  kIdInkSetAll = 786,
  kIdHtType = 1536,
  kIdLayerCount = 791,
  kIdLayerReverse = 1044,
  kIdSubtypeBase = 1560,
  kIdOutResX = 1566,
  kIdOutResY = 1567,
  kIdDirectBits = 1568,
  kIdSubtypeModulus = 1571,
  kIdSubtypeShift = 1583,
  kIdFirstLayer = 1584,
  kIdInkSetAlt = 1596,
};

// Halftone type of ordered dithering, which carries nothing from one line
// to the next: a band may then be split anywhere whole output lines end.
constexpr int32_t kHtTypeDither = 3;
// Output mode in which the stage delivers converted ink amounts.
constexpr int kOutputModeInkAmount = 2;

// Clears part `part` of `parts` of a band buffer laid out as `planes` planes
// of `lines` lines: lines [part * lines / parts, (part + 1) * lines / parts)
// of every plane, and, for the last part, whatever lies past the planes'
// whole lines. The parts together clear every byte, whatever the layout.
// A band's workers each clear the lines their share writes next, in their
// own caches.
void ClearPlaneLines(uint8_t* base, size_t size, int64_t planes, int64_t lines, int part, int parts);
// The worker of the band's last share that delivered lines (shares go to
// workers current, current + 1, ... modulo the worker count; one worker:
// the current one), -1 when none did.
int LastDeliveringWorker(const int32_t* lines_done, int workers, int current);

class CHalftoneStageCore {
 public:
  virtual ~CHalftoneStageCore();

  // Opens the binding named by parameter 263 and checks the halftone
  // resource file of parameter 264.
  int OpenBinding();
  // Terminates nothing: the caller terminates its instances first.
  void DeleteBinding() { m_module.reset(); }
  int GetThreadNum();

  // Page-start steps shared by the modes.
  int BuildOutputInkList(const ZRHR_IMAGE_INFO* images, int image_num, const ZRHR_CONVERT_INFO* convs, int conv_num,
                       int32_t* out_num, int32_t* out_codes);
  int SetupImageInfo(int image_num, const ZRHR_IMAGE_INFO* images);
  int SetCmSubType(int32_t* subtypes, int conv_num, const ZRHR_OUT_GROUP_INFO* groups, int group_num);
  int SetupHTInitParam(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_CONVERT_INFO* convs, int conv_num,
                       HT_INIT_PARAM_ST* init);
  // The ink order for the writer: the requested inks (or the output list)
  // with the order bytes that the library instance gives them.
  int LookUpInkOrder(void* instance, int out_num, const int32_t* out_codes, int* ink_num, int* codes,
                     signed char* flags, int req_num, int* req_codes);
  // Page start's pre-halftoned step: parameter 1568 must have a value on
  // every page, pre-halftoned or not (0x7F000000 without one); a page with
  // pre-halftoned input readies the first `workers` copiers for that many
  // bits a dot. *direct_page tells whether the page has such input.
  int InitializeHalftoneDirect(CHalftoneDirectLFP* direct, char (*messages)[kMessageSize], int workers,
                               bool* direct_page);
  // Repeat mode: the next page numbers its layers from 0 and each repeated
  // page after the previous one.
  int EnterRepeatMode();
  void LeaveRepeatMode() { m_repeatMode = 0; }

  // Band steps the stages share.
  struct IntentPlane {
    uint8_t* data = nullptr;
    int32_t bpl = 0;
    int32_t step = 0;
  };
  // The band image of data type 4 whose first channel is code 3, if any.
  static IntentPlane FindIntentPlane(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                                     const ZRHR_IMAGE_INFO* images);
  // The first worker whose instance (handle_of(t)) holds lines: its index
  // and the line count; 0 and 0 when none does.
  template <class HandleOf>
  void FindHeldLines(HandleOf handle_of, int32_t* current, int32_t* held);
  // The CCC records of the page (at page start) and the band's bitmaps of
  // their images (at each band).
  void SetupCcc(const ZRHR_BASE_INFO* base);
  void TakeCccBitmaps(int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps);
  // The band-dependent fields of one share's record: position and size,
  // input planes from the share's first line, intent plane, CCC, clip. The
  // record's buffers are left as they are.
  void FillShareRecord(HT_DO_PARAM_ST& in, const ZRHR_AREA_INFO& area, const ZRHR_BANDBMP_INFO_2& bmp,
                       const ZRHR_IMAGE_INFO& image, const IntentPlane& intent, int32_t band_top, int32_t shift,
                       int32_t start, int32_t end);
  // Copies (first conversion of a group) or ORs (further conversions) each
  // conversion's planes into the planes of its output group, in the output
  // ink list's order; group slot k holds output group (count - 1 - k).
  // Conversion c's planes must lie in conv_buffers[c], the groups' in
  // group_buffer.
  int MergeGroups(const HT_DO_OUTPUT_ST* conv, HT_DO_OUTPUT_ST* group, int conv_num, int group_num, int out_num,
                  const int32_t* out_codes, const std::vector<uint8_t>* conv_buffers,
                  const std::vector<uint8_t>& group_buffer);
  // Runs a band's shares through the stage's thread procedure: on the
  // calling thread for one worker, else on the job's worker threads (the
  // calling thread taking the first share), offsets from
  // offset_of(worker, several). A share whose thread cannot be started runs
  // on the calling thread, so that a busy system slows a band down but
  // never fails it. A failed band joins the threads. `before(part, parts)`,
  // when given, is taken in parts by the workers before any share starts
  // A band's buffer clearing, when owed, is shared by the workers before any
  // share starts (`TakeClearing`). The workers take no lock: the thread
  // procedures get a null mutex.
  int RunWorkers(CHalftoneData* stage, int workers, int current, const std::function<int32_t(int, bool)>& offset_of,
                 bool direct, const char* error_text);
  // Band buffer clearing, owed from the band's buffer set-up until the
  // band runs (or anything else reads the buffers): part `part` of `parts`
  // holds the lines the band's part-th share writes.
  virtual void ClearPart(int part, int parts) {
    (void)part;
    (void)parts;
  }
  // Clears whatever is still owed, whole, on the calling thread.
  void FlushClear() {
    if (!m_clearOwed) return;
    m_clearOwed = false;
    ClearPart(0, 1);
  }
  // The clearing still owed, handed to the threads that run the band: it
  // is split into parts for `threads` of them, and each thread that runs
  // the band takes TakeClearing before it writes.
  void ShareClearing(int threads);
  // Clears parts, taken from a counter, while any are left, then waits
  // until every part is done: so whichever threads come first clear it all,
  // and a thread the system has not run yet holds up no other (a part for
  // each thread would leave the others waiting for it). Nothing to do when
  // no clearing was shared.
  void TakeClearing();
  // Sets up instances by init(conversion, worker, layer) for conversions
  // below `convs`, workers below `workers`, layers below `layers`. An
  // instance's first set-up (engine job start, tables) is the largest single
  // cost of a job: when `parallel`, each worker sets its own up (conversions,
  // then layers, in order, up to its first failure) on its own thread;
  // otherwise one after another in conversion, worker, layer order. Either
  // way the result is the first failure in that order (the same code), 0
  // when none; instances set up beside a failure stay for the job's end.
  int SetUpInstances(int convs, int workers, int layers, bool parallel, const std::function<int(int, int, int)>& init);
  // Terminates every handle of the list (resetting positions first when
  // `report` and pages continue) and nulls them; the first position and
  // the first terminate failure, with the library's code, are kept.
  void TerminateInstances(void** handles, size_t count, bool report, int* position, int* terminate);
  // Joins the worker threads (job end, release); the next band starts them.
  void StopWorkers() { m_pool.Stop(); }
  // Threads the job keeps (0 once joined).
  int WorkerThreads() const { return m_pool.Threads(); }

  // The page's output mode, and its conversion and output-group counts
  // bounded by the stage's tables (0 without a page).
  int OutputMode() const;
  int PageConvNum() const;
  int GroupNum() const;

  // Reads an int parameter; false when it has no value.
  bool ReadInt(PARAM_ID id, int32_t* value);
  // Writes to the error log, or formats into the message buffer first.
  void Log(const char* text);
  void LogF(const char* format, ...) __attribute__((format(printf, 2, 3)));

  IPrtInfoSet* m_prt = nullptr;
  CCorvelStructCTRL* m_holder = nullptr;
  CDebugLog* m_log = nullptr;
  std::unique_ptr<CHTModule> m_module;

  int32_t m_outMask[kGroupMax][kInkMax] = {};
  int32_t m_allInkNum = 0;
  int32_t m_allInkCode[kInkMax] = {};
  ZRHR_IMAGE_INFO m_images[kImageMax] = {};
  int32_t m_imageCodes[kImageMax][kInkMax] = {};
  int32_t m_imageNum = 0;
  int32_t m_repeatMode = 0;
  int32_t m_continue = 0;
  int32_t m_pageVOffset = 0;
  int32_t m_lowestBottom = 0;
  char m_message[kMessageSize] = {};
  bool m_clearOwed = false;
  // The shared clearing: its parts (0: none), the next part to take and
  // the parts done.
  static constexpr int kClearPartsPerThread = 2;
  int m_clearParts = 0;
  std::atomic<int> m_clearNext{0};
  std::atomic<int> m_clearDone{0};
  CWorkerPool m_pool;
  // The parameter store as the library instances reach it: instances set up
  // or running on several threads read it at once, and a write (the engine's
  // ink order, the library's shared caches) must not meet a read.
  struct StoreAccess {
    HT_GET_VALUE_FUNC get = nullptr;
    void* get_context = nullptr;
    HT_SET_VALUE_FUNC set = nullptr;
    void* set_context = nullptr;
    std::shared_mutex lock;
  };
  StoreAccess m_store;
  HT_CCC_DATA_ST m_ccc[kConvMax] = {};
  int32_t m_cccImage[kConvMax] = {};
  int32_t m_cccNum = 0;
};

template <class HandleOf>
void CHalftoneStageCore::FindHeldLines(HandleOf handle_of, int32_t* current, int32_t* held) {
  *current = 0;
  *held = 0;
  for (int t = 0; t < kWorkerMax && m_module; ++t) {
    void* h = handle_of(t);
    if (h == nullptr) continue;
    int32_t u = 0;
    if (m_module->GetUnprocessedLineNum(h, &u) == ZRHR_OK && u != 0) {
      *current = t;
      *held = u;
      return;
    }
  }
}

// True when [p, p + bytes) lies inside the buffer.
inline bool Inside(const std::vector<uint8_t>& buffer, const uint8_t* p, int64_t bytes) {
  if (bytes < 0 || p == nullptr) return false;
  const uint8_t* b = buffer.data();
  return p >= b && p <= b + buffer.size() && bytes <= static_cast<int64_t>(buffer.size()) - (p - b);
}
inline int PerInk(const HT_DO_OUTPUT_ST& o) { return o.inkNum > 0 ? o.outputLineSize / o.inkNum : 0; }

// The core of a stage object; null for an object without one.
CHalftoneStageCore* CoreOf(CHalftoneData* stage);

// Parameter-store callbacks handed to the halftone library.
HT_GET_VALUE_FUNC StoreGetter(IPrtInfoSet* prt, void** context);
HT_SET_VALUE_FUNC StoreSetter(IPrtInfoSet* prt, void** context);

}  // namespace zr::stage
