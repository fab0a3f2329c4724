/*
 * Turns halftoned bands into printer commands by feeding them to a microweave library and passing
 * its bytes to the spooler. CreateInstance loads the library, StartPage opens a handle per stacked
 * layer, and WriteBand sends bands to DoMicroWeave, through DoMultiLevel when levels must be split
 * first. With one layer the output goes straight to the spooler; with several, threads fill a
 * queue per layer and SendQueued joins the queues in layer order. EndPage closes the page in the
 * library and EndJob terminates the handles. The layer count, inks and feed unit set at page start
 * govern the bands that follow.
 */
#include "render/writer/Rastel2PrintData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/pmindex/PrintModeControl.h"
#include "render/stage/HalftoneDirect.h"
#include "render/stage/StageCore.h"
#include "render/stage/StageThreads.h"
#include "render/stage/StoreValues.h"

namespace {

enum : PARAM_ID {
  kIdMwModule = 265,
  kIdMwResource = 266,
  kIdThreadNum = 289,
  kIdPrtResX = 770,
  kIdPrtResY = 771,
  kIdPageKind = 777,
  kIdMwGroups = 791,
  kIdHtResX = 1566,
  kIdHtResY = 1567,
  kIdBitsPerColor = 1568,
  kIdStackedNum = 1610,
  kIdMlhtNum = 1645,
  kIdMlhtMode = 2341,
};

constexpr int kMwResourceKind = 4;
// The one hex digit WithWriterModule replaces: 0x0D300002 becomes 0x0D000002 before the writer's
// module bits are set, so class and detail survive.
constexpr int kModuleMask = 0x00F00000;

// A result as the writer reports it: the library's class and detail under
// the writer's module byte.
int WithWriterModule(int r) { return r == ZRHR_OK ? r : (r & ~kModuleMask) | ZRHR_MOD_PRINTDATA; }

// ESC ( v: relative vertical move of `lines` print lines.
void VerticalMove(int32_t lines, uint8_t out[9]) {
  const uint8_t head[5] = {0x1B, 0x28, 0x76, 0x04, 0x00};
  std::memcpy(out, head, 5);
  // The count goes out low byte first: 300 lines (0x12C) become 2C 01 00 00. Shifting an unsigned
  // copy keeps the result defined for a negative count too.
  const auto v = static_cast<uint32_t>(lines);
  for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Workers must be joined and handles terminated while the members they use still exist, so this
// happens here and not in member destruction.
CRastel2PrintData::~CRastel2PrintData() { CRastel2PrintData::ReleaseObjects(); }

// The multi-level count wins over the stacked count, and a missing or zero value falls through to
// the next, ending at one layer. A negative value is returned as it is; InitializeMicroWeave
// refuses it.
int CRastel2PrintData::GetStackedHTNum() {
  int32_t n = 0;
  if (ReadInt(kIdMlhtNum, &n) && n != 0) return n;
  if (ReadInt(kIdStackedNum, &n) && n != 0) return n;
  return 1;
}

// ---------------------------------------------------------------------------
// Instance and job.

int CRastel2PrintData::CreateInstance(int spool_type, void* callback, void* context) {
  int r = CPrintDataBase::CreateInstance(spool_type, callback, context);
  if (r != ZRHR_OK) return r;
  // Spool types 2 and 3 hand the planes to the host and never call the
  // microweave library: a job of theirs needs none.
  if (!IsEnableCommandCreate()) return ZRHR_OK;
  const std::string path = zr::stage::ReadPathParam(m_prt, kIdMwModule);
  if (path.empty()) return Fail(int{ZRHR_ERR_FILE} | ZRHR_MOD_PRINTDATA, "MicroweaveModule path = ZR_NULL\n");
  m_mw.reset(new (std::nothrow) CIRACModule(path.c_str()));
  if (!m_mw) return Fail(int{ZRHR_ERR_MEMORY} | ZRHR_MOD_PRINTDATA, "new fail(Microweave Module)\n");
  r = m_mw->Open();
  if (r != 0) {
    // A module that did not open is dropped, so later tests of m_mw find none. The reply -1 is
    // reported as a wrong path, other failures as an unreadable module.
    m_mw.reset();
    if (r == -1)
      return Fail(int{ZRHR_ERR_FILE} | ZRHR_MOD_PRINTDATA, "Microweave module path wrong [%s]\n", path.c_str());
    return Fail(int{ZRHR_ERR_READ} | ZRHR_MOD_PRINTDATA, "Microweave module wrong [%s]\n", path.c_str());
  }
  const std::string resource = zr::stage::ReadPathParam(m_prt, kIdMwResource);
  // The resource file is optional, but a path that is given must pass the format check here,
  // before any page starts.
  if (!resource.empty()) {
    CPrintModeControl check;
    r = check.CheckFormat(resource.c_str(), kMwResourceKind);
    if (r != 0)
      return Fail(WithWriterModule(r), "Microweave resource file or path wrong [%s]\n", resource.c_str());
  }
  return ZRHR_OK;
}

// Each open handle is terminated and cleared even after one has failed, so a second call finds
// nothing left to do; the first error is the one returned. EndJob passes flag 1, ReleaseObjects 0.
int CRastel2PrintData::TerminateInstances(int flag) {
  int first = ZRHR_OK;
  for (void*& h : m_handles) {
    if (h == nullptr) continue;
    const int r = m_mw ? m_mw->Terminate(h, flag) : ZRHR_OK;
    h = nullptr;
    if (r != ZRHR_OK && first == ZRHR_OK) first = r;
  }
  return first;
}

int CRastel2PrintData::ReleaseObjects() {
  // Order matters: the workers call into the library through the handles, so they are joined
  // first, and the handles are terminated while the module is still loaded.
  StopWorkers();
  if (m_mw) {
    TerminateInstances(0);
    m_mw.reset();
  }
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  for (OutputQueue& q : m_queues) std::vector<std::vector<uint8_t>>().swap(q.chunks);
  m_dumps.clear();
  return CPrintDataBase::ReleaseObjects();
}

int CRastel2PrintData::DeleteInstance() {
  const int r = CPrintDataBase::DeleteInstance();
  // When the base refuses the deletion the objects stay in place, and the destructor releases them
  // later.
  if (r == ZRHR_OK) ReleaseObjects();
  return r;
}

int CRastel2PrintData::StartJob() {
  const char* folder = m_log != nullptr ? m_log->GetImagePath() : nullptr;
  // Plane dumps are written only when the log names an image folder; the choice holds for the
  // whole job.
  m_dumpOn = folder != nullptr && folder[0] != '\0';
  m_dumps.clear();
  return CPlanePrintData::StartJob();
}

// ---------------------------------------------------------------------------
// Pages.

int CRastel2PrintData::OpenStackedDumps() {
  m_dumps.clear();
  if (!m_dumpOn || m_log == nullptr || m_holder == nullptr) return ZRHR_OK;
  // These defaults stand for a parameter the store lacks: resolution 0 and one bit per colour.
  int32_t res_x = 0, res_y = 0, bits = 1;
  ReadInt(kIdPrtResX, &res_x);
  ReadInt(kIdPrtResY, &res_y);
  ReadInt(kIdBitsPerColor, &bits);
  const CCorvelStructCTRL::InkSet& all = m_holder->GetInkSetAll();
  const ZRHR_CONVERT_INFO* convs = m_holder->GetConvInfo();
  const ZRHR_IMAGE_INFO* images = m_holder->GetImageInfo();
  const int conv_num = std::clamp(m_holder->GetConvNum(), 0, 10);
  const int layers = std::clamp(m_layerNum, 0, kLayerMax);
  char name[64];
  for (int c = 0; c < conv_num; ++c) {
    const int i = convs[c].image_index;
    // The page size of a dump comes from images[i], so a conversion whose image index is out of
    // range gets none.
    if (i < 0 || i >= m_holder->GetImageNum()) continue;
    for (int s = 0; s < layers; ++s)
      for (int j = 0; j < std::clamp(all.num, 0, kInkMax); ++j) {
        // One dump per conversion, layer and ink: conversion 0, second layer, fourth ink gives
        // StackedHT_Conv0_s1_ch3.
        std::snprintf(name, sizeof name, "StackedHT_Conv%d_s%d_ch%d", c, s, j);
        int32_t code = all.code[j];
        auto dump = std::make_unique<CBufferWriter>();
        dump->Initialize(1);
        if (dump->StartPageHalftoneData(m_log->GetImagePath(), name, res_x, res_y, images[i].image_size_x,
                                        images[i].image_size_y, 1, &code, 1, bits) != 0)
          return Fail(kOutputRefused, "Fail [Debug] file open()\n");
        m_dumps.push_back(std::move(dump));
      }
  }
  return ZRHR_OK;
}

// Sets up the page in a fixed order: layer count and inks first, because the dumps and the library
// setup read them, then the library, then the base's page start. Output is held back from before
// the library setup until the base has succeeded.
int CRastel2PrintData::StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes,
                                 void* reserved, int page_value) {
  if (holder == nullptr || codes == nullptr || ht_codes == nullptr) return ZRHR_ERR_PARAM;
  if (!m_spooler) return ZRHR_ERR_INTERNAL;
  m_holder = holder;
  m_layerNum = GetStackedHTNum();
  m_inkNum = std::clamp(ink_num, 0, kInkMax);
  // Copied because the library's record points at these member arrays, not at the caller's.
  for (int i = 0; i < m_inkNum; ++i) {
    m_inkCodes[i] = codes[i];
    m_htCodes[i] = ht_codes[i];
  }
  int r = OpenStackedDumps();
  if (r != ZRHR_OK) return r;
  // The library's page-start commands must follow the page-start phases.
  m_spooler->ReserveMWCommand(1);
  if (IsEnableCommandOut()) {
    if (m_spooler->SetEnterApiMaker() != 1) r = kOutputRefused;
    if (r == ZRHR_OK) r = InitializeMicroWeave();
  }
  // Runs while the library's commands are still reserved, which lets the base write its page-start
  // phases ahead of them.
  if (r == ZRHR_OK) r = CPrintDataBase::StartPage(holder, ink_num, codes, ht_codes, reserved, page_value);
  // A failed page start must not leave later output held back for ever.
  if (r != ZRHR_OK) {
    m_spooler->DiscardMWCommand();
    return r;
  }
  if (m_spooler->ReserveMWCommand(0) != 1) return kOutputRefused;
  if (IsEnableCommandOut() && m_spooler->Flush() != 1) return kOutputRefused;
  // Until EndPage stores the real value, EndJob sees a non-zero one.
  m_lastTerminate = 1;
  return ZRHR_OK;
}

// Adapts the spooler's int reply to the 1 or 0 that the library's output callback returns; the
// flag argument is not used.
int8_t CRastel2PrintData::SpoolToSpooler(void* spooler, uint8_t* data, int32_t size, int8_t) {
  return COutputSpooler::SpoolOut(spooler, reinterpret_cast<signed char*>(data), size) != 0 ? 1 : 0;
}

// Fills one record with what the layers share, then changes only the output queue and head number
// for each layer. The layer count is bounded first because it indexes arrays of kLayerMax entries.
int CRastel2PrintData::InitializeMicroWeave() {
  if (m_layerNum > kLayerMax || m_layerNum < 1) return ZRHR_ERR_UNSUPPORTED;
  if (!m_mw) return ZRHR_ERR_INTERNAL;
  MW_INIT_PARAM_ST rec{};
  void* ctx = nullptr;
  rec.m_getValueFunc = zr::stage::StoreGetter(m_prt, &ctx);
  rec.m_getValueParam = ctx;
  rec.leftMargin = 0;
  rec.inkNum = m_inkNum;
  rec.hr_inkCode = m_inkCodes;
  rec.ht_inkCode = m_htCodes;
  rec.m_repeatModeFlg = m_repeatMode;
  rec.ht_image_info_num = m_holder->GetImageNum();
  rec.ht_conv_info_num = m_holder->GetConvNum();
  rec.p_base_info = const_cast<ZRHR_BASE_INFO*>(m_holder->GetBaseInfo());
  rec.p_image_info = m_holder->GetImageInfo();
  rec.p_conv_info = const_cast<ZRHR_CONVERT_INFO*>(m_holder->GetConvInfo());
  // Emptied first, so a failure for which the library writes no text does not print an earlier
  // message.
  m_mwMessage[0] = '\0';
  rec.errText = m_mwMessage;
  rec.errTextSize = kMessageSize;
  // The library's API trace goes with the plug-in's own log.
  rec.log = m_log != nullptr ? m_log->GetLogPtr() : nullptr;
  auto fail = [&](int r, int layer) {
    // A null handle makes TerminateInstances and EachLayer pass over this layer. Layers opened
    // before it keep theirs until they are terminated.
    m_handles[layer] = nullptr;
    return Fail(r, "Microweave Initialize fail\n%s", m_mwMessage);
  };
  if (m_layerNum == 1) {
    // Straight to the spooler (the queue only notes a refusal).
    OutputQueue& q = m_queues[0];
    q.index = 0;
    // Without a switch SpoolOut never queues, so a single layer's bytes go to the spooler as they
    // come.
    q.queueSwitch = nullptr;
    q.spooler = m_spooler.get();
    q.chunks.clear();
    q.lost = q.refused = false;
    rec.rasterOut = &SpoolOut;
    rec.rasterOutParam = &q;
#if !ZR_MWQ3
    rec.escHeadNo = 0;
#endif
    m_initRecord = rec;
    const int r = m_mw->Initialize(&m_handles[0], &rec);
    if (r != ZRHR_OK) return fail(r, 0);
    return ZRHR_OK;
  }
  for (int i = 0; i < m_layerNum; ++i) {
    OutputQueue& q = m_queues[i];
    q.index = i;
    // The layers share this switch. DoMicroWeaveThreads raises it only while layers are being
    // woven; when it is 0, as at page end, output goes straight to the spooler.
    q.queueSwitch = &m_queueSwitch;
    q.spooler = m_spooler.get();
    q.chunks.clear();
    q.lost = q.refused = false;
    rec.rasterOut = &SpoolOut;
    rec.rasterOutParam = &q;
#if ZR_MWQ3
    // The Q3 family has no stacked layers; its record names no head.
    return Fail(ZRHR_ERR_INTERNAL, "Microweave layers are not supported\n");
#else
    // Heads count from 1, so layers 0 and 1 are heads 1 and 2.
    rec.escHeadNo = i + 1;
    m_initRecord = rec;
    const int r = m_mw->Initialize(&m_handles[i], &rec);
    if (r != ZRHR_OK) return fail(r, i);
    // Read after the call, since the record starts zeroed and the library supplies the value. The
    // last layer's unit serves for all of them, and DoMicroWeave refuses a stacked band while it
    // is below 1.
    m_feedUnit = rec.escLineNum;
#endif
  }
  return ZRHR_OK;
}

// Callback through which the library hands over its bytes; 1 means taken, 0 refused. It may run on
// a worker thread, yet needs no lock for the queue, because one thread alone weaves a given layer
// at a time.
int8_t CRastel2PrintData::SpoolOut(void* queue, uint8_t* data, int32_t size, int8_t flag) {
  auto* q = static_cast<OutputQueue*>(queue);
  if (q == nullptr) return 0;
  if (q->queueSwitch == nullptr || *q->queueSwitch == 0) {
    const int8_t ok = SpoolToSpooler(q->spooler, data, size, flag);
    // Remembered besides being returned, so that Refused() finds it even if the library goes on
    // and reports success.
    if (ok == 0) q->refused = true;
    return ok;
  }
  // A chunk that cannot be kept is output lost: refuse it and remember, so
  // that the band reports it.
  if (q->chunks.size() >= kQueueChunkMax || size < 0 || (size > 0 && data == nullptr)) {
    q->lost = true;
    return 0;
  }
  // The library is the caller here, so an allocation failure is caught and turned into a refusal
  // instead of being thrown through its code.
  try {
    q->chunks.emplace_back(data, data + size);
  } catch (const std::bad_alloc&) {
    q->lost = true;
    return 0;
  }
  return 1;
}

int CRastel2PrintData::CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) {
  return WriteBand(set, ink_num, ink_codes, flush, true);
}

