#include "render/stage/StackedHalftoneStage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/stage/StoreValues.h"

using namespace zr::stage;

namespace {

constexpr int kLibFailure = ZRHR_MOD_HALFTONE;
constexpr int kTableSize = kConvMax * kWorkerMax * CStackedHalftoneStage::kInstanceMax;
enum : PARAM_ID {
  kIdPrtResX = 770,
  kIdPrtResY = 771,
  kIdDotMode = 1295,
  kIdStacked = 1610,
};

// Bytes of a buffer query, 0 when the answer does not fit an allocation.
bool Grow(std::vector<uint8_t>& buffer, size_t bytes) {
  if (bytes <= buffer.size()) return true;
  try {
    std::vector<uint8_t>().swap(buffer);
    buffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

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
  std::memset(m_records.data(), 0, m_records.size() * sizeof(HT_DO_PARAM_ST));
  std::memset(m_init.data(), 0, m_init.size() * sizeof(HT_INIT_PARAM_ST));
}

CStackedHalftoneStage::~CStackedHalftoneStage() { ReleaseObjects(); }

int CStackedHalftoneStage::OutputMode() const { return m_holder != nullptr ? m_holder->GetOutputMode() : 0; }
int CStackedHalftoneStage::PageConvNum() const {
  return m_holder != nullptr ? std::clamp(m_holder->GetConvNum(), 0, kConvMax) : 0;
}
int CStackedHalftoneStage::GroupNum() const {
  return m_holder != nullptr ? std::clamp(m_holder->GetOutGroupNum(), 0, kGroupMax) : 0;
}

void* CStackedHalftoneStage::GetHalftoneHandle(int conv, int worker) {
  if (conv < 0 || conv >= kConvMax || worker < 0 || worker >= kWorkerMax) return nullptr;
  return Handle(conv, worker, 0);
}

uint8_t* CStackedHalftoneStage::Slice(int g, int k) const {
  if (m_group.empty() || g < 0 || g >= kGroupMax || k < 0 || k >= m_stacked) return nullptr;
  const size_t at = static_cast<size_t>(m_sliceSize) * static_cast<size_t>(g * m_stacked + k);
  return at < m_group.size() ? const_cast<uint8_t*>(m_group.data()) + at : nullptr;
}

// ---------------------------------------------------------------------------
// Page start.

int CStackedHalftoneStage::StartPage(CCorvelStructCTRL* holder, int page_value) {
  if (m_prt == nullptr || holder == nullptr) return ZRHR_ERR_PARAM;
  if (!m_module) return ZRHR_ERR_ORDER;
  m_holder = holder;
  int32_t v = 0;
  if (m_slutMode != 0) m_halftoneOn = ReadInt(kIdDotMode, &v) && v != 0 ? 1 : 0;
  if (!ReadInt(kIdStacked, &v)) {
    m_stacked = -1;
    return ZRHR_ERR_ARGUMENT;
  }
  if (v < 1) return ZRHR_ERR_ARGUMENT;
  // The instance and record tables hold 18 instances per conversion and
  // worker: refuse before any instance is made.
  if (int64_t{v} + (m_slutMode != 0 ? m_extra + 1 : 1) > kInstanceMax) return ZRHR_ERR_UNSUPPORTED;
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
  m_continue = m_repeatMode != 0 ? 0 : page_value;
  // (The S-LUT block of S-LUT mode is built here once that step exists.)
  if (m_halftoneOn != 0) {
    r = InitializeHalftone(holder->GetBaseInfo(), conv_num, holder->GetConvInfo());
    if (r != ZRHR_OK) return r;
    for (int c = 0; c < conv_num; ++c)
      for (int t = 0; t < m_threadNum; ++t) {
        r = m_module->StartPage(Handle(c, t, S), nullptr);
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
          Rec(c, t, k) = layer0;
          r = m_module->StartPage(Handle(c, t, k), nullptr);
          if (r != ZRHR_OK) return r | kLibFailure;
        }
      }
    // Double gamma for the ink control (its tables are built once that step
    // exists); the result is not needed for the page.
#if ZR_RDQ7
    int n = m_allInkNum;
#else
    int n = m_allInkNum;
    int count = 0;
    if (m_prt->GetValueNum(1596, &count, 0) == ZRHR_OK && count > 0) n = count;
#endif
    std::vector<int32_t> at0(static_cast<size_t>(std::max(n, 1))), at255(at0.size());
    m_module->GetDoubleGamma(Handle(0, 0, S), n, at0.data(), at255.data());
    r = m_module->GetProcessLine(Handle(0, 0, 0), &m_processLine);
    if (r != ZRHR_OK) return r;
  }
  m_processLine = std::max(m_processLine, 1);
  if (m_continue == 0) {
    m_pageVOffset = 0;
    m_lowestBottom = 0;
    r = ResetVPosition(conv_num);
    if (r != ZRHR_OK) return r;
  }
  if (holder->IsHalftoneDirect()) {
    int32_t bits = 0;
    if (!ReadInt(1568, &bits)) return ZRHR_ERR_INTERNAL;
    if (bits != 1 && bits != 2) {
      LogF("Halftone direct bits per pixel [%d] not supported\n", bits);
      return ZRHR_ERR_UNSUPPORTED;
    }
  }
  if (m_repeatMode == 0) {
    int32_t zero = 0;
    r = m_prt->SetValue(kIdFirstLayer, &zero, 1, 0);
    if (r != ZRHR_OK) return r;
  }
  SetupCcc(holder->GetBaseInfo());
  m_secondLut = 0;
  m_current = 0;
  return ZRHR_OK;
}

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
    if (m_slutMode != 0) {
      m_copyA[i].bytes_for_next_pixel = m_copyA[i].data_ch_num;
      if (m_copyA[i].data_type == ZRHR_DATA_INK && m_copyA[i].data_ch_num == m_allInkNum)
        std::copy(m_allInkCode, m_allInkCode + m_allInkNum, m_codesA[i]);
    }
    m_copyB[i] = m_images[i];
    m_copyB[i].p_data_ch_code = m_codesB[i];
  }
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
        m_init[Index(c, t, k)].cmm_subtype_proper = layer0.cmm_subtype_proper + k;
      }
    }
  }
  for (int c = 0; c < conv_num; ++c)
    for (int t = 0; t < m_threadNum; ++t)
      for (int k = 0; k <= S; ++k) {
        const int r = m_module->Initialize(&Handle(c, t, k), &m_init[Index(c, t, k)]);
        if (r != ZRHR_OK) return r;
      }
  return ZRHR_OK;
}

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
  auto data = [](std::vector<uint8_t>* b) { return b->empty() ? nullptr : b->data(); };
  rec.p_input_buffer = data(buffers[0]);
  rec.input_buffer_size = static_cast<int32_t>(sizes[0]);
  rec.p_intent_buffer = data(buffers[1]);
  rec.intent_buffer_size = static_cast<int32_t>(sizes[1]);
  rec.p_ccc_buffer = data(buffers[2]);
  rec.ccc_buffer_size = static_cast<int32_t>(sizes[2]);
  return ZRHR_OK;
}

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

