/*
 * Turns each band into dot planes for S stacked layers. For every conversion and worker one
 * library instance converts colour into ink amounts, two lines at a time, and S layer instances
 * halftone those same lines. StartPage makes and starts the instances. Each band then goes through
 * PrepareHalftoneBuffer, ClearOutputHalftoneBuffer, SetDoHalftoneParameter, Halftone and
 * GetHalftoneData in that order, because each step relies on sizes, pointers or records left by
 * the one before. RemainData drains lines the library still holds. Workers write only their own
 * records and buffer lines, on private copies of the output records.
 */
#include "render/stage/StackedHalftoneStage.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/stage/SlutSynthesis.h"
#include "render/stage/StoreValues.h"

using namespace zr::stage;

namespace {

// OR-ed onto codes that come back from library calls, to mark where they arose. The code must be
// tested against ZRHR_OK first: OR-ing it onto a success would turn that into an error.
constexpr int kLibFailure = ZRHR_MOD_HALFTONE;
// The instance, record and init tables are flat, with one slot for each conversion, worker and
// instance number. Their size is fixed at the maximum, so references into them stay valid when the
// layer or worker count changes from page to page.
constexpr int kTableSize = kConvMax * kWorkerMax * CStackedHalftoneStage::kInstanceMax;
// Ids in the print parameter set. A parameter that is absent is a normal case for many of them:
// ReadInt then returns false and the caller picks the default. kIdReactiveRatio is also a switch,
// since a missing or negative value turns the reactive-liquid filling off. kIdSlutBlock is
// written, by CreateSlut.
enum : PARAM_ID {
  kIdPrtResX = 770,
  kIdPrtResY = 771,
  kIdSourceInks = 518,
  kIdReactiveRatio = 820,
  kIdNoReactiveLayer = 828,
  kIdInkWeight = 1555,
  kIdReactiveCoef = 1303,
  kIdReactiveDivisor = 1304,
  kIdDotMode = 1295,
  kIdStacked = 1610,
  kIdInkLimit = 1628,
  kIdSecondLut = 837,
  kIdSecondLutSubtype = 1642,
  kIdSlutBlock = 2340,
};
// Ink code whose amounts are computed from the other inks of a pixel rather than taken from the
// colour conversion; see FillReactiveLiquidChannel.
constexpr int32_t kReactiveInk = 224;
using Out = HT_DO_OUTPUT_ST;

// Bytes of a buffer query, 0 when the answer does not fit an allocation.
bool Grow(std::vector<uint8_t>& buffer, size_t bytes) {
  // A buffer that is already large enough is left untouched, contents included, so pointers into
  // it stay valid. Buffers only grow here; they are given back in ReleaseObjects.
  if (bytes <= buffer.size()) return true;
  try {
    // The old block is released before the larger one is requested, so the two are not held at
    // once. The price is that the old contents are lost, pointers into the buffer dangle, and
    // after a failure the buffer is empty. New bytes are zero.
    std::vector<uint8_t>().swap(buffer);
    buffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// The vectors get their final size here and are not resized later, which the code relies on:
// addresses of their elements are handed to the library and kept as references during a band.
CStackedHalftoneStage::CStackedHalftoneStage(signed char halftone_on, signed char slut_mode)
    : m_halftoneOn(halftone_on),
      m_slutMode(slut_mode),
      m_handles(kTableSize, nullptr),
      m_convertOnly(kTableSize, nullptr),
      m_records(kTableSize),
      m_init(kTableSize),
      m_input(kConvMax * kWorkerMax),
      m_intent(kConvMax * kWorkerMax),
      m_cccBuffer(kConvMax * kWorkerMax),
      m_layerInput(kConvMax * kWorkerMax) {
  // The records are plain structures shared with the library, so clearing their bytes gives null
  // pointers and zero counts. A first position of -1 means that the worker has delivered no lines;
  // 0 would be a real page position.
  std::memset(m_records.data(), 0, m_records.size() * sizeof(HT_DO_PARAM_ST));
  std::memset(m_init.data(), 0, m_init.size() * sizeof(HT_INIT_PARAM_ST));
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
}

// Leaves the whole teardown to ReleaseObjects, which can run a second time without harm to the
// order it keeps: workers, then instances, then the library binding and the buffers.
CStackedHalftoneStage::~CStackedHalftoneStage() { ReleaseObjects(); }


// Hands out the instance of layer 0, not the one that converts colour, which sits at index S. An
// index outside the tables gives nullptr.
void* CStackedHalftoneStage::GetHalftoneHandle(int conv, int worker) {
  if (conv < 0 || conv >= kConvMax || worker < 0 || worker >= kWorkerMax) return nullptr;
  return Handle(conv, worker, 0);
}

// The group planes lie in one block, ordered by group and then by layer, each slice m_sliceSize
// bytes long. With 3 layers, group 1, layer 2 is slice 1 * 3 + 2 = 5. An index out of range, or a
// slice starting past the end of the block, gives nullptr, which the callers pass on as an empty
// output.
uint8_t* CStackedHalftoneStage::Slice(int g, int k) const {
  if (m_group.empty() || g < 0 || g >= kGroupMax || k < 0 || k >= m_stacked) return nullptr;
  const size_t at = static_cast<size_t>(m_sliceSize) * static_cast<size_t>(g * m_stacked + k);
  return at < m_group.size() ? const_cast<uint8_t*>(m_group.data()) + at : nullptr;
}

// ---------------------------------------------------------------------------
// Page start.

int CStackedHalftoneStage::StartPage(CCorvelStructCTRL* holder, int page_value) {
  // The order below matters: the layer count fixes the instance numbers, the ink list and image
  // copies feed the init records, the S-LUT instances come and go before the halftone instances
  // take their slots, and the ink tables need a live conversion instance to ask for its gamma.
  if (m_prt == nullptr || holder == nullptr) return ZRHR_ERR_PARAM;
  if (!m_module) return ZRHR_ERR_ORDER;
  m_holder = holder;
  int32_t v = 0;
  // On an S-LUT page the parameter decides anew whether dots are made, overriding what the
  // constructor was given. A missing parameter counts as off.
  if (m_slutMode != 0) m_halftoneOn = ReadInt(kIdDotMode, &v) && v != 0 ? 1 : 0;
  if (!ReadInt(kIdStacked, &v)) {
    // With the count at -1 the later entry points, which test for m_stacked < 1, refuse or do
    // nothing until a page starts properly.
    m_stacked = -1;
    return ZRHR_ERR_ARGUMENT;
  }
  if (v < 1) return ZRHR_ERR_ARGUMENT;
  // The instance and record tables hold 18 instances per conversion and
  // worker: refuse before any instance is made.
  if (int64_t{v} + (m_slutMode != 0 ? 2 : 1) > kInstanceMax) return ZRHR_ERR_UNSUPPORTED;
  // From here on the instances 0 to S-1 are the layers and S is the conversion instance; an S-LUT
  // page may need S+1 as well. With 18 slots that allows 17 layers on a plain page and 16 on an
  // S-LUT page.
  m_stacked = v;
  const int S = m_stacked;
  m_threadNum = GetThreadNum();
  const ZRHR_IMAGE_INFO* images = holder->GetImageInfo();
  const int conv_num = PageConvNum();
  int r = BuildOutputInkList(images, holder->GetImageNum(), holder->GetConvInfo(), conv_num, &m_outputInkNum,
                             m_outputInkCode);
  if (r != ZRHR_OK) return r;
  r = SetupImageInfo(holder->GetImageNum(), images);
  if (r != ZRHR_OK) return r;
  // In repeat mode the page value is ignored and the page starts as a new one, so the position
  // reset below takes place.
  m_continue = m_repeatMode != 0 ? 0 : page_value;
  if (m_slutMode != 0) {
    // The S-LUT instances and the halftone instances of one page carry the
    // same colour-management subtypes: numbering the layers advances
    // parameter 1584, which is put back for the second numbering.
    int32_t first_layer = 0;
    const bool numbered = ReadInt(kIdFirstLayer, &first_layer);
    // A page whose block cannot be built goes on; parameter 2340 keeps
    // what it held.
    r = CreateSlut(holder->GetBaseInfo(), conv_num, holder->GetConvInfo());
    if (r != ZRHR_OK) LogF("S-LUT not built [%#x]\n", static_cast<unsigned>(r));
    if (m_halftoneOn != 0) {
      // The S-LUT instances occupy the same table slots, conversion 0 and worker 0, as the first
      // halftone instances. They have to be terminated before InitializeHalftone fills those
      // slots.
      r = TerminateHalftoneSlut();
      if (r != ZRHR_OK) return r;
      if (numbered) {
        r = m_prt->SetValue(kIdFirstLayer, &first_layer, 1, 0);
        if (r != ZRHR_OK) return r;
      }
    }
  }
  // Without dot counting an S-LUT page halftones nothing and its queries go
  // to the S-LUT instances; when those could not be made, instances of the
  // page's print mode are made for the queries instead.
  if (m_halftoneOn != 0 || (m_slutMode != 0 && Handle(0, 0, 0) == nullptr)) {
    r = InitializeHalftone(holder->GetBaseInfo(), conv_num, holder->GetConvInfo());
    if (r != ZRHR_OK) return r;
    // Each instance must be initialized before it is started, and StartInstances also sizes the
    // input buffers by asking the instances, so it runs only after the whole set-up has succeeded.
    for (int c = 0; c < conv_num; ++c)
      for (int t = 0; t < m_threadNum; ++t) {
        r = StartInstances(c, t);
        if (r != ZRHR_OK) return r;
      }
  }
  // A page without a conversion instance at index S skips the ink tables and keeps the process
  // line it had. Otherwise the two gamma end values per ink are fetched once and serve both the
  // reactive-liquid and the ink-limit tables.
  if (Handle(0, 0, S) != nullptr) {
#if ZR_RDQ7
    int n = m_allInkNum;
#else
    int n = m_allInkNum;
    int count = 0;
    if (m_prt->GetValueNum(1596, &count, 0) == ZRHR_OK && count > 0) n = count;
#endif
    // The count is held between 1 and kInkMax, so the library gets a non-empty array and the
    // tables built from it stay within the ink limit of the other arrays.
    std::vector<int32_t> at0(static_cast<size_t>(std::clamp(n, 1, kInkMax))), at255(at0.size());
    m_module->GetDoubleGamma(Handle(0, 0, S), static_cast<int>(at0.size()), at0.data(), at255.data());
    // A reactive-liquid ink without its coefficients cannot be filled: the
    // page is refused rather than printed with an earlier page's tables.
    r = InitializeReactiveLiquidFactorTable(at0, at255);
    if (r != ZRHR_OK && GetInkPosition(m_outputInkNum, m_outputInkCode, kReactiveInk) >= 0) return r;
    InitializeTotalInkLimitTable(at0, at255);
    // Layer 0 answers for the halftone instances: its process line is the block height to which
    // band buffers and worker shares are rounded.
    r = m_module->GetProcessLine(Handle(0, 0, 0), &m_processLine);
    if (r != ZRHR_OK) return r;
  }
  // The value is used as a divisor when bands are rounded, so it must not be 0, also when no
  // instance was there to supply it.
  m_processLine = std::max(m_processLine, 1);
  // A continued page keeps the library's line positions and m_pageVOffset, which
  // SetDoHalftoneParameter then adds to the clip range. Any other page starts both from 0.
  if (m_continue == 0) {
    m_pageVOffset = 0;
    m_lowestBottom = 0;
    r = ResetVPosition(conv_num);
    if (r != ZRHR_OK) return r;
  }
  r = InitializeHalftoneDirect(m_direct, m_workerMessage, m_threadNum, &m_directPage);
  if (r != ZRHR_OK) return r;
  // Numbering this page's layers has advanced the first-layer parameter. Outside repeat mode it
  // goes back to 0 now that the instances have taken their subtypes; doing so earlier would change
  // the numbers they get.
  if (m_repeatMode == 0) {
    int32_t zero = 0;
    r = m_prt->SetValue(kIdFirstLayer, &zero, 1, 0);
    if (r != ZRHR_OK) return r;
  }
  SetupCcc(holder->GetBaseInfo());
  // InitializeHalftoneSlut sets this flag and CreateSlut reads it, both earlier in this call. It
  // is cleared here so that it does not carry over to the next page.
  m_secondLut = 0;
  m_current = 0;
  return DbgLog_StartPage(holder->GetImageInfo(), holder->GetImageNum(), holder->GetConvInfo(), holder->GetConvNum());
}

// Dumps are written only when the log supplies a non-empty image folder. The answer is kept for
// the job, and writers left from an earlier one are dropped.
int CStackedHalftoneStage::DbgLog_StartJob() {
  const char* path = m_log != nullptr ? m_log->GetImagePath() : nullptr;
  m_dumpOn = path != nullptr && path[0] != '\0';
  m_dumps.clear();
  return ZRHR_OK;
}

// Opens one writer per dump and stores them in m_dumps in a fixed order: for each conversion the
// input channels, the converted inks, the input and dots of each layer, and the combined ink dump
// if a convert-only instance exists; after that the output layers. The first writer that fails to
// open ends the page's dumps with an error.
int CStackedHalftoneStage::DbgLog_StartPage(const ZRHR_IMAGE_INFO* images, int image_num,
                                            const ZRHR_CONVERT_INFO* convs, int conv_num) {
  if (images == nullptr || convs == nullptr) return ZRHR_ERR_PARAM;
  m_dumps.clear();
  if (!m_dumpOn || m_log == nullptr || image_num < 1) return ZRHR_OK;
  char* folder = m_log->GetImagePath();
  int32_t out_x = 0, out_y = 0, bits = 1;
  ReadInt(kIdPrtResX, &out_x);
  ReadInt(kIdPrtResY, &out_y);
  ReadInt(kIdDirectBits, &bits);
  const int S = m_stacked;
  const int n = std::min(conv_num, std::min(PageConvNum(), static_cast<int>(kConvMax)));
  // The lambda below captures this buffer by reference and reads it at the time of the call, so
  // the name has to be formatted before each open.
  char name[96];
  // One writer per dump; converted and halftoned data are at the output
  // resolution, the input at the image's.
  const auto open = [&](const ZRHR_IMAGE_INFO& image, bool at_output, bool halftone, int ink_num, int32_t* codes,
                        int conv) {
    // Sizes are scaled through 64 bits, since size times resolution can pass 32 bits. An image
    // 4800 pixels wide at 600 dpi becomes 4800 * 1200 / 600 = 9600 pixels for a 1200 dpi output.
    // Without valid resolutions the image's own size is kept.
    int rx = image.image_res_x, ry = image.image_res_y, w = image.image_size_x, h = image.image_size_y;
    if (at_output && out_x > 0 && out_y > 0 && rx > 0 && ry > 0) {
      w = static_cast<int>(int64_t{w} * out_x / rx);
      h = static_cast<int>(int64_t{h} * out_y / ry);
      rx = out_x;
      ry = out_y;
    }
    auto writer = std::make_unique<CBufferWriter>();
    writer->Initialize(1);
    const int r = halftone ? writer->StartPageHalftoneData(folder, name, rx, ry, w, h, ink_num, codes, 1, bits)
                           : writer->StartPageColorData(folder, name, rx, ry, w, h, ink_num, codes, conv);
    if (r != ZRHR_OK) {
      Log("Fail [Debug] file open()\n");
      return static_cast<int>(ZRHR_ERR_OUTPUT);
    }
    m_dumps.push_back(std::move(writer));
    return static_cast<int>(ZRHR_OK);
  };
  int r = ZRHR_OK;
  for (int c = 0; c < n && r == ZRHR_OK; ++c) {
    const int i = convs[c].image_index;
    // A conversion without an instance on worker 0, or with an image index outside the page's
    // images, gets no dumps.
    if (Instance(c, 0, S) == nullptr || i < 0 || i >= image_num) continue;
    const ZRHR_IMAGE_INFO& image = images[i];
    for (int j = 0; j < image.data_ch_num && j < kInkMax && r == ZRHR_OK; ++j) {
      std::snprintf(name, sizeof name, "Indata_Conv%d_ch%d", c, j);
      // An image without a channel code list is dumped under its channel numbers.
      int32_t code = image.p_data_ch_code != nullptr ? image.p_data_ch_code[j] : j;
      r = open(image, false, false, 1, &code, c);
    }
    for (int j = 0; j < m_allInkNum && r == ZRHR_OK; ++j) {
      std::snprintf(name, sizeof name, "convert_Conv%d_ch%d", c, j);
      r = open(image, true, false, 1, &m_allInkCode[j], c);
    }
    for (int k = 0; k < S && r == ZRHR_OK; ++k) {
      if (Instance(c, 0, k) == nullptr) continue;
      for (int j = 0; j < m_allInkNum && r == ZRHR_OK; ++j) {
        std::snprintf(name, sizeof name, "Stackedin_Conv%d_s%d_ch%d", c, k, j);
        r = open(image, true, false, 1, &m_allInkCode[j], c);
        if (r != ZRHR_OK) break;
        std::snprintf(name, sizeof name, "StackedHT_Conv%d_s%d_ch%d", c, k, j);
        r = open(image, true, true, 1, &m_allInkCode[j], c);
      }
    }
    bool convert_only = false;
    for (int t = 0; t < zr::stage::kWorkerMax; ++t)
      for (int k = 0; k < kInstanceMax; ++k) convert_only = convert_only || m_convertOnly[Index(c, t, k)] != nullptr;
    if (convert_only && r == ZRHR_OK) {
      std::snprintf(name, sizeof name, "INK[%d]", c);
      r = open(image, true, false, m_allInkNum, m_allInkCode, c);
    }
  }
  // The output layers, at the first image's size.
  for (int g = 0; g < GroupNum() && r == ZRHR_OK; ++g)
    for (int k = 0; k < S && r == ZRHR_OK; ++k)
      for (int j = 0; j < m_allInkNum && r == ZRHR_OK; ++j) {
        std::snprintf(name, sizeof name, "OutLayer_g%d_s%d_ch%d", g, k, j);
        r = open(images[0], true, true, 1, &m_allInkCode[j], 0);
      }
  return r;
}

// Starts the page on the instances of conversion c, worker t, gives the
// conversion record its buffers and the layer records theirs: one input
// buffer and the conversion record's intent and CCC buffers.
int CStackedHalftoneStage::StartInstances(int c, int t) {
  // The conversion instance goes first: AllocDoParamMem fills its record, and layer 0 then borrows
  // the intent and CCC buffers from it. Starting the layers first would copy pointers that are not
  // set yet.
  const int S = m_stacked;
  int r = m_module->StartPage(Handle(c, t, S), nullptr);
  if (r != ZRHR_OK) return r | kLibFailure;
  r = AllocDoParamMem(c, t);
  if (r != ZRHR_OK) return r;
  r = m_module->StartPage(Handle(c, t, 0), nullptr);
  if (r != ZRHR_OK) return r | kLibFailure;
  uint32_t size = 0;
  int32_t expansion = 1;
  r = m_module->GetInputBufferSize(Handle(c, t, 0), &size, 2);
  if (r == ZRHR_OK) r = m_module->GetInputBufferExpansion(Handle(c, t, 0), &expansion);
  if (r != ZRHR_OK) return r | kLibFailure;
  std::vector<uint8_t>& input = m_layerInput[c * kWorkerMax + t];
  // The product is formed in 64 bits and checked against the 31-bit maximum before it is stored in
  // the record's signed size field. An expansion below 1 counts as 1.
  const uint64_t bytes = uint64_t{size} * static_cast<uint64_t>(std::max(expansion, 1));
  if (bytes > 0x7FFFFFFFu || !Grow(input, bytes)) {
    Log("StartPage: input memory alloc error\n");
    return ZRHR_ERR_MEMORY;
  }
  HT_DO_PARAM_ST& layer0 = Rec(c, t, 0);
  const HT_DO_PARAM_ST& conv = Rec(c, t, S);
  layer0.p_input_buffer = input.empty() ? nullptr : input.data();
  layer0.input_buffer_size = static_cast<int32_t>(bytes);
  layer0.p_intent_buffer = conv.p_intent_buffer;
  layer0.intent_buffer_size = conv.intent_buffer_size;
  layer0.p_ccc_buffer = conv.p_ccc_buffer;
  layer0.ccc_buffer_size = conv.ccc_buffer_size;
  for (int k = 1; k < S; ++k) {
    // Copying the whole record makes layers 1 to S-1 share layer 0's input buffer as well. That
    // works because HalftoneLayers runs the layers of one worker one after the other; layers run
    // in parallel would need buffers of their own.
    Rec(c, t, k) = layer0;
    r = m_module->StartPage(Handle(c, t, k), nullptr);
    if (r != ZRHR_OK) return r | kLibFailure;
  }
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// S-LUT block.

int CStackedHalftoneStage::InitializeHalftoneSlut(const ZRHR_BASE_INFO* base, int conv_num,
                                                  const ZRHR_CONVERT_INFO* convs) {
  // Makes the instances from which the S-LUT block is read, for conversion 0 and worker 0 only: S
  // layers, the conversion instance at S and, where the page needs it, a second-LUT instance at
  // S+1.
  if (base == nullptr || convs == nullptr || conv_num < 1) return ZRHR_ERR_PARAM;
  if (m_imageNum == 0) return ZRHR_ERR_ARGUMENT;
  const int S = m_stacked;
  int32_t v = 0;
  const bool second = ReadInt(kIdSecondLut, &v) && v != 0;
  signed char colour = 0, other = 0;
  const int mode = GetInputImageMode(colour, other, m_imageNum, m_images);
  // The extra instance is made only when the page mixes images of the colour types with others
  // (mode 2) and asks for a second LUT. CreateSlut later fetches S + m_extra blocks, so the count
  // must be settled here.
  m_extra = mode == 2 && second ? 2 : 1;
  if (S + m_extra > kInstanceMax) return ZRHR_ERR_UNSUPPORTED;
  int32_t subtypes[kConvMax];
  if (SetCmSubType(subtypes, conv_num, base->p_out_group_info, base->out_group_info_num) != ZRHR_OK)
    return ZRHR_ERR_UNSUPPORTED;
  HT_INIT_PARAM_ST init;
  int r = SetupHTInitParam(base, m_imageNum, convs, conv_num, &init);
  if (r != ZRHR_OK) return r;
  init.ht_conv_index = 0;
  init.cmm_subtype_proper = subtypes[0];
  init.ht_input_img_is_white = m_holder->IsConvTintedWhite(0) ? 1 : 0;
  init.ht_stacked = 1;
  init.ht_use_8 = 0;
  init.ht_use_cpr = 1;
  const CCorvelStructCTRL::InkSet& src = m_holder->GetInkSetSrcAll();
  // The image descriptions are copied twice because the two kinds of instance are told different
  // things about the same images. Each copy also points at its own code list; otherwise changing
  // the codes for the layers would change what the conversion instances read.
  for (int i = 0; i < m_imageNum; ++i) {
    m_copyA[i] = m_images[i];
    std::copy(m_imageCodes[i], m_imageCodes[i] + kInkMax, m_codesA[i]);
    m_copyA[i].p_data_ch_code = m_codesA[i];
    m_copyB[i] = m_copyA[i];
    std::copy(m_imageCodes[i], m_imageCodes[i] + kInkMax, m_codesB[i]);
    m_copyB[i].p_data_ch_code = m_codesB[i];
  }
  const int image = convs[0].image_index;
  const bool has_image = image >= 0 && image < m_imageNum;
  const int x = m_extra - 1;
  for (int j = 0; j <= x; ++j) {
    HT_INIT_PARAM_ST& rec = m_init[Index(0, 0, S + j)];
    rec = init;
    rec.ht_mode = 0x10000001;
    rec.reserved_ptr = m_workerMessage[0];
    rec.ht_reserved = S + j;
    rec.p_image_info = m_copyA;
    const bool ink_image =
        has_image && (m_copyA[image].data_type == ZRHR_DATA_INK || m_copyA[image].data_type == -ZRHR_DATA_INK);
    // Two cases make an instance the second-LUT one. On a page with a second LUT whose first
    // conversion reads an ink image, it is the last conversion instance; with a single one that is
    // instance S itself. On a mixed page it is the extra instance at S+1. The flag set here lets
    // CreateSlut mark the block accordingly.
    if ((second && j == x && ink_image && rec.ht_use_cpr != 0) || (mode == 2 && j == 1)) {
      if (ReadInt(kIdSecondLutSubtype, &v)) rec.cmm_subtype_proper = v;
      if (has_image) {
        m_copyA[image].data_type = 2;
        m_copyA[image].data_ch_num = 4;
      }
      rec.use_alt_media_type = 1;  // the second-LUT field
      m_secondLut = 1;
    }
  }
  HT_INIT_PARAM_ST& layer0 = m_init[Index(0, 0, 0)];
  layer0 = init;
  // In the ink-amount output mode the layers run with the same mode value as the conversion
  // instances.
  layer0.ht_mode = OutputMode() == kOutputModeInkAmount ? 0x10000001 : 3;
  layer0.reserved_ptr = m_workerMessage[0];
  layer0.ht_reserved = 0;
  layer0.p_image_info = m_copyB;
  // The layers do not read the page's image but the ink amounts made from it. The copy therefore
  // describes ink data with the source ink set's channels and codes, stored one plane per ink, so
  // neighbouring pixels are one byte apart.
  if (has_image) {
    m_copyB[image].data_type = ZRHR_DATA_INK;
    m_copyB[image].data_ch_num = std::clamp(src.num, 0, kInkMax);
    std::copy(src.code, src.code + m_copyB[image].data_ch_num, m_codesB[image]);
    m_copyB[image].bytes_for_next_pixel = 1;
  }
  for (int k = 1; k < S; ++k) {
    // The layers differ only in layer number and colour-management subtype, which count up
    // together: if layer 0 has subtype 5, layers 1 and 2 get 6 and 7.
    m_init[Index(0, 0, k)] = layer0;
    m_init[Index(0, 0, k)].ht_reserved = k;
    m_init[Index(0, 0, k)].cmm_subtype_proper = layer0.cmm_subtype_proper + k;
  }
  for (int k = 0; k <= S + x; ++k) {
    // Instances made before a failure stay in the table, where TerminateHalftoneSlut or
    // TerminateAll finds them.
    r = m_module->Initialize(&Handle(0, 0, k), &m_init[Index(0, 0, k)]);
    if (r != ZRHR_OK) return r;
  }
  return ZRHR_OK;
}

// Builds the instances, starts them, collects one block from each and joins them into a single
// block for the parameter set. Each step returns on failure, and StartPage logs the code and goes
// on.
int CStackedHalftoneStage::CreateSlut(const ZRHR_BASE_INFO* base, int conv_num, const ZRHR_CONVERT_INFO* convs) {
  int r = InitializeHalftoneSlut(base, conv_num, convs);
  if (r != ZRHR_OK) return r;
  r = StartInstances(0, 0);
  if (r != ZRHR_OK) return r;
  const int S = m_stacked;
  std::vector<SlutSource> blocks(static_cast<size_t>(S + m_extra));
  // Block k comes from instance k, which is the numbering SynthesizeSlutBlock expects: 0 to S-1
  // the layers, S the conversion instance, S+1 the second LUT. A size of 0 or less is passed as 0,
  // which the synthesis rejects because no closing header fits.
  for (int k = 0; k < S + m_extra; ++k) {
    int32_t size = 0;
    uint8_t* block = nullptr;
    r = m_module->GetSlut(Handle(0, 0, k), &size, &block);
    if (r != ZRHR_OK) return r | kLibFailure;
    blocks[static_cast<size_t>(k)] = {block, size > 0 ? static_cast<uint32_t>(size) : 0u};
  }
  signed char colour = 0, other = 0;
  const int mode = GetInputImageMode(colour, other, m_holder->GetImageNum(), m_holder->GetImageInfo());
  int32_t v = 0;
  SlutOptions options;
  options.layers = S;
  // The second LUT is inserted only if its instance was made, so that block S+1 exists. The other
  // option applies to a page without images of the colour types, where instance S took the
  // second-LUT role itself.
  options.insert_second_lut = mode == 2 && ReadInt(kIdSecondLut, &v) && v != 0 && m_extra == 2;
  options.conversion_is_second_lut = colour == 0 && other == 1 && m_secondLut == 1;
  std::vector<uint8_t> block;
  r = SynthesizeSlutBlock(blocks, options, &block);
  if (r != ZRHR_OK) return r;
  // The parameter is written only after the synthesis has succeeded, so a failed page does not
  // leave a partial block behind.
  return m_prt->SetValue(kIdSlutBlock, block.data(), static_cast<int>(block.size()), 0);
}

// Goes through both instance tables before it decides on a result, so a failure in the first does
// not leave the second untouched. A failure in `position` outranks one in `term`.
int CStackedHalftoneStage::TerminateHalftoneSlut() {
  int position = ZRHR_OK, term = ZRHR_OK;
  TerminateInstances(m_handles.data(), m_handles.size(), true, &position, &term);
  TerminateInstances(m_convertOnly.data(), m_convertOnly.size(), true, &position, &term);
  return position != ZRHR_OK ? position : term;
}

// Fills the init records of all conversions, workers and layers first and creates the instances in
// one go at the end. The records point to m_copyA and m_copyB, so these copies have to be complete
// before SetUpInstances runs.
int CStackedHalftoneStage::InitializeHalftone(const ZRHR_BASE_INFO* base, int conv_num, const ZRHR_CONVERT_INFO* convs) {
  if (base == nullptr || convs == nullptr) return ZRHR_ERR_PARAM;
  if (m_imageNum == 0) return ZRHR_ERR_ARGUMENT;
  const int S = m_stacked;
  int32_t subtypes[kConvMax];
  if (SetCmSubType(subtypes, conv_num, base->p_out_group_info, base->out_group_info_num) != ZRHR_OK)
    return ZRHR_ERR_UNSUPPORTED;
  // Copy A: what the conversion instances read; copy B: what the layer
  // instances read, the ink amounts of the source ink set.
  const CCorvelStructCTRL::InkSet& src = m_holder->GetInkSetSrcAll();
  for (int i = 0; i < m_imageNum; ++i) {
    m_copyA[i] = m_images[i];
    std::copy(m_imageCodes[i], m_imageCodes[i] + kInkMax, m_codesA[i]);
    m_copyA[i].p_data_ch_code = m_codesA[i];
    // On an S-LUT page the pixels are taken as interleaved, so the step to the next pixel equals
    // the channel count: 6 bytes for 6 inks. Ink images that have as many channels as the page has
    // inks also take the page's ink codes in order.
    if (m_slutMode != 0) {
      m_copyA[i].bytes_for_next_pixel = m_copyA[i].data_ch_num;
      if (m_copyA[i].data_type == ZRHR_DATA_INK && m_copyA[i].data_ch_num == m_allInkNum)
        std::copy(m_allInkCode, m_allInkCode + m_allInkNum, m_codesA[i]);
    }
    // An image that no conversion reads keeps its own channel codes.
    m_copyB[i] = m_images[i];
    std::copy(m_imageCodes[i], m_imageCodes[i] + kInkMax, m_codesB[i]);
    m_copyB[i].p_data_ch_code = m_codesB[i];
  }
  // Images read by a conversion are described to the layers as ink planes of the source ink set.
  // Two conversions that share an image write the same values twice, which does no harm.
  for (int c = 0; c < conv_num; ++c) {
    const int i = convs[c].image_index;
    if (i < 0 || i >= m_imageNum) continue;
    m_copyB[i].data_type = ZRHR_DATA_INK;
    m_copyB[i].data_ch_num = std::clamp(src.num, 0, kInkMax);
    std::copy(src.code, src.code + m_copyB[i].data_ch_num, m_codesB[i]);
    m_copyB[i].bytes_for_next_pixel = 1;
  }
  const int32_t layer_mode = OutputMode() == kOutputModeInkAmount ? 0x10000001 : 3;
  for (int c = 0; c < conv_num; ++c) {
    HT_INIT_PARAM_ST init;
    const int r = SetupHTInitParam(base, m_imageNum, convs, conv_num, &init);
    if (r != ZRHR_OK) return r;
    init.ht_conv_index = c;
    init.cmm_subtype_proper = subtypes[c];
    init.ht_input_img_is_white = m_holder->IsConvTintedWhite(c) ? 1 : 0;
    init.ht_stacked = 1;
    init.ht_use_8 = m_halftoneOn;
    init.ht_use_cpr = 0;
    // Each worker gets records of its own, with its own message buffer, because the workers call
    // the library at the same time and would overwrite each other's texts.
    for (int t = 0; t < m_threadNum; ++t) {
      HT_INIT_PARAM_ST& conv = m_init[Index(c, t, S)];
      conv = init;
      conv.ht_mode = 0x10000001;
      conv.reserved_ptr = m_workerMessage[t];
      conv.ht_reserved = S;  // layer number
      conv.p_image_info = m_copyA;
      HT_INIT_PARAM_ST& layer0 = m_init[Index(c, t, 0)];
      layer0 = init;
      layer0.ht_mode = layer_mode;
      layer0.reserved_ptr = m_workerMessage[t];
      layer0.ht_reserved = 0;
      layer0.p_image_info = m_copyB;
      for (int k = 1; k < S; ++k) {
        m_init[Index(c, t, k)] = layer0;
        m_init[Index(c, t, k)].ht_reserved = k;
        // Layer k takes the subtype k above layer 0's, the same numbering as in
        // InitializeHalftoneSlut, so the S-LUT and the dots of a layer refer to the same subtype.
        m_init[Index(c, t, k)].cmm_subtype_proper = layer0.cmm_subtype_proper + k;
      }
    }
  }
  // First set-ups run on the workers' threads; later pages only refresh
  // the instances, cheaper in turn than waking the threads.
  bool fresh = false;
  // One empty slot is enough to count as a first set-up, for instance after the page has gained a
  // layer, a worker or a conversion.
  for (int c = 0; c < conv_num; ++c)
    for (int t = 0; t < m_threadNum; ++t)
      for (int k = 0; k <= S; ++k) fresh = fresh || Handle(c, t, k) == nullptr;
  // The function may run on several threads. Each call touches only the handle and the init record
  // of its own slot, so no lock is needed.
  return SetUpInstances(conv_num, m_threadNum, S + 1, fresh, [this](int c, int t, int k) {
    return m_module->Initialize(&Handle(c, t, k), &m_init[Index(c, t, k)]);
  });
}

// Gives the conversion record of conversion c and worker t its input, intent and CCC buffers.
// Sizes come from the library, so the instance must have been started; StartInstances copies the
// intent and CCC pointers to the layers afterwards.
int CStackedHalftoneStage::AllocDoParamMem(int c, int t) {
  void* h = Handle(c, t, m_stacked);
  HT_DO_PARAM_ST& rec = Rec(c, t, m_stacked);
  const size_t slot = static_cast<size_t>(c * kWorkerMax + t);
  uint32_t input = 0, intent = 0, ccc = 0;
  int32_t expansion = 1;
  int r = m_module->GetInputBufferSize(h, &input, 2);
  if (r == ZRHR_OK) r = m_module->GetInputBufferExpansion(h, &expansion);
  if (r == ZRHR_OK) r = m_module->GetIntentBufferSize(h, &intent, 2);
  if (r == ZRHR_OK) r = m_module->GetCCCBufferSize(h, &ccc, 2);
  if (r != ZRHR_OK) {
    Log("HT Getfunc wrong\n");
    return r | kLibFailure;
  }
  // Input and intent buffers grow with the library's expansion, the CCC buffer with the number of
  // CCC planes. An input answer of 4000 bytes with expansion 2 needs 8000. The products are 64
  // bits wide so that the limit check below sees the true size.
  expansion = std::max(expansion, 1);
  const uint64_t sizes[3] = {uint64_t{input} * expansion, uint64_t{intent} * expansion, uint64_t{ccc} * m_cccNum};
  std::vector<uint8_t>* buffers[3] = {&m_input[slot], &m_intent[slot], &m_cccBuffer[slot]};
  const char* texts[3] = {"StartPage: input memory alloc error\n", "StartPage: intent memory alloc error\n",
                          "StartPage: CCC memory alloc error\n"};
  for (int i = 0; i < 3; ++i) {
    if (sizes[i] > 0x7FFFFFFFu || !Grow(*buffers[i], sizes[i])) {
      Log(texts[i]);
      return ZRHR_ERR_MEMORY;
    }
  }
  // A size of 0 is legal and must reach the library as a null pointer, whatever data() returns for
  // an empty vector.
  auto data = [](std::vector<uint8_t>* b) { return b->empty() ? nullptr : b->data(); };
  rec.p_input_buffer = data(buffers[0]);
  rec.input_buffer_size = static_cast<int32_t>(sizes[0]);
  rec.p_intent_buffer = data(buffers[1]);
  rec.intent_buffer_size = static_cast<int32_t>(sizes[1]);
  rec.p_ccc_buffer = data(buffers[2]);
  rec.ccc_buffer_size = static_cast<int32_t>(sizes[2]);
  return ZRHR_OK;
}

// Visits the slots of all kWorkerMax workers rather than those of this page's threads only,
// because an earlier page with more threads may have left instances there that would otherwise
// keep their old line position. Convert-only instances are set back too.
int CStackedHalftoneStage::ResetVPosition(int conv_num) {
  for (int c = 0; c < conv_num; ++c)
    for (int t = 0; t < kWorkerMax; ++t)
      for (int k = 0; k <= m_stacked && k < kInstanceMax; ++k)
        for (void* h : {m_handles[Index(c, t, k)], m_convertOnly[Index(c, t, k)]}) {
          if (h == nullptr) continue;
          const int r = m_module->SetVPosition(h, 0);
          if (r != ZRHR_OK) return r | kLibFailure;
        }
  return ZRHR_OK;
}

// The lookup is made with layer 0's instance and the page's output ink list, which
// BuildOutputInkList must have filled in StartPage.
int CStackedHalftoneStage::GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int req_num,
                                               int* req_codes) {
  return LookUpInkOrder(Handle(0, 0, 0), m_outputInkNum, m_outputInkCode, ink_num, codes, flags, req_num, req_codes);
}

// Conversion data belong to the instance at index S, not to a layer. Without a started page S is
// below 1 and the call is refused, since index 0 or -1 would name the wrong slot.
int CStackedHalftoneStage::GetColorConvertData(unsigned char* buffer, const void* key) {
  if (!m_module || m_stacked < 1) return ZRHR_ERR_ORDER;
  return m_module->GetColorConvertData(Handle(0, 0, m_stacked), buffer, key);
}

int CStackedHalftoneStage::GetDoubleGamma(int* lut0, int* lut255, int* sml0, int* sml255, int count) {
  if (!m_module || m_stacked < 1) return ZRHR_ERR_ORDER;
  return m_module->GetDoubleGamma(Handle(0, 0, m_stacked), lut0, lut255, sml0, sml255, count);
}

// ---------------------------------------------------------------------------
// Band buffers and split.

int CStackedHalftoneStage::AllocateWorkBuffer(int c, int L) {
  // Sizes two buffers of conversion c for L output lines: m_out with the dots of S layers and
  // m_work with the ink amounts the workers pass from conversion to halftoning.
  const ZRHR_CONVERT_INFO* convs = m_holder != nullptr ? m_holder->GetConvInfo() : nullptr;
  if (convs == nullptr || c < 0) return ZRHR_ERR_ARGUMENT;
  const int S = m_stacked;
#if ZR_RDQ7
  const int in_inks = m_allInkNum;
#else
  const int in_inks = m_holder->GetInkSetHtIn().num > 0 ? m_holder->GetInkSetHtIn().num : m_holder->GetInkSetSrcAll().num;
#endif
  uint32_t per_layer = 0, amounts = 0;
  int r;
  // In the ink-amount output mode there are no dots, so per_layer stays 0 and m_out is not
  // enlarged; only the ink buffer is sized, by layer 0.
  if (OutputMode() != kOutputModeInkAmount) {
    r = m_module->GetOutputBufferSize(Handle(c, 0, 0), &per_layer, L, convs[c].out_ink_num);
    if (r == ZRHR_OK) r = m_module->GetInkBufferSize(Handle(c, 0, S), &amounts, L, in_inks);
  } else {
    r = m_module->GetInkBufferSize(Handle(c, 0, 0), &amounts, L, in_inks);
  }
  if (r != ZRHR_OK) {
    Log("fail GetBufferSize()\n");
    return r;
  }
  // Layers are spaced by m_outCapacity, the largest size so far, not by what this band needs. With
  // a capacity of 1000 bytes, layer 1 starts at 1000 even for a band that needs only 800. Code
  // that computes a layer address must use the capacity too.
  if (per_layer > m_outCapacity[c]) {
    if (uint64_t{per_layer} * S > 0x7FFFFFFFu) return ZRHR_ERR_MEMORY;
    try {
      std::vector<uint8_t>().swap(m_out[c]);
      m_out[c].resize(static_cast<size_t>(per_layer) * S);
    } catch (const std::bad_alloc&) {
      Log("new fail(Alloc Halftone Buffer)\n");
      return ZRHR_ERR_MEMORY;
    }
    m_outCapacity[c] = per_layer;
  } else if (m_out[c].size() < static_cast<size_t>(m_outCapacity[c]) * S) {
    // Reached when the size per layer is still enough but the page has more layers than the buffer
    // was made for, such as 4 after a page with 2. The spacing stays the same and only the total
    // grows.
    if (!Grow(m_out[c], static_cast<size_t>(m_outCapacity[c]) * S)) {
      Log("new fail(Alloc Halftone Buffer)\n");
      return ZRHR_ERR_MEMORY;
    }
  }
  // The layer planes are cleared with the band's records (each band).
  m_outLineBytes[c] = L > 0 ? static_cast<int32_t>(per_layer / static_cast<uint32_t>(L)) : 0;
  // Both line sizes cover all inks of a line. 96000 bytes for 16 lines give 6000 bytes per line,
  // which GetInitialOutputLineSize then divides by the inks.
  m_inkLineBytes[c] = L > 0 ? static_cast<int32_t>(amounts / static_cast<uint32_t>(L)) : 0;
  // Worker t converts into lines 2t and 2t + 1: the buffer holds at least
  // two lines per worker whatever the band height.
  const uint64_t lines = static_cast<uint64_t>(std::max(L, 2 * std::max(m_workers, m_threadNum)));
  // With 8 workers and a band of 8 lines the buffer gets 16 lines, two for each worker. Without
  // this minimum PointOutputs would refuse the last workers.
  const uint64_t need = uint64_t{static_cast<uint32_t>(m_inkLineBytes[c])} * lines;
  if (need > 0x7FFFFFFFu || !Grow(m_work[c], need)) {
    Log("new fail(Alloc Halftone Buffer)\n");
    return ZRHR_ERR_MEMORY;
  }
  // Unlike the dot planes, the amounts are cleared at once, so no values of the last band can be
  // halftoned again.
  std::fill(m_work[c].begin(), m_work[c].end(), 0);
  return ZRHR_OK;
}

// Fixes the band's size, worker count and buffers. On the failures handled through `fail` the band
// is left with 0 lines, and Halftone then does no more than the clearing still owed.
int CStackedHalftoneStage::PrepareHalftoneBuffer(ZRHR_AREA_INFO& area, ZRHR_IMAGE_INFO& image, int) {
  if (!m_module || m_stacked < 1) return ZRHR_ERR_ORDER;
  auto fail = [&](int r) {
    m_bandLines = 0;
    m_bandWidth = 0;
    return r;
  };
  // The band rectangle is in image pixels and is scaled to the output resolution: 10 lines at 300
  // dpi become 10 * 1200 / 300 = 40 output lines at 1200 dpi. Ink amounts are delivered at the
  // image's resolution and stay unscaled.
  int64_t w = area.band_rect.right - area.band_rect.left;
  int64_t h = area.band_rect.bottom - area.band_rect.top;
  if (OutputMode() != kOutputModeInkAmount) {
    int32_t rx = 0, ry = 0;
    if (!ReadInt(kIdPrtResX, &rx) || !ReadInt(kIdPrtResY, &ry)) return fail(ZRHR_ERR_PARAM);
    if (image.image_res_x <= 0 || image.image_res_y <= 0) return fail(ZRHR_ERR_UNSUPPORTED);
    w = w * rx / image.image_res_x;
    h = h * ry / image.image_res_y;
  }
  if (w < 0 || h < 0 || h > 0x7FFFFFF) return fail(ZRHR_ERR_UNSUPPORTED);
  // A band of fewer than 16 output lines is done by one worker. SetDoHalftoneParameter may still
  // lower the count to 1 for a larger band.
  m_workers = h < 16 ? 1 : m_threadNum;
  // The slice size stays 0 until the group block has been allocated, so an early return cannot
  // leave the old size standing beside buffers made for another band.
  m_sliceSize = 0;
  // The library works in blocks of m_processLine lines, so the height is rounded up: 40 lines with
  // a block of 16 give L = 48.
  const int L = static_cast<int>((h + m_processLine - 1) / m_processLine * m_processLine);
  const int n = PageConvNum();
  for (int c = 0; c < n; ++c) {
    const int r = AllocateWorkBuffer(c, L);
    if (r != ZRHR_OK) return fail(r);
  }
  m_convNum = n;
  m_bandWidth = static_cast<int32_t>(w);
  m_bandLines = L;
  int32_t in_ht = 0, in_ht_lines = 0;
  int r = m_module->GetOutBufSizeInHtBuf(Handle(0, 0, 0), &in_ht, &in_ht_lines);
  if (r != ZRHR_OK) {
    LogF("fail GetBufferSize() m_OutputBufSize[%d]\n", 0);
    return fail(r);
  }
  uint32_t slice = 0;
  r = OutputMode() == kOutputModeInkAmount
          ? m_module->GetInkBufferSize(Handle(0, 0, 0), &slice, L, m_outputInkNum)
          : m_module->GetOutputBufferSize(Handle(0, 0, 0), &slice, L, m_outputInkNum);
  const int groups = std::max(GroupNum(), 1);
  const int S = m_stacked;
  try {
    // One layer per stacked layer and one for the conversion instance.
    m_set.layers.resize(static_cast<size_t>(S) + 1);
    for (CHTOutputLayerElement& layer : m_set.layers) {
      layer.conv_output.resize(static_cast<size_t>(n));
      layer.group_output.resize(static_cast<size_t>(groups));
      layer.group_line.resize(static_cast<size_t>(groups));
    }
  } catch (const std::bad_alloc&) {
    return fail(ZRHR_ERR_MEMORY);
  }
  // One block holds a slice for every group and layer: 2 groups with 3 layers take 6 slices.
  // Without output groups one group is still provided, since the assembly and the output set need
  // somewhere to put the planes.
  const uint64_t block = uint64_t{slice} * static_cast<uint64_t>(S) * static_cast<uint64_t>(groups);
  if (block > 0x7FFFFFFFu || !Grow(m_group, block)) {
    Log("new fail(nozzle split ht buf)\n");
    return fail(int{ZRHR_ERR_MEMORY} | kLibFailure);
  }
  m_sliceSize = static_cast<int32_t>(slice);
  return r;
}

// Resets the output records of the S layers and points them at the start of their planes. It must
// follow PrepareHalftoneBuffer, which may have moved the buffers. The planes themselves are only
// marked for clearing here.
int CStackedHalftoneStage::ClearOutputHalftoneBuffer() {
  const int S = std::min<int>(m_stacked, static_cast<int>(m_set.layers.size()));
  for (int k = 0; k < S; ++k) {
    CHTOutputLayerElement& layer = m_set.layers[static_cast<size_t>(k)];
    for (size_t c = 0; c < layer.conv_output.size() && c < static_cast<size_t>(kConvMax); ++c) {
      HT_DO_OUTPUT_ST& o = layer.conv_output[c];
      o = HT_DO_OUTPUT_ST{};
      // A conversion without a buffer keeps the null data pointer of the fresh record; an address
      // computed from an empty vector would be meaningless.
      if (m_out[c].empty()) continue;
      o.outputData = m_out[c].data() + static_cast<size_t>(m_outCapacity[c]) * static_cast<size_t>(k);
      o.bufferHeight = m_bandLines;
      o.inkNum = m_allInkNum;
    }
    for (size_t g = 0; g < layer.group_output.size(); ++g) {
      HT_DO_OUTPUT_ST& o = layer.group_output[g];
      o = HT_DO_OUTPUT_ST{};
      o.outputData = Slice(static_cast<int>(g), k);
      o.bufferHeight = m_bandLines;
      o.inkNum = m_allInkNum;
      layer.group_line[g] = o.outputData;
    }
  }
  m_set.line_num = 0;
  // The planes are cleared by the band's workers, each the lines of its
  // share (or whole, before anything else reads them).
  m_clearOwed = true;
  return ZRHR_OK;
}

// Clears one share of each plane buffer, conversion planes and group slices alike. The workers
// call it with the same `parts` and different `part` numbers. It takes the band height and slice
// size from the members, so they must not change between marking and clearing.
void CStackedHalftoneStage::ClearPart(int part, int parts) {
  const int S = std::min<int>(m_stacked, static_cast<int>(m_set.layers.size()));
  const ZRHR_CONVERT_INFO* convs = m_holder != nullptr ? m_holder->GetConvInfo() : nullptr;
  for (int k = 0; k < S; ++k) {
    const CHTOutputLayerElement& layer = m_set.layers[static_cast<size_t>(k)];
    for (size_t c = 0; c < layer.conv_output.size() && c < static_cast<size_t>(kConvMax); ++c) {
      if (m_out[c].empty()) continue;
      // The ink count tells the clearing how many planes share one layer's buffer, which it needs
      // to split the buffer by lines. A record beyond the band's conversions has no count of its
      // own and passes 0.
      const int64_t inks = convs != nullptr && static_cast<int>(c) < m_convNum ? std::max(convs[c].out_ink_num, 1) : 0;
      ClearPlaneLines(m_out[c].data() + static_cast<size_t>(m_outCapacity[c]) * static_cast<size_t>(k),
                      static_cast<size_t>(m_outCapacity[c]), inks, m_bandLines, part, parts);
    }
    for (size_t g = 0; g < layer.group_output.size(); ++g)
      ClearPlaneLines(Slice(static_cast<int>(g), k), static_cast<size_t>(std::max(m_sliceSize, 0)),
                      std::max(m_outputInkNum, 1), m_bandLines, part, parts);
  }
}

// Splits the clip range of each conversion among the workers and writes the band's geometry into
// their records. It has to run before each Halftone, because the records end a band with the clip
// and expansion of the last pass in them.
int CStackedHalftoneStage::SetDoHalftoneParameter(int area_num, ZRHR_AREA_INFO* areas, int bmp_num,
                                                  ZRHR_BANDBMP_INFO_2* bmps, int image_num, ZRHR_IMAGE_INFO* images,
                                                  int) {
  if (areas == nullptr || bmps == nullptr || images == nullptr) return ZRHR_ERR_PARAM;
  if (!m_module || m_holder == nullptr || m_stacked < 1) return ZRHR_ERR_ORDER;
  const int S = m_stacked;
  m_bandTop = areas[0].band_rect.top;
  int32_t ry = 0;
  if (!ReadInt(kIdPrtResY, &ry)) return ZRHR_ERR_PARAM;
  // Lines the library kept back from the last band can be continued only by the instance that
  // holds them. Its worker becomes the current one and takes the first share.
  FindHeldLines([&](int t) { return Handle(0, t, S); }, &m_current, &m_unprocessed);
  // If that worker lies outside this band's workers, the band runs on it alone: with m_workers at
  // 1 the loop below still starts at m_current.
  if (m_current >= m_workers) m_workers = 1;
  const IntentPlane intent = FindIntentPlane(bmp_num, bmps, image_num, images);
  TakeCccBitmaps(bmp_num, bmps);
#if ZR_RDQ7
  const int layer_inks = m_allInkNum;
#else
  const int layer_inks =
      m_holder->GetInkSetHtIn().num > 0 ? m_holder->GetInkSetHtIn().num : m_holder->GetInkSetSrcAll().num;
#endif
  const ZRHR_CONVERT_INFO* convs = m_holder->GetConvInfo();
  const bool amounts = OutputMode() == kOutputModeInkAmount;
  for (int c = 0; c < m_convNum; ++c) {
    const int i = convs[c].image_index;
    if (i < 0 || i >= image_num || i >= bmp_num) return ZRHR_ERR_UNSUPPORTED;
    const ZRHR_BANDBMP_INFO_2& bmp = bmps[i];
    const int a = bmp.area_info_index;
    if (a < 0 || a >= area_num) return ZRHR_ERR_UNSUPPORTED;
    const ZRHR_IMAGE_INFO& image = images[i];
    if (image.image_res_y == 0 || image.image_res_y > ry) return ZRHR_ERR_UNSUPPORTED;
    // Output lines made from one input line: an image at 600 dpi on a 1200 dpi output gives 2. An
    // image finer than the output was refused above, so the result is at least 1. Ink amounts are
    // not expanded.
    const int32_t e = amounts ? 1 : ry / image.image_res_y;
    m_clipOffset = areas[a].clip_rect.top - m_bandTop;
    const int32_t shift = m_continue != 0 ? m_pageVOffset : 0;
    const int32_t top = areas[a].clip_rect.top + shift, bottom = areas[a].clip_rect.bottom + shift;
    const int32_t N = bottom - top;
    // The share length is the range divided by the workers, rounded up to whole blocks. 100 lines
    // for 4 workers give 25, and with blocks of 16 a length of 32.
    int32_t length = (std::max(N, 0) + m_workers - 1) / m_workers;
    length = (length + m_processLine - 1) / m_processLine * m_processLine;
    int32_t start = top;
    int w = m_current;
    for (int k = 0; k < m_workers; ++k) {
      // The first share is shorter by the held lines, so that both together fill whole blocks.
      // With 100 lines from 0, length 32 and 5 lines held, the shares are [0, 27), [27, 59), [59,
      // 91) and [91, 100); 5 + 27 is again 32.
      int32_t end = start + length - (k == 0 && m_workers >= 2 ? m_unprocessed : 0);
      end = std::min(end, bottom);
      // The last worker takes what is left, and a share may be empty but not negative. 20 lines
      // with length 16 and nothing held give [0, 16), [16, 20) and two empty shares at 20.
      if (k == m_workers - 1) end = bottom;
      end = std::max(end, start);
      HT_DO_PARAM_ST& conv = Rec(c, w, S);
      // The record's buffers stay; everything band-specific is set anew.
      conv.yExpand = e;
      FillShareRecord(conv, areas[a], bmp, image, intent, m_bandTop, shift, start, end);
      for (int layer = 0; layer < S; ++layer) {
        // The layers must see the same share as the conversion that feeds them, so its geometry is
        // copied field by field. The buffer pointers StartInstances set are left alone, and the
        // channel count is that of the ink amounts, not of the image.
        HT_DO_PARAM_ST& rec = Rec(c, w, layer);
        rec.width = conv.width;
        rec.height = conv.height;
        rec.xOffset = conv.xOffset;
        rec.yOffset = conv.yOffset;
        rec.h_data_size = conv.h_data_size;
        rec.yExpand = conv.yExpand;
        std::copy(conv.clipRect, conv.clipRect + 4, rec.clipRect);
        rec.p_ccc_data = conv.p_ccc_data;
        rec.ccc_yOffset = conv.ccc_yOffset;
        rec.bpl = bmp.bytes_for_next_line;
        rec.inputChNum = std::clamp(layer_inks, 0, int(HT_MAX_INPUT_CH));
        // The workers point the layer inputs at the ink amounts.
        std::fill(rec.inputData, rec.inputData + HT_MAX_INPUT_CH, nullptr);
        rec.intentData = conv.intentData;
        rec.intent_bpl = conv.intent_bpl;
        rec.intent_next_pixel = conv.intent_next_pixel;
      }
      start = end;
      // Shares go round from the current worker: with current worker 2 of 4 the order is 2, 3, 0,
      // 1.
      w = w + 1 >= m_workers ? 0 : w + 1;
    }
  }
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Workers and layer passes.

struct CStackedHalftoneStage::Private {
  // A worker's own copies of the output and input records. The library writes into these while the
  // band runs, so the records in m_set can be read by the other workers without a lock.
  Private(int s, int n, int g)
      : S(s), convs(n), groups(g), conv(static_cast<size_t>(s) + 1, std::vector<Out>(static_cast<size_t>(n))),
        group(static_cast<size_t>(s), std::vector<Out>(static_cast<size_t>(g))),
        in(static_cast<size_t>(n) * (static_cast<size_t>(s) + 1)) {}
  // The input records lie conversion by conversion with S + 1 entries each. For S = 3, conversion
  // 2 and layer 1 are entry 2 * 4 + 1 = 9.
  HT_DO_PARAM_ST& In(int c, int k) { return in[static_cast<size_t>(c) * (S + 1) + k]; }
  const HT_DO_PARAM_ST& In(int c, int k) const { return in[static_cast<size_t>(c) * (S + 1) + k]; }
  int S, convs, groups;
  std::vector<std::vector<Out>> conv;   // [layer][conversion], layer S: ink amounts
  std::vector<std::vector<Out>> group;  // [layer][group]
  std::vector<HT_DO_PARAM_ST> in;       // records [conversion][layer]
  // Bytes of one line of one ink, for each conversion and group. They start as an estimate and
  // take the size the library reports after a pass; the output pointers of the next pass are
  // computed from them.
  int32_t convLine[kConvMax] = {};
  int32_t groupLine[kGroupMax] = {};
};

int CStackedHalftoneStage::Halftone() {
  // Even with nothing to halftone the planes may still be read, so a clearing that is owed is
  // carried out before leaving.
  if (!m_module || m_stacked < 1 || m_convNum < 1 || m_bandLines < 1) {
    FlushClear();
    return ZRHR_OK;
  }
  auto offset_of = [&](int t, bool several) {
    const HT_DO_PARAM_ST& in = Rec(0, t, 0);
    int64_t o = (int64_t{in.yOffset} - m_bandTop - m_clipOffset) * in.yExpand;
    if (several && o > 0) o += m_unprocessed;
    return static_cast<int32_t>(o);
  };
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
  std::fill(m_linesDone, m_linesDone + kWorkerMax, 0);
  try {
    // One slot per worker for the records it ends with. They are emptied before the run, so a
    // worker that fails or delivers nothing leaves no copy of an earlier band behind.
    m_done.resize(kWorkerMax);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  for (auto& d : m_done) d.reset();
  const int r = RunWorkers(this, m_workers, m_current, offset_of, false, "Halftone process error\n");
  // The layer records are read, not written, while the band runs: they
  // take the last delivering share's copies afterwards (the band's line
  // count and position are set at hand-over).
  if (const int t = LastDeliveringWorker(m_linesDone, m_workers, m_current);
      t >= 0 && m_done[static_cast<size_t>(t)] != nullptr)
    CopyBack(*m_done[static_cast<size_t>(t)]);
  for (auto& d : m_done) d.reset();
  if ((r == ZRHR_OK || m_workers == 1) && !m_set.layers.empty() && !m_set.layers[0].conv_output.empty())
    m_set.layers[0].conv_output[0].outputLineNum = 0;
  return r;
}

// Estimates the line sizes needed to place output before the library has reported any. 6000 bytes
// per line for 6 inks are 1000 per ink, or 500 when two heads share the line. Each group starts
// with the size of the first conversion it uses.
int CStackedHalftoneStage::GetInitialOutputLineSize(int32_t* conv_line, int conv_num, int32_t* group_line,
                                                    int group_num) {
  int32_t mssht = 0, heads = 1;
  const int r = m_module->GetMsshtInfo(Handle(0, 0, 0), &mssht, &heads);
  if (r != ZRHR_OK) return r;
  const ZRHR_CONVERT_INFO* convs = m_holder->GetConvInfo();
  for (int c = 0; c < conv_num; ++c) {
    const int inks = std::max(convs[c].out_ink_num, 1);
    conv_line[c] = m_outLineBytes[c] / inks / (mssht != 0 ? std::max(heads, 1) : 1);
  }
  const ZRHR_OUT_GROUP_INFO* ginfo = m_holder->GetOutGroupInfo();
  for (int g = 0; g < group_num; ++g) {
    int c = 0;
    if (GroupNum() > 0 && ginfo[g].p_use_conv_index != nullptr && ginfo[g].use_conv_num > 0)
      c = std::clamp(ginfo[g].p_use_conv_index[0], 0, std::max(conv_num - 1, 0));
    group_line[g] = conv_line[c];
  }
  return ZRHR_OK;
}

// Layer outputs at the worker's lines, the ink amounts in the worker's two
// lines of the work buffer, and every layer's input reading those lines.
int CStackedHalftoneStage::PointOutputs(Private& p, int w, int offset) {
  // Sets up the hand-over between the two library steps: the conversion instance writes into the
  // worker's two lines, and all layers read the same two lines from there. No data are copied in
  // between.
  const int S = p.S;
  for (int c = 0; c < p.convs; ++c) {
    const int64_t q = m_inkLineBytes[c];
    // Worker w owns the bytes from 2qw up to 2q(w + 1). The check covers the end of that range, so
    // a band prepared for fewer workers is refused here instead of being overrun.
    if (m_work[c].size() < static_cast<size_t>(2 * q * (w + 1)) || m_out[c].empty()) return ZRHR_ERR_INTERNAL;
    uint8_t* amounts = m_work[c].data() + 2 * q * w;
    for (int k = 0; k < S; ++k) {
      Out& o = p.conv[static_cast<size_t>(k)][static_cast<size_t>(c)];
      o.outputData = m_out[c].data() + m_outCapacity[c] * k + int64_t{p.convLine[c]} * (m_linesDone[w] + offset);
      o.bufferHeight = m_bandLines;
      HT_DO_PARAM_ST& in = p.In(c, k);
      const int m = std::clamp(in.inputChNum, 1, int(HT_MAX_INPUT_CH));
      // The amounts are stored ink by ink, two lines each. With 600 bytes per line and 6 inks a
      // line of one ink has 100 bytes: ink 2 starts at 2 * 100 * 2 = 400 and its second line at
      // 500, entered as line pointer 1 * 6 + 2 = 8.
      const int64_t per = q / m;
      std::fill(in.input_line_ptr, in.input_line_ptr + 40, nullptr);
      for (int j = 0; j < m; ++j) {
        in.inputData[j] = amounts + 2 * per * j;
        for (int i = 0; i < 2; ++i)
          if (i * m + j < 40) in.input_line_ptr[i * m + j] = in.inputData[j] + i * per;
      }
    }
    // The record the conversion writes to is the one at index S, two lines high, at the start of
    // the worker's range.
    Out& a = p.conv[static_cast<size_t>(S)][static_cast<size_t>(c)];
    a.outputData = amounts;
    a.bufferHeight = 2;
  }
  return ZRHR_OK;
}

// Runs one worker's share: convert, halftone all layers and assemble the groups, pass after pass,
// until the share is done or the library gives no more lines. It works on a Private and writes
// only the members at index w, which is why the mutex is not needed.
int CStackedHalftoneStage::HalftoneThreadProcess(int w, int offset, void* mutex) {
  if (w < 0 || w >= kWorkerMax || m_stacked < 1 || m_convNum < 1) return ZRHR_ERR_PARAM;
  const int S = m_stacked, n = m_convNum, groups = std::max(GroupNum(), 1);
  (void)mutex;
  m_firstPos[w] = -1;
  m_linesDone[w] = 0;
  // The ink-amount output mode runs no conversion or halftoning here.
  if (OutputMode() == kOutputModeInkAmount) return ZRHR_OK;
  try {
    auto owned = std::make_unique<Private>(S, n, groups);
    Private& p = *owned;
    CopyIn(p);
    for (int c = 0; c < n; ++c)
      for (int k = 0; k <= S; ++k) p.In(c, k) = Rec(c, w, k);
    m_firstPos[w] = -1;
    m_linesDone[w] = 0;
    int r = GetInitialOutputLineSize(p.convLine, n, p.groupLine, groups);
    if (r != ZRHR_OK) return r;
    r = PointOutputs(p, w, offset);
    if (r != ZRHR_OK) return r;
    const HT_DO_PARAM_ST& first = p.In(0, 0);
    // Output lines this worker owes: its share times the expansion, and for the current worker the
    // held lines as well. A share of 27 lines with 5 held ones and no expansion makes 32.
    const int64_t R = int64_t{first.height} * first.yExpand + (w == m_current ? m_unprocessed : 0);
    for (int64_t produced = 0, pass = 0; R > 0 && produced < R; ++pass) {
      for (int k = 0; k < S; ++k)
        for (int g = 0; g < groups; ++g) {
          uint8_t* slice = Slice(g, k);
          p.group[static_cast<size_t>(k)][static_cast<size_t>(g)].outputData =
              slice != nullptr ? slice + int64_t{p.groupLine[g]} * (m_linesDone[w] + offset) : nullptr;
        }
      // DoHalftone places its output by m_linesDone, so the count may be advanced only after the
      // groups have been assembled from the same lines.
      r = DoHalftone(w, offset, p);
      if (r != ZRHR_OK) return r;
      for (int g = 0; g < groups; ++g) p.groupLine[g] = p.convLine[0];
      const Out& lead = p.conv[0][0];
      // No lines means that the library is keeping what it read for a later band. The loop must
      // end here, because `produced` would not grow any further.
      if (lead.outputLineNum <= 0) break;
      r = Merge2NozzleDivBuf(p);
      if (r != ZRHR_OK) return r;
      // From now on the group slices are placed with the line size the assembly really used
      // instead of the estimate.
      for (int g = 0; g < groups; ++g) p.groupLine[g] = PerInk(p.group[0][static_cast<size_t>(g)]);
      // The band position comes from the first pass; later passes start further down.
      if (pass == 0) m_firstPos[w] = lead.vPos;
      m_linesDone[w] += lead.outputLineNum;
      produced += lead.outputLineNum;
    }
    // The count in the record is that of the last pass. It is replaced by the worker's total
    // before the copy is handed to Halftone, which picks the last delivering worker's.
    p.conv[0][0].outputLineNum = m_linesDone[w];
    SaveRecords(p, w);
    if (static_cast<size_t>(w) < m_done.size()) m_done[static_cast<size_t>(w)] = std::move(owned);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  return ZRHR_OK;
}

// Takes the records as ClearOutputHalftoneBuffer left them. Layer S has conversion records but no
// group records, hence the extra k < S test for the groups; the size tests allow for a set with
// fewer entries.
void CStackedHalftoneStage::CopyIn(Private& p) const {
  for (int k = 0; k <= p.S && k < static_cast<int>(m_set.layers.size()); ++k) {
    const CHTOutputLayerElement& layer = m_set.layers[static_cast<size_t>(k)];
    for (int c = 0; c < p.convs && c < static_cast<int>(layer.conv_output.size()); ++c)
      p.conv[static_cast<size_t>(k)][static_cast<size_t>(c)] = layer.conv_output[static_cast<size_t>(c)];
    for (int g = 0; k < p.S && g < p.groups && g < static_cast<int>(layer.group_output.size()); ++g)
      p.group[static_cast<size_t>(k)][static_cast<size_t>(g)] = layer.group_output[static_cast<size_t>(g)];
  }
}

// Keeps the library's changes to the input records, which RemainData needs to go on from this
// point. Only the slots of worker w are written, so workers can do this at the same time. The
// layer records now carry the moved clip and an expansion of 1, so the next band must fill them
// again.
void CStackedHalftoneStage::SaveRecords(const Private& p, int w) {
  for (int c = 0; c < p.convs; ++c)
    for (int k = 0; k <= p.S; ++k) Rec(c, w, k) = p.In(c, k);
}

// The private data pointers have moved down the planes with each pass. The shared records keep
// their own pointers to the start of the planes and take over the other fields only.
void CStackedHalftoneStage::CopyBack(const Private& p) {
  for (int k = 0; k <= p.S && k < static_cast<int>(m_set.layers.size()); ++k) {
    CHTOutputLayerElement& layer = m_set.layers[static_cast<size_t>(k)];
    for (int c = 0; c < p.convs && c < static_cast<int>(layer.conv_output.size()); ++c) {
      Out& o = layer.conv_output[static_cast<size_t>(c)];
      uint8_t* data = o.outputData;
      o = p.conv[static_cast<size_t>(k)][static_cast<size_t>(c)];
      o.outputData = data;
    }
    for (int g = 0; k < p.S && g < p.groups && g < static_cast<int>(layer.group_output.size()); ++g) {
      Out& o = layer.group_output[static_cast<size_t>(g)];
      uint8_t* data = o.outputData;
      o = p.group[static_cast<size_t>(k)][static_cast<size_t>(g)];
      o.outputData = data;
    }
  }
}

// One pass over all conversions. Outputs are first moved below the lines already done, in every
// layer, since conversions that give nothing this time must also point at the right place for the
// assembly.
int CStackedHalftoneStage::DoHalftone(int w, int offset, Private& p) {
  const int S = p.S, n = p.convs;
  for (int k = 0; k < S; ++k)
    for (int c = 0; c < n; ++c)
      p.conv[static_cast<size_t>(k)][static_cast<size_t>(c)].outputData =
          m_out[c].data() + m_outCapacity[c] * k + int64_t{p.convLine[c]} * (m_linesDone[w] + offset);
  const ZRHR_CONVERT_INFO* convs = m_holder->GetConvInfo();
  for (int c = 0; c < n; ++c) {
    const int image = convs[c].image_index;
    // Pre-halftoned dots are copied into layer 0; the other layers get
    // nothing of this conversion.
    if (image >= 0 && image < m_imageNum && m_images[image].data_type == ZRHR_HALFTONE_DIRECT) {
      // Only layer 0 receives these planes. The record read is the conversion's, because the layer
      // records point at ink amounts and not at the image.
      Out& out = p.conv[0][static_cast<size_t>(c)];
      const int r = DirectCopy(c, w, p.In(c, S), out, m_linesDone[w]);
      if (r != ZRHR_OK) return r | kLibFailure;
      p.convLine[c] = PerInk(out);
      continue;
    }
    HT_DO_PARAM_ST& in = p.In(c, S);
    // The staged line count is reset before each conversion and handed to the layers afterwards.
    // The output count is reset too, so a conversion that yields nothing does not show the lines
    // of the previous pass.
    in.staged_line_num = 0;
    p.conv[0][static_cast<size_t>(c)].outputLineNum = 0;
    Out& amounts = p.conv[static_cast<size_t>(S)][static_cast<size_t>(c)];
    int r = m_module->DoConvertColor(Handle(c, w, S), &in, &amounts);
    if (r != ZRHR_OK) return r | kLibFailure;
    if (amounts.outputLineNum <= 0) {
      if (c == n - 1) return ZRHR_OK;
      continue;
    }
    r = HalftoneLayers(c, w, offset, p, -1);
    if (r != ZRHR_OK) return r;
    // The real size per ink replaces the estimate, and the next pass computes its output address
    // from it.
    p.convLine[c] = PerInk(p.conv[0][static_cast<size_t>(c)]);
  }
  return ZRHR_OK;
}

// Copies the share's pre-halftoned planes (the conversion record reads
// them) into layer 0's planes of conversion c, once per band.
int CStackedHalftoneStage::DirectCopy(int c, int w, const HT_DO_PARAM_ST& in, Out& out, int done) {
  int32_t mssht = 0, heads = 1;
  const int result = m_module->GetMsshtInfo(Handle(0, 0, 0), &mssht, &heads);
  // The share is copied whole in the first pass. On the next call the record is emptied, and the 0
  // lines end the worker's loop when this is the leading conversion.
  if (done >= in.height) {
    out.inkOffset = out.inkNum = out.outputLineNum = out.outputHeadNum = out.outputLineSize = out.vPos = 0;
    return result;
  }
  if (!m_directPage) return ZRHR_ERR_UNSUPPORTED;
  const ZRHR_CONVERT_INFO& conv = m_holder->GetConvInfo()[c];
  const int inks = std::clamp(conv.out_ink_num, 0, kInkMax);
  // The planes follow one another at m_bandLines lines each, whatever the height of this share, so
  // that all workers of a band write into the same plane layout.
  const int dest_bpl = m_outLineBytes[c] / std::max(inks, 1);
  const int plane = m_bandLines * dest_bpl;
  const ZRHR_RECT clip{in.clipRect[0], in.clipRect[1], in.clipRect[2], in.clipRect[3]};
  // Needed to compare pixel positions with line sizes in bytes. The last plane has to hold only
  // this share's lines: 2 inks with planes of 1000 bytes and a share of 4 lines of 100 bytes need
  // 2000 - (1000 - 400) = 1400 bytes from the output pointer.
  const int bits = m_direct[w].BitsPerPixel();
  // The copy reads the clip from the input lines and writes it at its page
  // position: both must hold it.
  if (clip.left < in.xOffset || int64_t{clip.right} * bits > int64_t{dest_bpl} * 8 ||
      int64_t{clip.right - in.xOffset} * bits > int64_t{in.bpl} * 8 ||
      !Inside(m_out[c], out.outputData, int64_t{inks} * plane - (plane - int64_t{in.height} * dest_bpl)))
    return ZRHR_ERR_UNSUPPORTED;
  const int r = m_direct[w].AssignHalftoneDirectData(in.inputData, out.outputData,
                                                      m_images[conv.image_index].p_data_ch_code, in.inputChNum,
                                                      in.xOffset, in.bpl, dest_bpl, plane, 1, clip, conv.p_out_ink_code,
                                                      inks);
  if (r != ZRHR_OK) {
    Log(m_workerMessage[w]);
    return r;
  }
  // The record is filled in the way the library would have done it, so the assembly and the line
  // accounting treat copied planes like halftoned ones.
  for (int i = 0; i < inks; ++i) out.inkCode[i] = conv.p_out_ink_code[i];
  out.inkNum = inks;
  out.inkOffset = plane;
  out.outputHeadNum = 1;
  out.outputLineNum = in.height;
  out.outputLineSize = dest_bpl * inks;
  out.vPos = in.yOffset;
  return ZRHR_OK;
}

// Every layer instance halftones the two converted lines of conversion c.
// `drained` >= 0: the lines come from draining and the clip ends that many
// lines below them.
int CStackedHalftoneStage::HalftoneLayers(int c, int w, int offset, Private& p, int32_t drained) {
  (void)offset;
  // Expects one conversion result of at most two lines in the worker's part of the ink buffer. The
  // reactive-liquid channel is filled once, before the loop, because all layers read the same
  // amounts.
  const int S = p.S;
  Out& amounts = p.conv[static_cast<size_t>(S)][static_cast<size_t>(c)];
  // The converted lines must lie in the worker's two lines of the buffer.
  const int64_t q = m_inkLineBytes[c];
  // These numbers come back from the library and are used as sizes further on, so they are checked
  // against the buffer before any line is touched.
  if (amounts.outputLineNum > 2 || amounts.outputLineSize < 0 || amounts.outputLineSize > q ||
      amounts.inkNum < 1 || amounts.inkNum > kInkMax) {
    Log("Halftone output exceeds its buffer\n");
    return ZRHR_ERR_INTERNAL;
  }
  FillReactiveLiquidChannel(amounts);
  std::vector<uint8_t> zero(static_cast<size_t>(std::max<int64_t>(q, 1)), 0);
  const int reactive = m_reactivePos;
  // First layer that gets no reactive liquid. With 4 layers and a value of 2, layers 0 and 1 use
  // the computed amounts and layers 2 and 3 read a blank line instead. A value of 0 or a missing
  // parameter turns this off.
  int32_t first_dry = 0;
  if (!ReadInt(kIdNoReactiveLayer, &first_dry)) first_dry = 0;
  const int geometric = m_holder->GetGeometricMode();
  const int image = m_holder->GetConvInfo()[c].image_index;
  const HT_DO_PARAM_ST& conv_in = p.In(c, S);
  for (int k = 0; k < S; ++k) {
    Out& out = p.conv[static_cast<size_t>(k)][static_cast<size_t>(c)];
    if ((geometric == 3 || geometric == 4) && (image & 1) != (k & 1)) {
      // Even layers carry the even-indexed image, odd layers the odd one:
      // this layer's planes stay blank for this conversion.
      const Out& lead = p.conv[0][0];
      // The skipped layer takes over the layout and line count of layer 0, so the assembly handles
      // its cleared planes with the same geometry as the others.
      out.vPos = lead.vPos;
      out.bufferHeight = lead.bufferHeight;
      out.outputLineNum = lead.outputLineNum;
      out.outputHeadNum = lead.outputHeadNum;
      out.outputLineSize = lead.outputLineSize;
      out.inkOffset = lead.inkOffset;
      out.inkNum = lead.inkNum;
      continue;
    }
    HT_DO_PARAM_ST& in = p.In(c, k);
    const int m = std::clamp(in.inputChNum, 1, int(HT_MAX_INPUT_CH));
    // Instead of clearing the shared amounts, which the other layers read too, only this layer's
    // line pointers are turned to the blank line. The old pointers are kept so they can be put
    // back after the call.
    uint8_t* kept[2] = {nullptr, nullptr};
    const bool dry = first_dry > 0 && k >= first_dry && reactive >= 0 && reactive < m && m + reactive < 40;
    if (dry)
      for (int i = 0; i < 2; ++i) {
        kept[i] = in.input_line_ptr[i * m + reactive];
        in.input_line_ptr[i * m + reactive] = zero.data();
      }
    in.staged_line_num = conv_in.staged_line_num;
    // The clip is moved to where the converted lines really lie, with its height kept: [100, 140)
    // becomes [104, 144) for lines at 104. When draining, the clip ends after the held lines
    // instead, so 5 of them give [104, 109).
    const int32_t shift = amounts.vPos - in.clipRect[1];
    in.clipRect[1] += shift;
    in.clipRect[3] = drained >= 0 ? amounts.vPos + drained : in.clipRect[3] + shift;
    // The conversion has already brought the lines to output resolution; expanding them again
    // would repeat them.
    in.yExpand = 1;
    const int r = m_module->DoHalftone(Handle(c, w, k), &in, &out);
    // The blank line lives only for this call.
    if (dry)
      for (int i = 0; i < 2; ++i) in.input_line_ptr[i * m + reactive] = kept[i];
    if (r != ZRHR_OK) return r | kLibFailure;
  }
  return ZRHR_OK;
}

// The layers are assembled independently, each from its own conversion planes into its own group
// slices.
int CStackedHalftoneStage::Merge2NozzleDivBuf(Private& p) {
  for (int k = 0; k < p.S; ++k) {
    const int r = MergeGroups(p.conv[static_cast<size_t>(k)].data(), p.group[static_cast<size_t>(k)].data(), p.convs,
                              GroupNum(), m_outputInkNum, m_outputInkCode, m_out, m_group);
    if (r != ZRHR_OK) return r;
  }
  return ZRHR_OK;
}

// Finishes the owed clearing and enters the band's place in the output set. The returned pointer
// refers to the member m_set, so its content holds only until the next band is prepared or
// cleared.
CHTOutputSet* CStackedHalftoneStage::GetHalftoneData() {
  FlushClear();
  // The lines of the workers are added up and the lowest first position is the band's. Shares of
  // 32, 32 and 16 lines starting at 200, 232 and 264 give 80 lines at 200. Workers that delivered
  // nothing are left out, and a band without lines is reported at position 0.
  int32_t pos = -1, lines = 0;
  for (int i = 0; i < kWorkerMax; ++i) {
    const int t = (m_current + i) % kWorkerMax;
    if (t != m_current && m_firstPos[t] < 0) continue;
    lines += m_linesDone[t];
    if (m_firstPos[t] >= 0 && (pos < 0 || m_firstPos[t] < pos)) pos = m_firstPos[t];
  }
  m_set.v_pos = std::max(pos, 0);
  m_set.line_num = lines;
  const size_t groups = static_cast<size_t>(std::max(GroupNum(), 1));
  if (m_stacked < 1 || m_set.layers.size() < static_cast<size_t>(m_stacked)) return &m_set;
  for (int k = 0; k < m_stacked; ++k) {
    CHTOutputLayerElement& layer = m_set.layers[static_cast<size_t>(k)];
    if (layer.group_output.size() < groups || layer.conv_output.empty()) continue;
    // The group planes are laid out by the output ink list (the assembly
    // set their inks and line size); only the band's place is given here.
    layer.PlaceBand(m_set.v_pos, lines);
  }
  return &m_set;
}

// Brings out the lines the library still holds after the last band. The result is fetched with
// GetHalftoneData like that of a normal band; when nothing was held that call reports 0 lines.
int CStackedHalftoneStage::RemainData() {
  if (!m_module || m_stacked < 1 || m_convNum < 1 || m_out[0].empty() || m_outCapacity[0] < 1) return ZRHR_OK;
  const int S = m_stacked, n = m_convNum, groups = std::max(GroupNum(), 1);
  // What the last band delivered is not handed on a second time.
  std::fill(m_firstPos, m_firstPos + kWorkerMax, -1);
  std::fill(m_linesDone, m_linesDone + kWorkerMax, 0);
  // The worker whose instances hold lines, of any conversion: one that
  // holds nothing does not hide what a later conversion still holds.
  int t = -1;
  // The largest count among the worker's conversions is kept, because it becomes the height of the
  // layers' clip when the drained lines are halftoned.
  int32_t held = 0;
  for (int k = 0; k < kWorkerMax && t < 0; ++k)
    for (int c = 0; c < n; ++c) {
      int32_t u = 0;
      if (Handle(c, k, S) != nullptr && m_module->GetUnprocessedLineNum(Handle(c, k, S), &u) == ZRHR_OK && u > 0) {
        t = k;
        held = std::max(held, u);
      }
    }
  if (t < 0) return ZRHR_OK;
  // The draining worker becomes the current one, where GetHalftoneData starts counting. The planes
  // are cleared right away because no band workers run here to do it in parts.
  m_current = t;
  ClearOutputHalftoneBuffer();
  FlushClear();
  try {
    Private p(S, n, groups);
    CopyIn(p);
    for (int c = 0; c < n; ++c)
      for (int k = 0; k <= S; ++k) p.In(c, k) = Rec(c, t, k);
    int r = GetInitialOutputLineSize(p.convLine, n, p.groupLine, groups);
    if (r != ZRHR_OK) return r;
    r = PointOutputs(p, t, 0);
    if (r != ZRHR_OK) return r;
    // Every conversion gives up what it holds, whether or not the ones
    // before it held anything.
    for (int c = 0; c < n; ++c) {
      p.conv[0][static_cast<size_t>(c)].outputLineNum = 0;
      HT_DO_PARAM_ST& in = p.In(c, S);
      // The last-band mark is set for this one call only. The record is saved below, and a mark
      // left in it would be seen by later calls.
      in.last_band = 1;
      in.staged_line_num = 0;
      Out& amounts = p.conv[static_cast<size_t>(S)][static_cast<size_t>(c)];
      r = m_module->Remaind(Handle(c, t, S), &in, &amounts);
      in.last_band = 0;
      if (r != ZRHR_OK) return r | kLibFailure;
      if (amounts.outputLineNum <= 0) continue;
      r = HalftoneLayers(c, t, 0, p, held);
      if (r != ZRHR_OK) return r;
      p.convLine[c] = PerInk(p.conv[0][static_cast<size_t>(c)]);
    }
    int first = -1;
    for (int c = 0; c < n && first < 0; ++c)
      if (p.conv[0][static_cast<size_t>(c)].outputLineNum > 0) first = c;
    // Nothing came out of any conversion. The line counts are still 0 from above, so no empty band
    // is reported.
    if (first < 0) return ZRHR_OK;
    // Conversion 0 lays out the groups. When it drained nothing its records
    // hold no lines of this drain: the first conversion that gave lines lends
    // them its layout, and conversion 0 is no source of the assembly (its
    // planes of these lines are the cleared ones).
    std::vector<uint8_t*> own(static_cast<size_t>(S), nullptr);
    if (first > 0)
      for (int k = 0; k < S; ++k) {
        Out& c0 = p.conv[static_cast<size_t>(k)][0];
        own[static_cast<size_t>(k)] = c0.outputData;
        c0 = p.conv[static_cast<size_t>(k)][static_cast<size_t>(first)];
        c0.outputData = nullptr;
      }
    const Out& lead = p.conv[0][0];
    for (int k = 0; k < S; ++k)
      for (int g = 0; g < groups; ++g) {
        uint8_t* slice = Slice(g, k);
        p.group[static_cast<size_t>(k)][static_cast<size_t>(g)].outputData = slice;
      }
    r = Merge2NozzleDivBuf(p);
    // The pointers are put back before the result is tested, so they are restored on failure as
    // well. The records go to CopyBack afterwards.
    if (first > 0)
      for (int k = 0; k < S; ++k) p.conv[static_cast<size_t>(k)][0].outputData = own[static_cast<size_t>(k)];
    if (r != ZRHR_OK) return r;
    m_firstPos[t] = lead.vPos;
    m_linesDone[t] += lead.outputLineNum;
    p.conv[0][0].outputLineNum = m_linesDone[t];
    SaveRecords(p, t);
    if (m_linesDone[t] > 0) CopyBack(p);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Ink control.

int CStackedHalftoneStage::InitializeReactiveLiquidFactorTable(const std::vector<int>& at0,
                                                               const std::vector<int>& at255) {
  // Builds, for each ink, a table from the 8-bit level to its weighted share in the reactive
  // liquid. FillReactiveLiquidChannel then only adds up table entries per pixel. A negative or
  // missing ratio leaves the feature off.
  int32_t ratio = 0;
  if (!ReadInt(kIdReactiveRatio, &ratio) || ratio < 0) return ZRHR_OK;
  // Tables never outlive the page they were built for.
  m_factor.clear();
  m_gamma.clear();
  m_reactivePos = -1;
  const int n = static_cast<int>(std::min(at0.size(), at255.size()));
  std::vector<int32_t> weights = ReadIntsParam(m_prt, kIdInkWeight);
  const std::vector<int32_t> coef = ReadIntsParam(m_prt, kIdReactiveCoef);
  int32_t divisor = 0;
  if (coef.empty() || !ReadInt(kIdReactiveDivisor, &divisor) || divisor == 0) return ZRHR_ERR_ARGUMENT;
  // Weights are in units of 1/1024, so the default of 1024 leaves the amount as it is.
  if (weights.empty()) weights.assign(static_cast<size_t>(n), 1024);
  for (int j = std::min(n, m_outputInkNum) - 1; j >= 1; --j)
    if (m_outputInkCode[j] == kReactiveInk) m_reactivePos = j;
  // Factor table of output ink j: the source position listing its code; a
  // code the source set repeats takes its last position.
  std::vector<int> map(static_cast<size_t>(n), 0);
  if (m_holder != nullptr) {
    const CCorvelStructCTRL::InkSet& src = m_holder->GetInkSetSrcAll();
    for (int s = 0; s < std::clamp(src.num, 0, kInkMax); ++s)
      for (int j = 0; j < n && j < m_outputInkNum; ++j)
        if (m_outputInkCode[j] == src.code[s]) {
          map[static_cast<size_t>(j)] = std::min(s, n - 1);
          break;
        }
  }
  try {
    m_gamma.assign(static_cast<size_t>(n), CDoubleGammaTable());
    m_factor.assign(static_cast<size_t>(n), std::vector<uint32_t>(256, 0));
  } catch (const std::bad_alloc&) {
    m_gamma.clear();
    m_factor.clear();
    return ZRHR_ERR_MEMORY;
  }
  // If one ink's gamma table cannot be built, both sets are dropped. FillReactiveLiquidChannel
  // compares the table count with the ink count and so does not work with half a set.
  for (int i = 0; i < n; ++i) {
    const int r = m_gamma[static_cast<size_t>(i)].Initialize(at0[static_cast<size_t>(i)], at255[static_cast<size_t>(i)], 255);
    if (r != 0) {
      m_gamma.clear();
      m_factor.clear();
      return r;
    }
  }
  for (int i = 0; i < n; ++i) {
    const double a_coef = i < static_cast<int>(coef.size()) ? coef[static_cast<size_t>(i)] : 0;
    const double w = i < static_cast<int>(weights.size()) ? weights[static_cast<size_t>(i)] : 1024;
    for (int g = 0; g < 256; ++g) {
      // The level becomes an amount, which is scaled by coefficient, weight and divisor and
      // rounded. Amount 1000 with coefficient 200, weight 1024 and divisor 100 gives 200 * 1000 *
      // 1 / 100 = 2000; with weight 512 it gives 1000. Results above 65534 or below 0 are stored
      // as 65535.
      const double a = m_gamma[static_cast<size_t>(i)].Grad2Amount2(static_cast<unsigned char>(g));
      // The integer part: a product just below zero rounds to 0, not to the
      // 65535 of a negative value.
      const double v = std::trunc(a_coef * a * w * (1.0 / 1024) / divisor + 0.5);
      m_factor[static_cast<size_t>(map[static_cast<size_t>(i)])][static_cast<size_t>(g)] =
          v > 65534 || v < 0 ? 65535u : static_cast<uint32_t>(v);
    }
  }
  return ZRHR_OK;
}

// Overwrites the reactive-liquid channel of the converted lines with an amount derived from the
// other inks. It works in the ink buffer itself, so it must run after the conversion and before
// the first layer reads the lines.
int CStackedHalftoneStage::FillReactiveLiquidChannel(HT_DO_OUTPUT_ST& out) {
  int32_t ratio = 0;
  if (!ReadInt(kIdReactiveRatio, &ratio) || ratio < 0) return ZRHR_OK;
  const int n = out.inkNum;
  const int r = m_reactivePos;
  // The tables were made at page start for a given number of inks. If the lines carry another
  // number, or the channel's position is unknown, indexing the tables would go wrong, so the lines
  // are left unchanged.
  if (n < 1 || n > kInkMax || static_cast<int>(m_factor.size()) != n || r < 0 || r >= n ||
      static_cast<int>(m_gamma.size()) <= r)
    return ZRHR_ERR_INTERNAL;
  for (const std::vector<uint32_t>& t : m_factor)
    if (t.size() != 256) return ZRHR_ERR_INTERNAL;
  // Amounts take one byte per pixel, so the bytes of one ink's line are also its pixel count.
  const int P = out.outputLineSize / n;
  const int lines = std::clamp(out.outputLineNum, 0, 2);
  // The Op log follows a single worker's pixels of a one-conversion page.
  const bool opLog = m_log != nullptr && m_log->IsLogLevel(kOpLogLevel) && m_workers == 1 && PageConvNum() == 1;
  std::string opLines;
  for (int y = 0; y < lines; ++y) {
    uint8_t* const* row = out.output_line_ptr + y * n;
    if (row[r] == nullptr) continue;
    for (int x = 0; x < P; ++x) {
      // The sum leaves out the channel being written. With a sum of 2000 and a ratio of 150
      // percent, t is 2000 * 150 + 50 = 300050 and v is 3000; the 50 rounds to the nearest. From
      // 6553600 on the quotient would reach 65536, so v is held at 65535 before it is turned back
      // into a level.
      uint64_t s = 0;
      for (int i = 0; i < n; ++i)
        if (i != r && row[i] != nullptr) s += m_factor[static_cast<size_t>(i)][row[i][x]];
      // Wide enough that a heavy pixel times a large ratio caps at 65535
      // instead of wrapping round to a light one.
      const uint64_t t = s * static_cast<uint64_t>(ratio) + 50;
      const uint32_t v = t > 6553599u ? 65535u : static_cast<uint32_t>(t / 100);
      row[r][x] = m_gamma[static_cast<size_t>(r)].Amount2Grad2(v);
      if (opLog) DbgLog_OpAmount(row, n, x, s, v, &opLines);
    }
    // One append per line: the same file as one per pixel, without opening
    // it for every pixel.
    if (!opLines.empty()) {
      m_log->DumpSTR(m_log->GetOpLogPath(), opLines.c_str());
      opLines.clear();
    }
  }
  return ZRHR_OK;
}

// Adds one text line for a pixel: the levels of its inks, the sum and the resulting amount.
// snprintf returns the length it would have needed, so `at` can pass the end of the buffer; the
// loop and the last write test for that, and the text is then cut short.
void CStackedHalftoneStage::DbgLog_OpAmount(uint8_t* const* row, int n, int x, uint64_t s, uint32_t v,
                                            std::string* lines) {
  if (row == nullptr || n == 0 || lines == nullptr) return;
  char text[1024];
  size_t at = 0;
  for (int i = 0; i < n && at < sizeof text; ++i) {
    const int w = std::snprintf(text + at, sizeof text - at, "%d\t ", row[i] != nullptr ? row[i][x] : 0);
    if (w < 0) return;
    at += static_cast<size_t>(w);
  }
  if (at < sizeof text)
    std::snprintf(text + at, sizeof text - at, "%llu\t %u\n", static_cast<unsigned long long>(s), v);
  lines->append(text);
}

// Sets up the limiter that LimitTotalInk applies to the input. A missing or negative limit means
// no limit, and then a limiter left from an earlier page is replaced by a fresh one.
int CStackedHalftoneStage::InitializeTotalInkLimitTable(const std::vector<int>& at0, const std::vector<int>& at255) {
  m_inkLimit->InitMaxDuty();
  int32_t limit = 0;
  if (!ReadInt(kIdInkLimit, &limit) || limit < 0) {
    // A page without a limit is not limited by an earlier page's.
    if (m_inkLimit->GetTotalInkLimit() >= 0) m_inkLimit = std::make_unique<CTotalInkLimit>();
    return ZRHR_OK;
  }
  const int n = static_cast<int>(std::min(at0.size(), at255.size()));
  // Inks without a weight of their own count with 1024, the same default as for the
  // reactive-liquid table.
  std::vector<int> weights(static_cast<size_t>(n), 1024);
  const std::vector<int32_t> given = ReadIntsParam(m_prt, kIdInkWeight);
#if ZR_RDQ7
  for (int i = 0; i < n && i < static_cast<int>(given.size()); ++i) weights[static_cast<size_t>(i)] = given[static_cast<size_t>(i)];
#else
  if (!given.empty() && m_holder != nullptr) {
    // Weights are listed in the printer's whole ink set order; the limit
    // works in the halftone-output ink set's order.
    const CCorvelStructCTRL::InkSet& all = m_holder->GetInkSetAll();
    const CCorvelStructCTRL::InkSet& out = m_holder->GetInkSetHtOut();
    // Weights are moved from one ink order to the other by code. If the fourth ink of the whole
    // set is the second of the output set, its weight goes from given[3] to weights[1]. Inks that
    // the output set lacks are passed over.
    for (int i = 0; i < std::clamp(all.num, 0, kInkMax) && i < static_cast<int>(given.size()); ++i) {
      const int p = GetInkPosition(std::clamp(out.num, 0, kInkMax), out.code, all.code[i]);
      if (p >= 0 && p < n) weights[static_cast<size_t>(p)] = given[static_cast<size_t>(i)];
    }
  }
#endif
  auto limiter = std::make_unique<CTotalInkLimit>();
  if (limiter->Initialize(limit, weights.data(), at0.data(), at255.data(), n) == 0) m_inkLimit = std::move(limiter);
  return ZRHR_OK;
}

// Limits the ink of each pixel in the band bitmap itself, so whatever reads the bitmap afterwards
// sees the reduced values. Pixels are taken as interleaved, n bytes each, with `pitch` bytes per
// line.
int CStackedHalftoneStage::LimitTotalInk(ZRHR_BANDBMP_INFO_2& bmp, ZRHR_IMAGE_INFO& image, int pitch, int lines) {
  if (m_inkLimit->GetTotalInkLimit() < 0) return ZRHR_OK;
  const int type = image.data_type;
  // These are the types GetInputImageMode counts as colour. Their channels are not ink amounts
  // yet, so an ink limit has no meaning for them.
  if (type == 1 || type == 2 || type == -1 || type == -2) return ZRHR_OK;
  const int n = image.data_ch_num;
  uint8_t* data = bmp.pp_bits != nullptr ? bmp.pp_bits[0] : nullptr;
  if (n < 1 || n > kInkMax || data == nullptr || pitch < 1 || lines < 1) return ZRHR_OK;
  int in[kInkMax], out[kInkMax], changed = 0;
  // Whole pixels only: a partial pixel at the end of a line is left alone.
  const int pixels = pitch / n;
  for (int y = 0; y < lines; ++y) {
    uint8_t* line = data + static_cast<int64_t>(y) * pitch;
    for (int x = 0; x < pixels; ++x) {
      uint8_t* px = line + static_cast<int64_t>(x) * n;
      for (int i = 0; i < n; ++i) in[i] = px[i];
      changed = 0;
      // A pixel the limiter reports an error for keeps its values and the loop goes on. Changed
      // values are clamped to 0 to 255 before they are stored as bytes.
      if (m_inkLimit->GetInkAmount(n, nullptr, in, out, &changed) != 0) continue;
      if (changed != 0)
        for (int i = 0; i < n; ++i) px[i] = static_cast<uint8_t>(std::clamp(out[i], 0, 255));
    }
  }
  return ZRHR_OK;
}

// Sorts the page by its image types. The result is 2 when images of the colour types and others
// occur together, 3 for a page without colour types that has exactly one 4-channel image and one
// or two 1-channel images, and 0 for the rest. The two flags are only ever set to 1, so the caller
// must pass them in as 0.
signed char CStackedHalftoneStage::GetInputImageMode(signed char& colour, signed char& other, int image_num,
                                                     ZRHR_IMAGE_INFO* images) {
  int four = 0, one = 0;
  for (int i = 0; images != nullptr && i < image_num; ++i) {
    const int type = images[i].data_type;
    if (type == 1 || type == 2 || type == -1 || type == -2) {
      colour = 1;
      continue;
    }
    other = 1;
    if (images[i].data_ch_num == 4) ++four;
    if (images[i].data_ch_num == 1) ++one;
  }
  if (colour != 0 && other != 0) return 2;
  if (other != 0) return four == 1 && (one == 1 || one == 2) ? 3 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Job end and release.

int CStackedHalftoneStage::TerminateAll(bool report) {
  // Terminates both tables completely before choosing the code to return. EndJob asks for failures
  // to be reported; ReleaseObjects does not, as it has nobody to report them to.
  int position = ZRHR_OK, term = ZRHR_OK;
  TerminateInstances(m_handles.data(), m_handles.size(), report, &position, &term);
  TerminateInstances(m_convertOnly.data(), m_convertOnly.size(), report, &position, &term);
  m_pageVOffset = 0;
  return position != ZRHR_OK ? position : term;
}

// The workers are stopped first, because they could still be using the instances that are
// terminated next. Buffers and the library binding are kept; ReleaseObjects gives them up.
int CStackedHalftoneStage::EndJob() {
  StopWorkers();
  // Every instance is terminated even after a failure; the first failure,
  // with the library's code, is reported.
  const int r = m_module ? TerminateAll(true) : ZRHR_OK;
  m_repeatMode = 0;
  return r;
}

// The order is fixed: stop the workers, terminate the instances while the library is still bound,
// and only then drop the binding and the memory the instances were given.
int CStackedHalftoneStage::ReleaseObjects() {
  StopWorkers();
  if (m_module) TerminateAll(false);
  for (int c = 0; c < kConvMax; ++c) {
    std::vector<uint8_t>().swap(m_out[c]);
    std::vector<uint8_t>().swap(m_work[c]);
    m_outCapacity[c] = 0;
  }
  DeleteBinding();
  std::vector<uint8_t>().swap(m_group);
  m_sliceSize = 0;
  for (auto* list : {&m_input, &m_intent, &m_cccBuffer, &m_layerInput})
    for (auto& b : *list) std::vector<uint8_t>().swap(b);
  // The records still point into the buffers just freed, so they are cleared along with them.
  std::memset(m_records.data(), 0, m_records.size() * sizeof(HT_DO_PARAM_ST));
  m_set.layers.clear();
  m_set.line_num = 0;
  // A layer count of 0 makes the other entry points refuse or return early until the next
  // StartPage.
  m_stacked = 0;
  return ZRHR_OK;
}

// The caller owns the object. The result is nullptr when there is no memory for the object itself,
// so it has to be tested before use.
CStackedHalftoneData* NewStackedHalftoneData(signed char halftone_on, signed char slut_mode) {
  return new (std::nothrow) CStackedHalftoneStage(halftone_on, slut_mode);
}