// Answers 2 when a band may come in parts, else 0. Stacked layers and multi-level pages are
// excluded; DoMultiLevel writes its own API-entry marker on each call that yields lines, so a
// continued part could not leave it out. Depends on the layer count StartPage stored.
int CRastel2PrintData::TakesBandParts() {
  int32_t levels = 0;
  return IsEnableCommandCreate() != 0 && IsEnableCommandOut() != 0 && m_layerNum == 1 &&
                 (!ReadInt(kIdMlhtNum, &levels) || levels < 1)
             ? 2
             : 0;
}

// Continues a band that CreatePrintData began: no second API-entry marker is written and no flush
// is asked for.
int CRastel2PrintData::ContinuePrintData(CHTOutputSet& set, int ink_num, int* ink_codes) {
  return WriteBand(set, ink_num, ink_codes, 0, false);
}

// Chooses the band's route. Types that hand planes to the host leave at once; otherwise the base
// sees the band first, and then either DoMicroWeave takes it as it is or DoMultiLevel splits it.
int CRastel2PrintData::WriteBand(CHTOutputSet& set, int ink_num, int* ink_codes, int flush, bool enter) {
  if (!IsEnableCommandCreate()) return CPlanePrintData::CreatePrintData(set, ink_num, ink_codes, flush);
  if (set.HasLines()) {
    const int r = CPrintDataBase::CreatePrintData(set, ink_num, ink_codes, flush);
    if (r != ZRHR_OK) return r;
  }
  if (!IsEnableCommandOut()) return ZRHR_OK;
  int32_t levels = 0;
  if (!ReadInt(kIdMlhtNum, &levels) || levels < 1) {
    // Without levels an empty band has nothing to write. With levels it goes on to DoMultiLevel,
    // where a flush can still bring out lines held from earlier bands.
    if (!set.HasLines()) return ZRHR_OK;
    if (enter && m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
    return DoMicroWeave(set, 0);
  }
  return DoMultiLevel(set, ink_num, ink_codes, flush);
}

// Splits a packed halftone into one plane set per level and weaves them as stacked layers. It maps
// each group's planes to page inks, gathers them into one block if needed, lets m_mlht separate
// the levels, then wraps each level in a record for DoMicroWeave.
int CRastel2PrintData::DoMultiLevel(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) {
  int32_t levels = 0, bits = 0, prt_x = 0, prt_y = 0, mode = 0, res_x = 0, res_y = 0;
  ReadInt(kIdMlhtNum, &levels);
  if (!ReadInt(kIdBitsPerColor, &bits) || !ReadInt(kIdPrtResX, &prt_x) || !ReadInt(kIdPrtResY, &prt_y) ||
      !ReadInt(kIdMlhtMode, &mode) || !ReadInt(kIdHtResX, &res_x) || !ReadInt(kIdHtResY, &res_y))
    return Fail(ZRHR_ERR_INTERNAL, "Multi-level parameter missing\n");
  if (set.layers.empty() || set.layers[0].group_output.empty() || m_holder == nullptr || m_holder->GetImageNum() < 1)
    return ZRHR_OK;
  const std::vector<HT_DO_OUTPUT_ST>& group = set.layers[0].group_output;
  const HT_DO_OUTPUT_ST& first = group[0];
  const ZRHR_IMAGE_INFO& im = m_holder->GetImageInfo()[0];
  if (im.image_res_x <= 0 || first.inkNum < 1) return ZRHR_ERR_PARAM;
  // Image width scaled to res_x: 2880 pixels at 360 with res_x 720 give 5760. The product is taken
  // in 64 bits so that it cannot overflow an int.
  const int width = static_cast<int>(int64_t{im.image_size_x} * res_x / im.image_res_x);
  // Stays at zero height for a band without lines, which is how a pure flush reaches the
  // converter.
  ZRHR_RECT rect{0, 0, width, 0};
  if (set.HasLines()) {
    rect.top = set.v_pos;
    rect.bottom = set.v_pos + set.line_num;
  }
  // The library reads, for each of the value-791 output groups, the page's
  // inks in page order, the groups' planes one after another. The levels are
  // split from that layout: a group carrying every page ink is taken as it
  // comes, a group of fewer inks is placed by its ink codes, blank where it
  // has no plane. A page that cannot be laid out so is refused, never
  // printed short.
  int32_t blocks = 0;
  if (!ReadInt(kIdMwGroups, &blocks) || blocks < 1)
    return Fail(ZRHR_ERR_INTERNAL, "Multi-level parameter missing\n");
  // A page that reports no output groups counts as having one.
  const int groups = std::max(m_holder->GetOutGroupNum(), 1);
  if (groups != blocks || static_cast<int>(group.size()) < groups)
    return Fail(ZRHR_ERR_UNSUPPORTED, "Multi-level output groups (%d) differ from the microweave groups (%d)\n",
                std::min(groups, static_cast<int>(group.size())), blocks);
  // Multiplied in 64 bits, so a huge group count cannot wrap round and slip under the limit.
  if (m_inkNum < 1 || int64_t{blocks} * m_inkNum > kInkMax)
    return Fail(ZRHR_ERR_UNSUPPORTED, "Multi-level planes (%d groups of %d inks) exceed %d\n", blocks, m_inkNum,
                kInkMax);
  const int inks = blocks * m_inkNum;
  // slot[g * inks of the page + k]: the plane of group g's record printing
  // page ink k, -1 for none.
  std::vector<int> slot(static_cast<size_t>(inks), -1);
  for (int g = 0; g < groups; ++g) {
    const HT_DO_OUTPUT_ST& o = group[static_cast<size_t>(g)];
    if (o.inkNum < 1 || o.inkNum > m_inkNum || o.outputLineSize < 0)
      return Fail(ZRHR_ERR_PARAM, "Multi-level output group %d holds %d inks of the page's %d\n", g, o.inkNum,
                  m_inkNum);
    for (int i = 0; i < o.inkNum; ++i) {
      // With page inks 5, 7, 9 and a second group holding 9, 5, ink 9 is at position 2 and ink 5
      // at 0, so slot[5] = 0 and slot[3] = 1; slot[4] keeps -1 and prints blank.
      const int k = o.inkNum == m_inkNum ? i : GetInkPosition(m_inkNum, m_inkCodes, o.inkCode[i]);
      // max() keeps the index in range for an ink that was not found; the test on k then refuses
      // it. A slot already filled means the ink came twice.
      int& at = slot[static_cast<size_t>(g * m_inkNum + std::max(k, 0))];
      if (k < 0 || at >= 0)
        return Fail(ZRHR_ERR_PARAM, "Multi-level output group %d ink %d is not one of the page's inks once\n", g,
                    o.inkCode[i]);
      at = i;
    }
  }
  unsigned char* src = first.outputData;
  int src_line = first.outputLineSize / first.inkNum, src_ink = first.inkOffset;
  const int64_t H = int64_t{rect.bottom} - rect.top;
  // Only a single group with all page inks can be read in place: the converter takes one source
  // pointer and one ink step, which cannot span separate group buffers.
  const bool as_given = groups == 1 && first.inkNum == m_inkNum;
  if (!as_given && H > 0) {
    // One block of the band's lines, ink after ink, group after group.
    const int64_t line = (int64_t{width} * 2 + 7) / 8;
    // The copy below takes `line` bytes from each source line, so a group with shorter lines or no
    // data is refused before anything is read.
    for (int g = 0; g < groups; ++g)
      if (group[static_cast<size_t>(g)].outputLineSize / group[static_cast<size_t>(g)].inkNum < line ||
          group[static_cast<size_t>(g)].outputData == nullptr)
        return ZRHR_ERR_PARAM;
    // The ink step and the offsets derived from it are handed on as int, so the whole block must
    // fit in one.
    if (line * H * inks > 0x7FFFFFFF) return ZRHR_ERR_PARAM;
    try {
      // Zero filling is what makes a page ink without a plane blank, since the copy loop skips its
      // slot.
      m_mlhtGather.assign(static_cast<size_t>(line * H * inks), 0);
    } catch (const std::bad_alloc&) {
      return ZRHR_ERR_MEMORY;
    }
    for (int j = 0; j < inks; ++j) {
      const int i = slot[static_cast<size_t>(j)];
      if (i < 0) continue;
      const HT_DO_OUTPUT_ST& o = group[static_cast<size_t>(j / m_inkNum)];
      // Source lines may be longer than `line`; stepping by their own length drops the padding.
      const int64_t from_line = o.outputLineSize / o.inkNum;
      // Each ink takes line * H bytes: with 1440-byte lines and 100 lines, ink 3 starts at byte
      // 432000.
      uint8_t* to = m_mlhtGather.data() + j * line * H;
      for (int64_t y = 0; y < H; ++y)
        std::memcpy(to + y * line, o.outputData + int64_t{i} * o.inkOffset + y * from_line, static_cast<size_t>(line));
    }
    src = m_mlhtGather.data();
    src_line = static_cast<int>(line);
    src_ink = static_cast<int>(line * H);
  }
  std::vector<unsigned char*> planes(static_cast<size_t>(levels), nullptr);
  ZRHR_RECT out{};
  int line_bytes = 0, ink_bytes = 0;
  // The converter may keep lines back for a later call, so `out` tells which lines came out and
  // can differ from `rect`, or be empty.
  int r = m_mlht.Ht2Mlht(levels, inks, m_inkCodes, res_x, res_y, bits, src, rect, src_line, src_ink, planes.data(),
                         out, line_bytes, ink_bytes, flush);
  if (r != ZRHR_OK) return r;
  const int lines = out.bottom - out.top;
  // Nothing came out yet, so the band ends well, without an API-entry marker.
  if (lines <= 0) return ZRHR_OK;
  // Each level: one record over every group's planes.
  CHTOutputSet split;
  try {
    split.layers.resize(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) {
      // Starts from the first group's record to carry over its other fields; those describing the
      // planes are then set to the converter's layout.
      HT_DO_OUTPUT_ST rec = first;
      rec.outputData = planes[i];
      rec.inkOffset = ink_bytes;
      rec.outputLineNum = lines;
      rec.inkNum = inks;
      // The page's inks repeat for each group: 5, 7, 9 with two groups give 5, 7, 9, 5, 7, 9.
      for (int j = 0; j < inks; ++j) rec.inkCode[j] = m_inkCodes[j % m_inkNum];
      rec.outputLineSize = inks * line_bytes;
      rec.vPos = out.top;
      split.layers[i].group_output.push_back(rec);
    }
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  // Position and line count follow the converter's output, not the band that came in, because
  // lines may have been held back.
  split.v_pos = out.top;
  split.line_num = lines;
  (void)ink_num;
  (void)ink_codes;
  if (m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
  // The 1 says that the records already hold the planes of all groups; left out, DoMicroWeave
  // would multiply the ink count by the group count again.
  return DoMicroWeave(split, 0, 1);
}

// Compares a plane line with the width the library reads. An image 1001 pixels wide at 360,
// printed at 720 with 2 bits, needs 2002 dots or 501 bytes. If a value for the sum is missing, the
// check is passed over and the band goes on.
int CRastel2PrintData::CheckLineSize(const HT_DO_OUTPUT_ST& out) {
  int32_t res = 0, bits = 0;
  if (out.inkNum < 1 || m_holder == nullptr || m_holder->GetImageNum() < 1 || !ReadInt(kIdPrtResX, &res) ||
      !ReadInt(kIdBitsPerColor, &bits))
    return ZRHR_OK;
  const ZRHR_IMAGE_INFO& im = m_holder->GetImageInfo()[0];
  if (im.image_res_x <= 0) return ZRHR_OK;
  const int64_t width = int64_t{im.image_size_x} * res / im.image_res_x;
  const int64_t needed = (width * bits + 7) / 8;
  // The library reads whole print lines: a shorter halftone line would be
  // read past its end.
  if (out.outputLineSize / out.inkNum < needed)
    return Fail(ZRHR_ERR_PARAM, "Halftone line of %d bytes is shorter than the print line (%lld bytes)\n",
                out.outputLineSize / out.inkNum, static_cast<long long>(needed));
  return ZRHR_OK;
}

// Feeds one band to the library. A single layer goes in one call; stacked layers are cut into
// blocks of at most one feed unit, woven side by side and sent block by block. `groups` below 1
// means the page's own group count.
int CRastel2PrintData::DoMicroWeave(CHTOutputSet& set, int page_end, int groups) {
  if (set.layers.empty() || m_layerNum < 1) return ZRHR_OK;
  // Line sizes are checked for the layers before the raster phase is set, so a short band is
  // refused with nothing of it written.
  if (page_end != 1 && set.line_num > 0)
    for (int i = 0; i < m_layerNum && i < static_cast<int>(set.layers.size()); ++i)
      if (!set.layers[i].group_output.empty())
        if (const int r = CheckLineSize(set.layers[i].group_output[0]); r != ZRHR_OK) return r;
  if (groups < 1) groups = std::max(m_holder != nullptr ? m_holder->GetOutGroupNum() : 1, 1);
  if (m_layerNum == 1) {
    if (set.layers[0].group_output.empty() || m_handles[0] == nullptr) return ZRHR_ERR_INTERNAL;
    const HT_DO_OUTPUT_ST& out = set.layers[0].group_output[0];
    MW_DO_PARAM_ST p{};
    p.inkNum = out.inkNum * groups;
    p.inkOffset = out.inkOffset;
    // Groups are presented as more inks: two groups of 4 inks at 400 bytes a line become 8 inks
    // and 800 bytes. Their planes must therefore follow one another at inkOffset.
    p.size = groups * out.outputLineSize;
    p.data = page_end == 1 ? nullptr : out.outputData;
    p.htLineNum = set.line_num;
    p.vPosition = set.v_pos;
    p.bPageEnd = page_end;
    if (m_spooler->SetPhase(kPhaseRaster) != 1) return kOutputRefused;
    ClearRefused();
    const int r = m_mw->DoMicroWeave(m_handles[0], &p);
    // Passes the host refused are lost output, whatever the library made of it.
    if (Refused()) return Fail(kOutputRefused, "Microweave output refused\n");
    if (r != ZRHR_OK) return Fail(r, "Microweave Execute fail\n");
    return ZRHR_OK;
  }
  if (static_cast<int>(set.layers.size()) < m_layerNum) return ZRHR_ERR_PARAM;
  if (m_feedUnit < 1) return Fail(ZRHR_ERR_INTERNAL, "Microweave feed unit unknown\n");
  const int unit = m_feedUnit;
  const int lines = set.line_num, y0 = set.v_pos;
  if (lines <= 0) return ZRHR_OK;
  if (m_spooler->SetPhase(kPhaseRaster) != 1) return kOutputRefused;
  int32_t threads = -1;
  if (!ReadInt(kIdThreadNum, &threads)) threads = -1;
  m_threadNum = threads;
  // May live on the stack, because DoMicroWeaveThreads does not return while a layer is still
  // reading its record.
  MW_DO_PARAM_ST records[kLayerMax] = {};
  // Rounded up so that a remainder gets its own block: 100 lines with a unit of 48 give blocks of
  // 48, 48 and 4 lines, at y0, y0 + 48 and y0 + 96.
  const int chunks = (lines + unit - 1) / unit;
  for (int k = 0; k < chunks; ++k) {
    const int n = (k == chunks - 1 && lines % unit != 0) ? lines % unit : unit;
    for (int i = 0; i < m_layerNum; ++i) {
      if (set.layers[i].group_output.empty()) return ZRHR_ERR_PARAM;
      const HT_DO_OUTPUT_ST& out = set.layers[i].group_output[0];
      MW_DO_PARAM_ST& p = records[i];
      p.inkNum = out.inkNum;
      p.inkOffset = out.inkOffset;
      p.size = out.outputLineSize;
      // Start of the block within a plane: 400 bytes a line over 4 inks, block 2 and unit 48 give
      // 9600. The library adds the ink offset from its record.
      const int64_t offset = out.inkNum > 0 ? int64_t{out.outputLineSize} * k * unit / out.inkNum : 0;
      p.data = page_end == 1 || out.outputData == nullptr ? nullptr : out.outputData + offset;
      p.htLineNum = n;
      p.vPosition = y0 + k * unit;
      p.bPageEnd = page_end;
    }
    // A failed chunk would leave a hole in the page: stop there.
    const int r = DoMicroWeaveThreads(records, y0 + k * unit, n);
    if (r != ZRHR_OK) return Fail(r, "Microweave Execute fail\n");
  }
  return ZRHR_OK;
}

void* CRastel2PrintData::WorkerEntry(void* self) {
  static_cast<CRastel2PrintData*>(self)->Worker();
  return nullptr;
}

void CRastel2PrintData::Worker() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // The generation is tested under the lock, so a round announced while this thread was busy is
    // still noticed, and a round already seen does not wake it again.
    m_workCv.wait(lock, [&] { return m_stop || m_generation != seen; });
    if (m_stop) return;
    seen = m_generation;
    RunLayers(lock);
  }
}

// Takes layers until none is left; called by the workers and by the thread that started the round.
// The lock must be held on entry and is held again on return.
void CRastel2PrintData::RunLayers(std::unique_lock<std::mutex>& lock) {
  // A layer is handed out once, so its handle, record, result and queue are
  // touched by one thread alone.
  while (m_counter < m_layerNum) {
    const int layer = m_counter++;
    // Released for the library call alone, which lets the layers run side by side while the
    // counters stay guarded.
    lock.unlock();
    const int r = m_mw->DoMicroWeave(m_handles[layer], &m_records[layer]);
    lock.lock();
    m_results[layer] = r;
    // Whoever finishes the last layer wakes the waiting caller. If that is the caller itself, its
    // wait finds the condition already true.
    if (++m_doneLayers == m_layerNum) m_doneCv.notify_one();
  }
}

// Keeps the running threads if the count is unchanged, otherwise joins them all and starts anew. A
// count of 0 leaves none. If one thread fails to start, those already started are stopped again.
int CRastel2PrintData::StartWorkers(int count) {
  if (m_workerNum == count) return ZRHR_OK;
  StopWorkers();
  m_stop = false;
  int r = ZRHR_OK;
  for (int t = 0; t < count; ++t) {
    m_workers[t] = CTHREAD_STRUCT_tag{};
    m_workers[t].entry = &WorkerEntry;
    m_workers[t].argument = this;
    r = ht_begin_thread(&m_workers[t]);
    if (r != ZRHR_OK) break;
    ++m_workerNum;
  }
  if (r != ZRHR_OK) StopWorkers();
  return r;
}

void CRastel2PrintData::StopWorkers() {
  if (m_workerNum > 0) {
    {
      // The flag is set under the mutex, so a worker between testing its condition and going to
      // sleep cannot miss it.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_workCv.notify_all();
    for (int t = 0; t < m_workerNum; ++t) ht_wait_multi_thread(&m_workers[t], 1);
  }
  m_workerNum = 0;
  // Cleared once no worker is left to read it, ready for the next start.
  m_stop = false;
}

int CRastel2PrintData::DoMicroWeaveThreads(MW_DO_PARAM_ST* records, int first_line, int lines) {
  // No thread count means one; a count of 0 or below would feed no layer.
  int threads = m_threadNum < 1 ? 1 : std::min(m_threadNum, kHtThreadMax);
  // More threads than layers would find no work: a count of 8 with 3 layers gives 3, that is two
  // workers and the caller.
  threads = std::min(threads, m_layerNum);
  // The calling thread is one of them.
  int result = StartWorkers(threads - 1);
  if (result == ZRHR_OK) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The whole round is set up under the lock before the generation changes, so a worker that
    // wakes for it sees complete state.
    for (int i = 0; i < m_layerNum; ++i) m_results[i] = ZRHR_OK;
    m_records = records;
    m_counter = 0;
    m_doneLayers = 0;
    m_queueSwitch = 1;
    ++m_generation;
    if (m_workerNum > 0) m_workCv.notify_all();
    RunLayers(lock);
    // Waits for finished layers, not handed-out ones: the caller may run out of work while a
    // worker is still weaving.
    m_doneCv.wait(lock, [&] { return m_doneLayers == m_layerNum; });
    m_queueSwitch = 0;
    m_records = nullptr;
  }
  for (int i = 0; result == ZRHR_OK && i < m_layerNum; ++i) result = m_results[i];
  // A chunk the queue could not keep fails the block even when the library reported success.
  for (int i = 0; result == ZRHR_OK && i < m_layerNum; ++i)
    if (m_queues[i].lost) result = ZRHR_ERR_MEMORY;
  if (result != ZRHR_OK) {
    // The queues of all layers are emptied, so that bytes of a failed block cannot go out with
    // later output.
    for (int i = 0; i < m_layerNum; ++i) {
      m_queues[i].chunks.clear();
      m_queues[i].lost = false;
    }
    return result;
  }
  const int unit = m_feedUnit;
  const int done = ((first_line % unit) + lines) / unit * unit;
  // A call that completes no feed unit keeps its passes for the next block.
  if (done < unit) return ZRHR_OK;
  uint8_t move[9];
  VerticalMove(unit, move);
  return SendQueued(move, sizeof move);
}

// Joins the queued chunks, layer after layer, with `tail` behind them and hands the spooler a
// single block. The sum is taken first, to check it against the int length and reserve once. With
// no bytes at all nothing is sent.
int CRastel2PrintData::SendQueued(const uint8_t* tail, size_t tail_size) {
  size_t total = tail_size;
  for (int i = 0; i < m_layerNum; ++i)
    for (const auto& c : m_queues[i].chunks) total += c.size();
  int r = ZRHR_OK;
  if (total > static_cast<size_t>(INT32_MAX)) {
    r = ZRHR_ERR_MEMORY;
  } else if (total > 0) {
    std::vector<uint8_t> block;
    try {
      block.reserve(total);
      for (int i = 0; i < m_layerNum; ++i)
        for (const auto& c : m_queues[i].chunks) block.insert(block.end(), c.begin(), c.end());
      block.insert(block.end(), tail, tail + tail_size);
    } catch (const std::bad_alloc&) {
      r = ZRHR_ERR_MEMORY;
    }
    if (r == ZRHR_OK &&
        COutputSpooler::SpoolOut(m_spooler.get(), reinterpret_cast<signed char*>(block.data()),
                                 static_cast<int>(block.size())) == 0)
      r = Fail(kOutputRefused, "Microweave output refused\n");
  }
  // Emptied whether or not the send worked, so a failed block is not sent again by a later call.
  for (int i = 0; i < m_layerNum; ++i) std::vector<std::vector<uint8_t>>().swap(m_queues[i].chunks);
  return r;
}

void CRastel2PrintData::ClearRefused() {
  for (OutputQueue& q : m_queues) q.refused = false;
}

bool CRastel2PrintData::Refused() const {
  for (int i = 0; i < m_layerNum && i < kLayerMax; ++i)
    if (m_queues[i].refused) return true;
  return false;
}

// Runs `call` on each open handle, going on after a failure so that the others get their turn too.
// The first error is returned under the writer's module, but a refusal by the host outranks it.
// Without a first handle it succeeds and does nothing.
template <class Call>
int CRastel2PrintData::EachLayer(Call call) {
  if (m_handles[0] == nullptr || m_layerNum < 1 || !m_mw) return ZRHR_OK;
  // Passes of an unfinished feed unit go out first.
  if (m_layerNum >= 2) {
    // The calls below run with the switch at 0, so their output goes straight to the spooler and
    // would overtake bytes left in the queues.
    const int r = SendQueued(nullptr, 0);
    if (r != ZRHR_OK) return r;
  }
  int first = ZRHR_OK;
  ClearRefused();
  for (int i = 0; i < m_layerNum && i < kLayerMax; ++i) {
    if (m_handles[i] == nullptr) continue;
    const int r = call(m_handles[i]);
    if (r != ZRHR_OK && first == ZRHR_OK) first = WithWriterModule(r);
  }
  return Refused() ? kOutputRefused : first;
}

// Tells the library the page is over by a record with no data and bPageEnd set, given to each
// layer's handle.
int CRastel2PrintData::EndMicroWeavePage() {
  const int r = EachLayer([&](void* handle) {
    MW_DO_PARAM_ST p{};
    p.data = nullptr;
    p.htLineNum = 1;
    p.bPageEnd = 1;
    return m_mw->DoMicroWeave(handle, &p);
  });
  return r == ZRHR_OK ? r : Fail(r, "Microweave page end fail\n");
}

int CRastel2PrintData::EndPage(int terminate, int page_value) {
  StopWorkers();
  // In repeat mode the page counts as kind 0 whatever value was given, so it gets its page end
  // from the library; other kinds go without one here.
  const int kind = m_repeatMode != 0 ? 0 : page_value;
  // Kept for EndJob, which uses it to decide whether a last page still needs its end.
  m_lastTerminate = terminate;
  if (IsEnableCommandOut() && m_spooler) {
    if (m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
    if (kind == 0) {
      const int r = EndMicroWeavePage();
      if (r != ZRHR_OK) return r;
    }
  }
  // Comes last, so that the passes the library brought out stand ahead of whatever the base writes
  // to end the page.
  return CPrintDataBase::EndPage(terminate, page_value);
}

int CRastel2PrintData::EndJob() {
  int r;
  if (IsEnableCommandOut() && m_spooler) {
    if (m_spooler->SetEnterApiMaker() != 1) return kOutputRefused;
    int32_t kind = 0;
    // A missing value leaves 0, and EndJob then adds no page end.
    ReadInt(kIdPageKind, &kind);
    // A last banner or colour-base page got no page end at EndPage: its held
    // passes would never reach the printer.
    if (m_handles[0] != nullptr && kind != 0 && m_lastPageRepeat == 0 && m_lastTerminate != 0) {
      r = EndMicroWeavePage();
      if (r != ZRHR_OK) return r;
    }
  }
  // The handles are closed before the base ends the job; if one fails, its error is returned and
  // the base's job end is not run.
  r = TerminateInstances(1);
  if (r != ZRHR_OK) return Fail(r, "Microweave Terminate fail\n");
  return CPrintDataBase::EndJob();
}

int CRastel2PrintData::FlushMicroWeave() {
#if ZR_RDQ3
  // The Q3 library has no flush; its single layer never skips lines.
  return ZRHR_OK;
#endif
  return EachLayer([&](void* handle) { return m_mw->Flush(handle); });
}

// Moves the paper over blank lines between bands, for stacked layers only. Missing set-up makes it
// do nothing and succeed.
int CRastel2PrintData::SkipVPos(int from_line, int to_line) {
  if (m_layerNum < 2 || m_feedUnit < 1 || m_holder == nullptr || m_holder->GetImageNum() < 1) return ZRHR_OK;
  int32_t res = 0;
  if (!ReadInt(kIdPrtResY, &res)) return ZRHR_OK;
  const ZRHR_IMAGE_INFO& im = m_holder->GetImageInfo()[0];
  if (im.image_res_y <= 0) return ZRHR_ERR_PARAM;
  const int64_t a = int64_t{from_line} * res / im.image_res_y;
  const int64_t b = int64_t{to_line} * res / im.image_res_y;
  const int64_t unit = m_feedUnit;
  const int64_t gap = (a % unit) - a + (b - b % unit);
  // A gap of one unit or less is left without a move.
  if (gap <= unit) return ZRHR_OK;
  if (gap > INT32_MAX) return ZRHR_ERR_PARAM;
  // Passes still held must go out before the relative move, or they would print further down the
  // page.
  const int r = FlushMicroWeave();
  if (r != ZRHR_OK) return r;
  uint8_t move[9];
  VerticalMove(static_cast<int32_t>(gap), move);
  return COutputSpooler::SpoolOut(m_spooler.get(), reinterpret_cast<signed char*>(move), sizeof move) != 0
             ? ZRHR_OK
             : kOutputRefused;
}

// Reports 1 while the converter still holds lines that no band has brought out; an empty set with
// flush, passed through WriteBand, reaches them.
int CRastel2PrintData::GetRemaindMlhtData() { return m_mlht.GetBufferdLineNum() > 0 ? 1 : 0; }