int CStackedHalftoneStage::GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int req_num,
                                               int* req_codes) {
  return LookUpInkOrder(Handle(0, 0, 0), m_outputInkNum, m_outputInkCode, ink_num, codes, flags, req_num, req_codes);
}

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
    if (!Grow(m_out[c], static_cast<size_t>(m_outCapacity[c]) * S)) {
      Log("new fail(Alloc Halftone Buffer)\n");
      return ZRHR_ERR_MEMORY;
    }
  }
  std::fill(m_out[c].begin(), m_out[c].end(), 0);
  m_outLineBytes[c] = L > 0 ? static_cast<int32_t>(per_layer / static_cast<uint32_t>(L)) : 0;
  m_inkLineBytes[c] = L > 0 ? static_cast<int32_t>(amounts / static_cast<uint32_t>(L)) : 0;
  // Worker t converts into lines 2t and 2t + 1: the buffer holds at least
  // two lines per worker whatever the band height.
  const uint64_t lines = static_cast<uint64_t>(std::max(L, 2 * m_workers));
  const uint64_t need = uint64_t{static_cast<uint32_t>(m_inkLineBytes[c])} * lines;
  if (need > 0x7FFFFFFFu || !Grow(m_work[c], need)) {
    Log("new fail(Alloc Halftone Buffer)\n");
    return ZRHR_ERR_MEMORY;
  }
  std::fill(m_work[c].begin(), m_work[c].end(), 0);
  return ZRHR_OK;
}

int CStackedHalftoneStage::PrepareHalftoneBuffer(ZRHR_AREA_INFO& area, ZRHR_IMAGE_INFO& image, int) {
  if (!m_module || m_stacked < 1) return ZRHR_ERR_ORDER;
  auto fail = [&](int r) {
    m_bandLines = 0;
    m_bandWidth = 0;
    return r;
  };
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
  m_workers = h < 16 ? 1 : m_threadNum;
  m_sliceSize = 0;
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
  const uint64_t block = uint64_t{slice} * static_cast<uint64_t>(S) * static_cast<uint64_t>(groups);
  if (block > 0x7FFFFFFFu || !Grow(m_group, block)) {
    Log("new fail(nozzle split ht buf)\n");
    return fail(int{ZRHR_ERR_MEMORY} | kLibFailure);
  }
  m_sliceSize = static_cast<int32_t>(slice);
  return r;
}

int CStackedHalftoneStage::ClearOutputHalftoneBuffer() {
  const int S = std::min<int>(m_stacked, static_cast<int>(m_set.layers.size()));
  for (int k = 0; k < S; ++k) {
    CHTOutputLayerElement& layer = m_set.layers[static_cast<size_t>(k)];
    for (size_t c = 0; c < layer.conv_output.size() && c < static_cast<size_t>(kConvMax); ++c) {
      HT_DO_OUTPUT_ST& o = layer.conv_output[c];
      o = HT_DO_OUTPUT_ST{};
      if (m_out[c].empty()) continue;
      o.outputData = m_out[c].data() + static_cast<size_t>(m_outCapacity[c]) * static_cast<size_t>(k);
      o.bufferHeight = m_bandLines;
      o.inkNum = m_allInkNum;
      std::memset(o.outputData, 0, static_cast<size_t>(m_outCapacity[c]));
    }
    for (size_t g = 0; g < layer.group_output.size(); ++g) {
      HT_DO_OUTPUT_ST& o = layer.group_output[g];
      o = HT_DO_OUTPUT_ST{};
      o.outputData = Slice(static_cast<int>(g), k);
      o.bufferHeight = m_bandLines;
      o.inkNum = m_allInkNum;
      layer.group_line[g] = o.outputData;
      if (o.outputData != nullptr) std::memset(o.outputData, 0, static_cast<size_t>(m_sliceSize));
    }
  }
  m_set.line_num = 0;
  return ZRHR_OK;
}

int CStackedHalftoneStage::SetDoHalftoneParameter(int area_num, ZRHR_AREA_INFO* areas, int bmp_num,
                                                  ZRHR_BANDBMP_INFO_2* bmps, int image_num, ZRHR_IMAGE_INFO* images,
                                                  int) {
  if (areas == nullptr || bmps == nullptr || images == nullptr) return ZRHR_ERR_PARAM;
  if (!m_module || m_holder == nullptr || m_stacked < 1) return ZRHR_ERR_ORDER;
  const int S = m_stacked;
  m_bandTop = areas[0].band_rect.top;
  int32_t ry = 0;
  if (!ReadInt(kIdPrtResY, &ry)) return ZRHR_ERR_PARAM;
  FindHeldLines([&](int t) { return Handle(0, t, S); }, &m_current, &m_unprocessed);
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
    const int32_t e = amounts ? 1 : ry / image.image_res_y;
    m_clipOffset = areas[a].clip_rect.top - m_bandTop;
    const int32_t shift = m_continue != 0 ? m_pageVOffset : 0;
    const int32_t top = areas[a].clip_rect.top + shift, bottom = areas[a].clip_rect.bottom + shift;
    const int32_t N = bottom - top;
    int32_t length = (std::max(N, 0) + m_workers - 1) / m_workers;
    length = (length + m_processLine - 1) / m_processLine * m_processLine;
    int32_t start = top;
    int w = m_current;
    for (int k = 0; k < m_workers; ++k) {
      int32_t end = start + length - (k == 0 && m_workers >= 2 ? m_unprocessed : 0);
      end = std::min(end, bottom);
      if (k == m_workers - 1) end = bottom;
      end = std::max(end, start);
      HT_DO_PARAM_ST& conv = Rec(c, w, S);
      // The record's buffers stay; everything band-specific is set anew.
      conv.yExpand = e;
      FillShareRecord(conv, areas[a], bmp, image, intent, m_bandTop, shift, start, end);
      for (int layer = 0; layer < S; ++layer) {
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
      w = w + 1 >= m_workers ? 0 : w + 1;
    }
  }
  return ZRHR_OK;
}

int CStackedHalftoneStage::Halftone() {
  // The layer passes run on the workers once they exist; until then a band
  // hands nothing on.
  m_set.line_num = 0;
  return ZRHR_OK;
}

// ---------------------------------------------------------------------------
// Job end and release.

int CStackedHalftoneStage::TerminateAll(bool report) {
  int position = ZRHR_OK, term = ZRHR_OK;
  TerminateInstances(m_handles.data(), m_handles.size(), report, &position, &term);
  TerminateInstances(m_convertOnly.data(), m_convertOnly.size(), report, &position, &term);
  m_pageVOffset = 0;
  return position != ZRHR_OK ? position : term;
}

int CStackedHalftoneStage::EndJob() {
  // Every instance is terminated even after a failure; the first failure,
  // with the library's code, is reported.
  const int r = m_module ? TerminateAll(true) : ZRHR_OK;
  m_repeatMode = 0;
  return r;
}

int CStackedHalftoneStage::ReleaseObjects() {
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
  std::memset(m_records.data(), 0, m_records.size() * sizeof(HT_DO_PARAM_ST));
  m_set.layers.clear();
  m_set.line_num = 0;
  m_stacked = 0;
  return ZRHR_OK;
}
