/*
 * Drives one or two halftone engines from parameter values a host answers, and works out the line
 * sizes around them. Initialize compares the current answers with what the last setup stored,
 * tears down what no longer matches, then rebuilds resources, adapters, engine instances and a
 * running job in that order. The setup steps fill the image, halftone, option and callback records
 * the engines are created from, and the Difference methods later read those same members, so a
 * value stored in one place decides a rebuild in the other. The queries at the end report sizes
 * and engine data that Initialize left behind.
 */
#include "halftone/htlib/HTModuleController.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "halftone/engine/WPrintReduction.h"
#include "halftone/engine/qvs8/Qvs8Support.h"
#include "halftone/htlib/HTResourceEdit.h"
#include "tdff/support/MemStr.h"

namespace {

// A parameter value as the host answered it.
struct Val {
  const uint8_t* p = nullptr;
  int32_t n = 0;
  // Element size in bytes. Ask reduces it to 1 or 4, so n * es gives the length of the answered
  // block in bytes.
  int32_t es = 4;
  int32_t code = HTIF_OK;
  // Requires at least one element besides a good code and pointer, so a caller may read At(0)
  // without another test once this holds.
  bool ok() const { return code == HTIF_OK && p != nullptr && n >= 1; }
  // Single bytes are read unsigned, so 0xFF gives 255 and not -1. Wider values go through memcpy
  // because the host's block need not be aligned for int32_t. The index is not tested here:
  // callers keep it within 0 to n - 1.
  int32_t At(int32_t i) const {
    if (es == 1) return p[i];
    int32_t v;
    std::memcpy(&v, p + 4 * static_cast<ptrdiff_t>(i), 4);
    return v;
  }
};

// Normalises the answer so that later code can rely on it: a null pointer forces n to 0, and an
// element size other than 1 becomes 4. That is why several callers use the n of an answer
// directly, without asking ok() first: a count above zero implies a pointer.
Val Ask(const CHTParam& param, PARAM_ID id) {
  Val v;
  void* value = nullptr;
  v.code = param.GetValue(id, &value, &v.n, &v.es);
  v.p = static_cast<const uint8_t*>(value);
  if (v.p == nullptr) v.n = 0;
  if (v.es != 1) v.es = 4;
  return v;
}

enum : PARAM_ID {
  kResourceSet = 258,
  kResourcePath = 264,
  kCmykSet = 516,
  kRgbSet = 517,
  kSourceSet = 518,
  kCccRes = 770,
  kCccRes2 = 771,
  kPrinterSet = 786,
  kCprInkElement = 837,
  kAddMediaFolder = 1042,
  kWPrintAdjust = 1046,
  kClearFlag = 1057,
  kHtType = 1536,
  kPrinterId = 1549,
  kMediaType = 1559,
  kHRes = 1566,
  kVRes = 1567,
  kBitPerColor = 1568,
  kOutputType = 1569,
  kWhiteDuty = 1572,
  kInputTypeCmyk = 1573,
  kInputTypeRgb4 = 1574,
  kInputTypeRgb = 1575,
  kInputTypeInk = 1577,
  kCalibTable = 1585,
  kSpotTable = 1587,
  kConvSet = 1595,
  kOutSet = 1596,
  kReductionMode = 1597,
  kOrderParam = 1626,
  kMdf = 1555,
  kIntentChange = 1631,
  kIntentChangeRepro = 1633,
  kIntentTriples = 1634,
  kDutyScale = 1635,
  kAltMediaType = 1641,
  kMdfMap = 1643,
  kMdfEnable = 1644,
  kQvs8InkElement = 1646,
  kWPrintAdjust2 = 2357,
};

// Entry i belongs to field i of AdjustField. SetupColorAdjustParamater writes and
// DifferenceCustomCmmParam compares through this pairing, so reordering one list without the other
// would put values into the wrong fields.
const PARAM_ID kColorAdjustIds[7] = {1543, 1537, 1538, 1539, 1540, 1541, 1542};
const int32_t kColorAdjustCustom[7] = {607, 601, 602, 603, 604, 605, 606};
// SetupColorControl walks this list in order, and the order matters: 1631 has to come before 1633,
// because the 1633 step looks at the intent type the 1631 step may have set. The position also
// selects the slot in m_cct that DifferenceColorControl reads back.
const PARAM_ID kCctIds[5] = {1549, 1585, 1555, 1631, 1633};
const int32_t kCctCustom[5] = {613, 615, 619, 639, 641};
// Output to input resolution ratios the engine expands by itself, in tenths: 5 is one half, 10 is
// one to one, 80 is eightfold.
const int32_t kExpandTenths[5] = {5, 10, 20, 40, 80};

// The engines take the printer-id and calibration blocks without a size and
// copy as many bytes as a block's own head states: a printer id starting
// with '0' its 16-bit count + 3, with ' ' its count byte + 2 (any other
// first byte is refused by the engines without a read past it); a
// calibration table its 32-bit little-endian length. False when that head,
// or the count it states, does not lie inside the parameter's `size` bytes.
bool BlockFitsItsParameter(PARAM_ID id, const uint8_t* block, int64_t size) {
  if (block == nullptr || size <= 0) return false;
  int64_t need = 0;
  if (id == kPrinterId) {
    if (block[0] == '0') {
      if (size < 3) return false;
      // The count is little-endian and leaves out the three head bytes. A block starting '0',
      // 0x10, 0x00 states 16 and so needs 19 bytes of the parameter.
      need = (int64_t{block[1]} | int64_t{block[2]} << 8) + 3;
    } else if (block[0] == ' ') {
      if (size < 2) return false;
      need = int64_t{block[1]} + 2;
    }
  } else {
    if (size < 4) return false;
    // Widening each byte to 64 bits before the shift keeps a length with its top bit set positive.
    // In 32-bit signed arithmetic it would turn negative and pass the comparison below. The bytes
    // 00 10 00 00 give 4096.
    need = int64_t{block[0]} | int64_t{block[1]} << 8 | int64_t{block[2]} << 16 | int64_t{block[3]} << 24;
  }
  return need <= size;
}

// Shared by every controller in the process. Null means DefaultAccess is used; the atomic lets it
// be replaced while another thread creates adapters.
std::atomic<CHTModuleController::AccessFactory> g_accessFactory{nullptr};

// Accepts build 8 and treats every other number as the 32-colour build. A null result stands for
// no memory or no such engine; CreateQVSAccess stores it as it is, and later steps skip a null
// adapter.
IQVSAccess* DefaultAccess(int build) {
  if (build == 8) return new (std::nothrow) CQVS_8_Access(LinkedQvs8Engine());
  // A library without the 32-colour build has no adapter for it.
#if ZR_HTQ3
  return nullptr;
#else
  const QvsCprEngineApi* cpr = LinkedQvsCprEngine();
  return cpr != nullptr ? new (std::nothrow) CQVS_CPR_Access(cpr) : nullptr;
#endif
}

// Maps an index of 0 to 6 to a field of the record, in the order of kColorAdjustIds. The returned
// pointer refers into the caller's record, so writing through it changes that record.
int32_t* AdjustField(_QVS_COLOR_ADJUST_INFO* a, int i) {
  int32_t* fields[7] = {&a->gamma, &a->brightness, &a->contrast, &a->saturation,
                        &a->r_strength, &a->g_strength, &a->b_strength};
  return fields[i];
}

}  // namespace

// Returns the factory that was installed before, so a caller can put it back afterwards. Passing
// null restores the default. Adapters that already exist are not affected, since CreateQVSAccess
// fills empty slots only.
CHTModuleController::AccessFactory CHTModuleController::SetAccessFactory(AccessFactory factory) {
  return g_accessFactory.exchange(factory);
}

// Takes at most kMaxInk codes and cuts off the rest. When the host has no usable answer the set
// keeps its earlier contents and false is returned, which lets the caller choose between an error
// and a fallback set.
bool CHTModuleController::InkSet::Read(const CHTParam& param, PARAM_ID id) {
  const Val v = Ask(param, id);
  if (!v.ok()) return false;
  num = v.n < kMaxInk ? v.n : kMaxInk;
  for (int32_t i = 0; i < num; ++i) code[i] = v.At(i);
  return true;
}

// Returns the first position of the code, so a duplicate resolves to its earliest entry, and -1
// when the code is absent or the set is empty.
int32_t CHTModuleController::InkSet::Find(int32_t c) const {
  for (int32_t i = 0; i < num; ++i) {
    if (code[i] == c) return i;
  }
  return -1;
}

CHTModuleController::CHTModuleController(int8_t use8, int8_t use_cpr) : m_use8(use8), m_useCpr(use_cpr) {
  // A negative type means that no intent change has been chosen. SetupColorControl tests for a
  // value of 0 or more, so a zero here would already count as a choice.
  m_option8.intchg_intent_type = m_optionCpr.intchg_intent_type = -1;
}

CHTModuleController::~CHTModuleController() {
  DeleteResource();
  DeleteQVSAccess();
}

// Keeps just the latest text: each call overwrites m_message. vsnprintf cuts a long text to the
// buffer and still terminates it.
void CHTModuleController::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(m_message, sizeof m_message, format, args);
  va_end(args);
  m_log.DumpErrSTR(m_message);
}

// The adapters are handed the address of the member m_log rather than the caller's pointer, the
// same address CreateQVSAccess gives to new ones.
void CHTModuleController::SetLogPtr(CLog* log) {
  m_log.SetLogPtr(log);
  if (m_access8 != nullptr) m_access8->SetDebugLogPtr(&m_log);
  if (m_accessCpr != nullptr) m_accessCpr->SetDebugLogPtr(&m_log);
}

// ---------------------------------------------------------------- engines

int32_t CHTModuleController::CreateQVSAccess() {
  // Fills just the slots that are wanted and still empty, so calling it again is harmless;
  // CreateEngines does so each time it runs. A factory that returns null does not turn into an
  // error here.
  AccessFactory factory = g_accessFactory.load();
  if (factory == nullptr) factory = &DefaultAccess;
  if (m_use8 == 1 && m_access8 == nullptr) {
    m_access8 = factory(8);
    if (m_access8 != nullptr) {
      m_access8->SetDebugLogPtr(&m_log);
      m_access8->SetSlutMode(0);
    }
  }
  if (m_useCpr == 1 && m_accessCpr == nullptr) {
    m_accessCpr = factory(32);
    if (m_accessCpr != nullptr) {
      m_accessCpr->SetDebugLogPtr(&m_log);
      m_accessCpr->SetSlutMode(1);
    }
  }
  return HTIF_OK;
}

// Ends running jobs, then deletes the instance before its adapter, because the instance is reached
// through the adapter. The returned code is that of the last adapter deleted, the 32-colour one
// when both exist, and the result of EndJob comes back only when there was no adapter.
int32_t CHTModuleController::DeleteQVSAccess() {
  if (HtGeneration::kOlder && m_access8 != nullptr) m_log.DumpLogSTR("DeleteInstance()\n");
  int32_t r = EndJob();
  // The loop runs over the addresses of the members, not over copies of the pointers, so the reset
  // at its end clears the members themselves. CreateQVSAccess depends on that to see the slots as
  // empty.
  for (IQVSAccess** a : {&m_access8, &m_accessCpr}) {
    if (*a == nullptr) continue;
    r = (*a)->QVS_DeleteInstance();
    delete *a;
    *a = nullptr;
  }
  return r;
}

// Needs m_image, m_halftone, the options and m_callbacks filled beforehand. The 16-colour adapter
// is set up first, and an error there returns before the 32-colour instance is made. What was
// already created stays in place until DeleteQVSAccess.
int32_t CHTModuleController::CreateEngines() {
  CreateQVSAccess();
  if (m_use8 == 1 && m_access8 != nullptr) {
    const int32_t e = m_access8->QVS_CreateInstance(&m_image, &m_halftone, &m_option8, &m_callbacks, 1);
    if (e != 0) {
      Error("HT: Halftone Module Initialize Error(%d:%d)\n", e, m_access8->QVS_GetErrorInfo(nullptr));
      return ConvertErrorCode(e);
    }
  }
  if (m_useCpr == 1 && m_accessCpr != nullptr) {
    const int32_t e = m_accessCpr->QVS_CreateInstance(&m_image, &m_halftone, &m_optionCpr, &m_callbacks, 2);
    if (e != 0) {
      Error("HT: Halftone Module Initialize Error(%d:%d)\n", e, m_accessCpr->QVS_GetErrorInfo(nullptr));
      return ConvertErrorCode(e);
    }
  }
  return HTIF_OK;
}

// Tries both engines even when the first one fails, and reports the error of the 32-colour engine
// when both do. The job flags are set on success only, so EndJob leaves alone an engine whose job
// did not start.
int32_t CHTModuleController::StartJob() {
  int32_t r8 = 0, rc = 0;
  if (m_access8 != nullptr) {
    const int32_t e = m_access8->QVS_StartJob();
    if (e != 0) {
      Error("HT: Halftone Module StartJob Error(%d:%d)\n", e, m_access8->QVS_GetErrorInfo(nullptr));
      r8 = ConvertErrorCode(e);
    } else {
      m_job8 = true;
    }
  }
  if (m_accessCpr != nullptr) {
    const int32_t e = m_accessCpr->QVS_StartJob();
    if (e != 0) {
      Error("HT: Halftone Module StartJob Error(%d:%d)\n", e, m_accessCpr->QVS_GetErrorInfo(nullptr));
      rc = ConvertErrorCode(e);
    } else {
      m_jobCpr = true;
    }
  }
  return rc != 0 ? rc : r8;
}

// Does nothing for an engine without a started job, so DeleteQVSAccess can call it
// unconditionally. A flag is cleared only when the engine accepts the end; after an error it stays
// set. As in StartJob, the 32-colour error takes precedence.
int32_t CHTModuleController::EndJob() {
  int32_t r8 = 0, rc = 0;
  if (m_job8 && m_access8 != nullptr) {
    const int32_t e = m_access8->QVS_EndJob();
    if (e != 0) {
      Error("HT: Halftone Module EndJob Error(%d:%d)\n", e, m_access8->QVS_GetErrorInfo(nullptr));
      r8 = ConvertErrorCode(e);
    } else {
      m_job8 = false;
    }
  }
  if (m_jobCpr && m_accessCpr != nullptr) {
    const int32_t e = m_accessCpr->QVS_EndJob();
    if (e != 0) {
      Error("HT: Halftone Module EndJob Error(%d:%d)\n", e, m_accessCpr->QVS_GetErrorInfo(nullptr));
      rc = ConvertErrorCode(e);
    } else {
      m_jobCpr = false;
    }
  }
  return rc != 0 ? rc : r8;
}

void CHTModuleController::DeleteResource() {
  if (m_resource == nullptr) return;
  m_log.DumpLogSTR("DeleteResource()");
  // The table came from this controller's GetResource, so it has to be given back before the
  // controller is destroyed. Clearing the pointer makes SetupReductionInkMode fetch it again from
  // the next resource set.
  if (m_reductionTable != nullptr) m_resource->ReleaseResource(m_reductionTable);
  m_reductionTable = nullptr;
  m_reductionTableSize = 0;
  m_resource.reset();
}

int32_t CHTModuleController::Terminate(HT_TERM_PARAM_ST*) {
  DeleteQVSAccess();
  DeleteResource();
  return HTIF_OK;
}

// ---------------------------------------------------------------- initialise

// Pre-halftoned input (data type 8) needs no engine. The current generation
// asks the image of the selected conversion; the older one the image record
// at the conversion's index (the same record on the pages its plug-in
// makes, where every image is of that type or none is). An index beyond the
// image records counts as no such image.
bool CHTModuleController::DirectPage(const HT_INIT_PARAM_ST& init, const ZRHR_IMAGE_INFO& selected) {
  if (!HtGeneration::kDirectByConversionIndex) return selected.data_type == ZRHR_HALFTONE_DIRECT;
  const int32_t at = init.ht_conv_index;
  if (init.p_image_info == nullptr || at < 0 || at >= init.image_info_num) return false;
  return init.p_image_info[at].data_type == ZRHR_HALFTONE_DIRECT;
}

// Can be called repeatedly. While nothing relevant has changed, the engines and resources stay and
// just the ink sets, geometry and copies are refreshed. The mode is stored first because the
// checks and the setup steps both read it.
int32_t CHTModuleController::Initialize(HT_INIT_PARAM_ST* init) {
  if (init == nullptr) return HTIF_ERR_PARAM;
  m_htMode = init->ht_mode;
  const CHTParam param(init);
  const bool have_engine = (m_access8 != nullptr && m_use8 == 1) || (m_accessCpr != nullptr && m_useCpr == 1);
  // Assumes a new instance is needed until ReInitCheck says otherwise. Without an engine the value
  // causes no deletion, since that also requires have_engine.
  int32_t need = 1;
  int32_t need_resource = 0;
  if (HtGeneration::kOlder) {
    // The engine and the resources answer apart, each traced: a change that
    // needs a new engine instance (a CCC value list, say) keeps the edit
    // layer and its edited LUTs when the resources have not changed.
    char text[64];
    if (have_engine) {
      if (ReInitCheck(param, &need) != HTIF_OK) return HTIF_ERR_INTERNAL;
      snprintf(text, sizeof text, "QVS ReInitialize Check : %d\n", need);
      m_log.DumpLogSTR(text);
    }
    if (m_resource != nullptr) {
      need_resource = m_resource->IsNeedReInitialize(param);
      snprintf(text, sizeof text, "RES ReInitialize Check : %d\n", need_resource);
      m_log.DumpLogSTR(text);
    }
  } else {
    if (ReInitCheck(param, &need) != HTIF_OK) return HTIF_ERR_INTERNAL;
    // A changed engine setting also renews the resources in this generation, so the resource
    // controller is asked for its own opinion only when the engine could have stayed.
    if (m_resource != nullptr) need_resource = need != 0 ? 1 : m_resource->IsNeedReInitialize(param);
  }
  // Changed resources take the engines down too, even if the engine settings still match:
  // m_callbacks gave the engines m_resource.get(), and DeleteResource on the next line ends that
  // object's life.
  if (have_engine && (need != 0 || need_resource != 0)) DeleteQVSAccess();
  if (need_resource != 0) DeleteResource();
  if (init->get_value_func == nullptr || init->p_get_value_param == nullptr) return HTIF_ERR_PARAM;

  int32_t r = SetupDataChannelInfo(param);
  if (r != HTIF_OK) return r;
  if (m_resource == nullptr) {
    r = InitializeResource(param);
    if (r != HTIF_OK) return r;
  }
  // True after a teardown, on the first call, or when an earlier attempt left a wanted adapter
  // empty. The whole block runs for both engines together, since its steps share m_image,
  // m_halftone and m_callbacks.
  const bool wanted = (m_use8 == 1 && m_access8 == nullptr) || (m_useCpr == 1 && m_accessCpr == nullptr);
  if (wanted) {
    if ((r = CreateQVSAccess()) != HTIF_OK) return r;
    if ((r = SetupInitializeParamater(param)) != HTIF_OK) return r;
    if ((r = CreateInstance(param)) != HTIF_OK) return r;
    // Needs the instances that CreateInstance has just made, because the settings are sent to them
    // with QVS_SetValue. It also has to follow InitializeResource, as the reduction table is
    // fetched from m_resource.
    if ((r = SetupReductionInkMode(param)) != HTIF_OK) return r;
    if (m_til != nullptr) m_til->InitMaxDuty();
    if ((r = StartJob()) != HTIF_OK) return r;
    // With a dual start CreateInstance has already passed the edit parameters on, using its first
    // set of engines, so they are not set a second time here. Otherwise it has to wait for
    // StartJob, as it queries the running engine.
    if (CHTResourceController::IsNeedDualInitialize(param) == 0 && (r = SetResourceEditParam(param)) != HTIF_OK) {
      return r;
    }
    // With both engines present the current generation keeps the order of the second, since each
    // call overwrites m_order. The older one keeps the first order that is not empty.
    for (IQVSAccess* a : {m_access8, m_accessCpr}) {
      if (a == nullptr) continue;
      if ((r = EngineOutputOrder(a, param)) != HTIF_OK) return r;
    }
  }

  // Geometry, refreshed on every call.
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  if (image == nullptr) return HTIF_ERR_INTERNAL;
  const int32_t w = image->image_size_x, c = image->data_ch_num, p = image->bytes_for_next_pixel;
  m_width = w;
  m_chNum = c;
  m_pixelStep = image->data_type == ZRHR_HALFTONE_DIRECT ? 1 : p;
  m_dataType = image->data_type;
  // The extra channel (code 3) reaches the engine through the intent line
  // and never gets an input line, so it does not count toward the layout:
  // three-byte RGB pixels with their extra channel are interleaved, not
  // planar (counting it staged each channel three bytes apart into lines
  // laid out one byte apart, and the lines overran each other).
  int32_t staged = c;
  for (int32_t i = 0; i < c && i < kMaxInk && image->p_data_ch_code != nullptr; ++i) {
    if (image->p_data_ch_code[i] == 3) --staged;
  }
  m_stagedCh = staged;
  // Planar input, with fewer bytes per pixel step than staged channels, needs one line per
  // channel; interleaved input needs one line in total. At width 100, four channels with a step of
  // 1 give 4 * 100 * 1 = 400 bytes, and four interleaved channels with a step of 4 give 1 * 100 *
  // 4 = 400. In half mode an odd width is padded to an even one.
  m_inLineSize = (p < staged ? staged : 1) * (w + (m_half != 0 ? (w & 1) : 0)) * p;
  m_interleaved = p >= staged ? 1 : 0;
  m_unprocessed = 0;
  int64_t out_width = 0;
  if (m_halftone.h_expansion == kQvsHalfCode) {
    // Half expansion makes one output pixel from two input pixels, rounded up: width 1001 gives
    // 501.
    out_width = (int64_t{w} + 1) / 2;
  } else {
    const int64_t e = int64_t{m_halftone.h_expansion} * m_scale;
    out_width = e < 0 ? 0 : e * w / 100;
  }
  // Rounds up to whole bytes per ink line. With 1001 output pixels at 2 bits this is (2002 + 7) /
  // 8 = 251 bytes, and four inks make m_outLineSize 1004.
  m_outLineSizeInk = static_cast<int32_t>((out_width * m_outBits + 7) / 8);
  m_outLineSize = m_outLineSizeInk * m_outInkNum;

  // Decided only after the geometry is stored, so the size queries also answer for a page that
  // needs no engine. The copies of the host's records further down are not refreshed for such a
  // page.
  if (DirectPage(*init, *image)) {
    DeleteQVSAccess();
    DeleteResource();
    return HTIF_OK;
  }

  if (init->p_conv_info == nullptr || init->p_image_info == nullptr) return HTIF_ERR_PARAM;
  const ZRHR_CONVERT_INFO* conv = param.GetConvertInfo();
  if (conv == nullptr) return HTIF_ERR_PARAM;
  m_conv = ConvCopy{};
  m_conv.image_index = conv->image_index;
  // Clamped to the room in out_ink_code, with a negative count read as none. The loops over the
  // output inks below use this clamped number.
  m_conv.out_ink_num = conv->out_ink_num < 0 ? 0 : (conv->out_ink_num > kMaxInk ? kMaxInk : conv->out_ink_num);
  for (int32_t i = 0; i < m_conv.out_ink_num && conv->p_out_ink_code != nullptr; ++i) {
    m_conv.out_ink_code[i] = conv->p_out_ink_code[i];
  }
  m_conv.color_reproduction = conv->color_reproduction;
  m_conv.custom_param_num = conv->custom_param_num;
  m_conv.conv_index = init->ht_conv_index;
  m_conv.conv_num = init->conv_info_num;
  // More images than the copies hold would leave a conversion of a later
  // one without input, printing nothing: refused instead.
  if (init->image_info_num > kMaxImages) return HTIF_ERR_PARAM;
  const int32_t images = init->image_info_num < 0 ? 0 : init->image_info_num;
  m_images.assign(static_cast<size_t>(images), ImageCopy{});
  for (int32_t i = 0; i < images; ++i) {
    ImageCopy& copy = m_images[static_cast<size_t>(i)];
    copy.info = init->p_image_info[i];
    const int32_t n = copy.info.data_ch_num < 0 ? 0 : (copy.info.data_ch_num > kMaxInk ? kMaxInk : copy.info.data_ch_num);
    for (int32_t k = 0; k < n && copy.info.p_data_ch_code != nullptr; ++k) copy.codes[k] = copy.info.p_data_ch_code[k];
    // Redirects the copied record to the codes stored beside it, so it no longer depends on the
    // host's array. The vector got its final size before the loop; growing or copying it
    // afterwards would leave these pointers aimed at the old elements.
    copy.info.p_data_ch_code = copy.codes;
  }
  for (int32_t i = 0; i < m_conv.out_ink_num; ++i) {
    // Records where each output ink sits in the printer set. An output ink that the printer set
    // does not contain makes the call fail instead of being dropped.
    m_outInkPos[i] = m_prtSet.Find(m_conv.out_ink_code[i]);
    if (m_outInkPos[i] < 0) return HTIF_ERR_PARAM;
  }
  // Maps a printer ink position to the position of the same code in the source set. With source
  // codes 1, 2, 3 and printer codes 3, 1 the table starts 2, 0. Printer inks without a source keep
  // 0.
  int32_t table[IQVSAccess::kChannels] = {};
  for (int32_t i = 0; i < m_srcSet.num; ++i) {
    const int32_t j = m_prtSet.Find(m_srcSet.code[i]);
    if (j >= 0 && j < IQVSAccess::kChannels) table[j] = i;
  }
  if (m_access8 != nullptr) m_access8->SetChannelTable(table, m_prtSet.num);
  // Comes last because it matches against m_conv.conv_index and sizes its buffers from m_width and
  // m_outLineSize, all of which were set above.
  return InitializeCCC(param);
}

int32_t CHTModuleController::EngineOutputOrder(IQVSAccess* access, const CHTParam& param) {
  // The older generation asks only while no order is held, and leaves
  // publishing it to the edit-parameter step.
  if (HtGeneration::kOrderPublishedByEditStep && m_orderNum != 0) return HTIF_OK;
  // A 32-colour engine may name more colours than a 16-colour one: the
  // order array has room for either.
  int8_t order[kOrderSlots] = {};
  const int32_t n = access->QVS_GetOutputColorOrder(order);
  // Clamps the engine's answer to the slots of the array, and an error reported as a negative
  // number becomes an empty order.
  m_orderNum = n < 0 ? 0 : (n > kOrderSlots ? kOrderSlots : n);
  std::memcpy(m_order, order, sizeof m_order);
  if (!HtGeneration::kOrderPublishedByEditStep) param.SetValue(kOrderParam, m_order, m_orderNum);
  return HTIF_OK;
}

// Runs on every Initialize, before anything that looks up an ink. Printer and source sets are
// mandatory; the output set falls back to the printer set and the conversion set to the source
// set. The input set follows from the image type: the CMYK or RGB list for those types, the
// conversion set for the others.
int32_t CHTModuleController::SetupDataChannelInfo(const CHTParam& param) {
  if (param.GetImageInfo() == nullptr) return HTIF_ERR_INTERNAL;
  if (HtGeneration::kOlder) {
    // The older generation's lists have room for 20 codes; a longer one is
    // refused before anything is taken, rather than cut off unseen.
    for (PARAM_ID id : {kPrinterSet, kSourceSet, kOutSet, kConvSet, kCmykSet, kRgbSet}) {
      if (Ask(param, id).n > kMaxInk) {
        Error("HT: GetValue(%d) too many ink codes\n", static_cast<int>(id));
        return HTIF_ERR_PARAM;
      }
    }
  }
  if (!m_prtSet.Read(param, kPrinterSet)) {
    Error("HT: GetValue(INKSET_ALL(prt)) inkcode can't get\n");
    return HTIF_ERR_INKSET;
  }
  if (!m_srcSet.Read(param, kSourceSet)) {
    Error("HT: GetValue(INKSET_ALL(src)) inkcode can't get\n");
    return HTIF_ERR_INKSET;
  }
  if (!m_outSet.Read(param, kOutSet)) m_outSet = m_prtSet;
  if (!m_convSet.Read(param, kConvSet)) m_convSet = m_srcSet;
  const int32_t type = param.GetImageInfo()->data_type;
  if (type == ZRHR_DATA_CMYK) {
    if (!m_inSet.Read(param, kCmykSet)) {
      Error("HT: GetValue(CMYKSET_ALL) inkcode can't get\n");
      return HTIF_ERR_INKSET;
    }
  } else if (type == ZRHR_DATA_RGB) {
    InkSet rgb;
    if (!rgb.Read(param, kRgbSet)) {
      Error("HT: GetValue(RGBSET_ALL) inkcode can't get\n");
      return HTIF_ERR_INKSET;
    }
    // Filters code 3 out while compacting, so the remaining codes stay adjacent and in their
    // order. A list of 0, 1, 3, 2 becomes 0, 1, 2. The set is emptied first because num serves as
    // the write position.
    m_inSet = InkSet{};
    for (int32_t i = 0; i < rgb.num; ++i) {
      if (rgb.code[i] != 3) m_inSet.code[m_inSet.num++] = rgb.code[i];
    }
  } else {
    m_inSet = m_convSet;
  }
  return HTIF_OK;
}

int32_t CHTModuleController::InitializeResource(const CHTParam& param) {
  m_log.DumpLogSTR("InitializeResource()");
  const Val id = Ask(param, kResourceSet);
  if (!id.ok()) return HTIF_ERR_PARAM;
  // Copies a text that need not be terminated: at most 1023 bytes, followed by a terminator of its
  // own. The output becomes an empty string when there is no answer, and the return value tells
  // the two apart.
  auto copy_text = [&](PARAM_ID pid, char* out) {
    const Val v = Ask(param, pid);
    out[0] = '\0';
    if (!v.ok()) return false;
    const int32_t n = v.n * v.es < 1023 ? v.n * v.es : 1023;
    std::memcpy(out, v.p, static_cast<size_t>(n));
    out[n] = '\0';
    return true;
  };
  // The flag separates a folder that was not given from one given as empty text. Initialize of the
  // resource controller receives a null pointer in the first case, and ReInitCheck treats a change
  // between the two as a reason to rebuild.
  m_addMediaFolderSet = copy_text(kAddMediaFolder, m_addMediaFolder);
  copy_text(kResourcePath, m_resourcePath);
  m_resource.reset(new (std::nothrow) CHTResourceController());
  if (m_resource == nullptr) return HTIF_ERR_MEMORY;
  const int32_t r = m_resource->Initialize(id.At(0), m_resourcePath, m_addMediaFolderSet ? m_addMediaFolder : nullptr,
                                           param);
  if (r != HTIF_OK) {
    Error("HT: resource initialize error\n");
    return r;
  }
  m_log.DumpLogSTR(m_resource->GetEdit() != nullptr ? "CResourceEdit was created\n" : "CResourceBase was created\n");
  return HTIF_OK;
}

// Chooses which parameter holds the engine's input type from the data type and, for types 1 and 2,
// the channel count. Type 4 yields 0 without asking the host. SetupInitializeParamater stores the
// result and DifferenceImageParam calls this again to compare, so both follow the same choice.
int32_t CHTModuleController::GetInputType(const CHTParam& param, const ZRHR_IMAGE_INFO& image, int32_t* type) {
  PARAM_ID id = 0;
  switch (image.data_type) {
    case 4:
    case -4:
      *type = 0;
      return HTIF_OK;
    case 1:
    case -1:
      // Three or four channels have a parameter of their own; any other count leaves id at 0 and
      // is refused below as an input error.
      id = image.data_ch_num == 3 ? kInputTypeRgb : (image.data_ch_num == 4 ? kInputTypeRgb4 : 0);
      break;
    case 2:
    case -2:
      id = image.data_ch_num == 4 || image.data_ch_num == 5 ? kInputTypeCmyk : 0;
      break;
    case 3:
    case -3:
    case 7:
    case 8:
      id = kInputTypeInk;
      break;
    default:
      Error("HT: input type is wrong\n");
      return HTIF_ERR_INPUT;
  }
  if (id == 0) return HTIF_ERR_INPUT;
  const Val v = Ask(param, id);
  if (!v.ok()) return HTIF_ERR_PARAM;
  *type = v.At(0);
  return HTIF_OK;
}

// Fills the image, halftone, option and callback records before an instance is created. The
// resolution part settles m_scale, on which the maximum width and the position tables depend, so
// it has to come before them.
int32_t CHTModuleController::SetupInitializeParamater(const CHTParam& param) {
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  const ZRHR_CONVERT_INFO* conv = param.GetConvertInfo();
  if (image == nullptr || conv == nullptr) return HTIF_ERR_PARAM;
  m_chNum = image->data_ch_num;
  const Val out_set = Ask(param, kOutSet);
  m_outInkNum = out_set.ok() ? out_set.n : Ask(param, kPrinterSet).n;
  if (m_outInkNum > kMaxInk) m_outInkNum = kMaxInk;
  const int32_t in_res = image->image_res_x, w = image->image_size_x;
  int32_t r = GetInputType(param, *image, &m_image.input_type);
  if (r != HTIF_OK) {
    Error("HT: input type error\n");
    return r;
  }
  m_image.element_size = 1;
  m_image.pixel_offset = image->data_type == ZRHR_HALFTONE_DIRECT ? 1 : image->bytes_for_next_pixel;
  m_image.intent_offset = param.ExistXCh(*image) != 0 ? 1 : 0;
  m_image.h_size_max = w;

  if (HtGeneration::kPrintModeValuesPresent) {
    // Values the older generation's host always answers from the print
    // mode: without one the engine record cannot be filled.
    for (PARAM_ID id : {kOutputType, kMediaType, kHRes, kVRes})
      if (!Ask(param, id).ok()) return HTIF_ERR_PARAM;
  }
  m_halftone.output_type = param.GetInt(kOutputType, 0);
  m_halftone.media_type = param.GetInt(kMediaType, 0);
  // The held media type is the fallback, so a host that asks for the alternative type but has no
  // value for it keeps the normal one.
  if (param.GetUseAltMediaType() != 0) m_halftone.media_type = param.GetInt(kAltMediaType, m_halftone.media_type);
  m_halftone.intent_type = conv->color_reproduction;
  m_halftone.cm_sub_type = param.GetCmmSubtypeProper();
  m_halftone.ht_type = param.GetInt(kHtType, 0);
  m_halftone.h_resolution = param.GetInt(kHRes, 0);
  m_halftone.v_resolution = param.GetInt(kVRes, 0);
  m_halftone.bit_per_color = param.GetInt(kBitPerColor, 1);
  m_halftone.ht_sub_type = 0;

  if (m_htMode == 1 || m_htMode == 0x10000001) {
    m_halftone.h_expansion = 1;
    m_scale = 100;
    m_outBits = 8;
  } else {
    // Also guards the division on the next line against a zero input resolution.
    if (in_res < 1) return HTIF_ERR_MISMATCH;
    // The ratio is kept in tenths and truncated. Output 1200 over input 600 gives 20, and 900 over
    // 600 gives 15. Anything below 10 is refused except exactly 5; multiplying in 64 bits keeps a
    // large resolution from overflowing.
    const int32_t ratio = static_cast<int32_t>(int64_t{m_halftone.h_resolution} * 10 / in_res);
    if (ratio < 10 && ratio != 5) {
      Error("HT: input resolution error\n");
      return HTIF_ERR_MISMATCH;
    }
    bool supported = false;
    for (int32_t t : kExpandTenths) supported = supported || t == ratio;
    if (supported) {
      // A ratio the engine can expand itself goes to the engine and the scale stays at 100: 20
      // becomes an expansion of 2.
      m_halftone.h_expansion = ratio == 5 ? kQvsHalfCode : ratio / 10;
      m_scale = 100;
    } else {
      // Other ratios are done on this side by scaling the line, while the engine runs at one to
      // one: 15 becomes a scale of 150, so a 1000 pixel line is announced to the engine as 1500.
      m_halftone.h_expansion = 1;
      m_scale = ratio * 10;
    }
    m_image.h_size_max = static_cast<int32_t>(int64_t{m_image.h_size_max} * m_scale / 100);
    m_outBits = m_halftone.bit_per_color;
  }
  m_halftone.v_expansion = 1;
  // Entries of the pixel-position tables: percent x width / 100, rounded up
  // below 100 % in the current generation, truncated in the older one.
  const int64_t n =
      (int64_t{w} * m_scale + (HtGeneration::kPositionTablesTruncated || m_scale > 99 ? 0 : 99)) / 100;
  try {
    m_posPlain.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
    m_posStepped.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
  } catch (const std::bad_alloc&) {
    return HTIF_ERR_MEMORY;
  }
  // Lists the source pixel for each output pixel, by nearest lower neighbour. At a scale of 150
  // the sources run 0, 0, 1, 2, 2, 3. The second table holds the same positions multiplied by the
  // pixel step, ready to use as offsets.
  for (int64_t i = 0; i < n; ++i) {
    const int32_t src = static_cast<int32_t>(i * 100 / m_scale);
    m_posPlain[static_cast<size_t>(i)] = src;
    m_posStepped[static_cast<size_t>(i)] = src * m_image.pixel_offset;
  }
  if ((r = SetupOptionParamater(param)) != HTIF_OK) return r;
  // Passes m_resource.get() along with the functions, so the resource controller has to exist by
  // now; Initialize creates it before reaching this step.
  m_callbacks = _QVS_CALLBACK_FUNC{&QVS_Calloc, &QVS_Free,    &QVS_GetResource, &QVS_FreeResource, m_resource.get(),
                                   &QVS_Memcpy, &QVS_Memset,  &QVS_Memcmp,      &QVS_Strcpy,       &QVS_Strcmp,
                                   &QVS_Strncmp, &QVS_Strlen, &QVS_Atoi};
  if (m_halftone.h_expansion == kQvsHalfCode) m_half = 1;
  // Half mode consumes pixels in pairs, so an odd maximum width is raised by one: 1001 becomes
  // 1002. DifferenceImageParam applies the same padding before it compares.
  if (m_half != 0) m_image.h_size_max += m_image.h_size_max & 1;
  return HTIF_OK;
}

// Creates the instances the job will run on. When the host's parameters call for a dual start, a
// first set is created, run and deleted just to feed SetResourceEditParam, and the final set is
// then created in edited mode.
int32_t CHTModuleController::CreateInstance(const CHTParam& param) {
  const int32_t dual = CHTResourceController::IsNeedDualInitialize(param);
  char text[64];
  snprintf(text, sizeof text, "QVS Dual Initialize Check : %d\n", dual);
  m_log.DumpLogSTR(text);
  if (HtGeneration::kOlder) {
    // The older generation has no ink-element setting.
  } else if (m_accessCpr == nullptr) {
    const Val v = Ask(param, kQvs8InkElement);
    if (v.ok() && m_access8 != nullptr) m_access8->SetInkElement(v.At(0));
  } else {
    const Val v = Ask(param, kCprInkElement);
    m_accessCpr->SetInkElement((v.ok() && v.At(0) != 0) || m_image.input_type < 101 ? 2 : 1);
  }
  if (dual != 0) {
    // The resource edit step needs the colour order and double gammas that only a started engine
    // can give, so the first engines load their resources in mode 0. DeleteQVSAccess clears the
    // adapter slots, and CreateEngines at the end fills them anew.
    m_resource->SetGetResourceMode(0);
    m_log.DumpLogSTR("Pre-CreateInstance()\n");
    int32_t r = CreateEngines();
    if (r == HTIF_OK) r = StartJob();
    if (r == HTIF_OK) r = SetResourceEditParam(param);
    if (r == HTIF_OK) r = EndJob();
    const int32_t d = DeleteQVSAccess();
    // The cleanup above runs whether or not the first pass succeeded; the error of the pass is
    // reported ahead of one from the cleanup.
    if (r != HTIF_OK) return r;
    if (d != HTIF_OK) return d;
  }
  m_resource->SetGetResourceMode(CHTResourceController::kModeEdited);
  m_log.DumpLogSTR("CreateInstance()\n");
  return CreateEngines();
}

// ---------------------------------------------------------------- options

int32_t CHTModuleController::IsCorrectCustomID(const CHTParam& param) {
  const ZRHR_CONVERT_INFO* conv = param.GetConvertInfo();
  if (conv == nullptr || conv->p_custom_param == nullptr) return HTIF_OK;
  for (int32_t i = 0; i < conv->custom_param_num; ++i) {
    const int32_t id = conv->p_custom_param[i].param_id;
    // Accepts 616, 617 and the ids in the two custom lists. A single unknown id refuses the whole
    // conversion, before any engine default is read.
    bool known = id == 616 || id == 617;
    for (int32_t c : kColorAdjustCustom) known = known || c == id;
    for (int32_t c : kCctCustom) known = known || c == id;
    if (!known) {
      Error("HT: CUSTOM_PARAM ID error\n");
      return HTIF_ERR_MISMATCH;
    }
  }
  return HTIF_OK;
}

int32_t CHTModuleController::SetupOptionParamater(const CHTParam& param) {
  int32_t r = IsCorrectCustomID(param);
  if (r != HTIF_OK) return r;
  struct Engine {
    bool use;
    IQVSAccess* access;
    _QVS_OPTION_INFO* option;
    const char* suffix;
  };
  // Prepares each engine's own option record, the 32-colour one first. Both passes write the
  // shared m_cct and m_spotTable, so what remains there for the Difference methods comes from the
  // last engine handled.
  for (const Engine& e : {Engine{m_useCpr == 1, m_accessCpr, &m_optionCpr, " SLUT"},
                          Engine{m_use8 == 1, m_access8, &m_option8, ""}}) {
    if (!e.use || e.access == nullptr) continue;
    // Has to be the first step, as it fills the record with the engine's defaults and the steps
    // below then overwrite single fields. Colour control places the duties, and the MDF adjustment
    // afterwards rearranges them, so these two cannot swap places either.
    const int32_t d = e.access->QVS_GetDefaultValue(e.option);
    if (d != 0) {
      Error("HT: Can't get default value%s\n", e.suffix);
      return ConvertErrorCode(d);
    }
    if ((r = SetupColorAdjustParamater(param, &e.option->color_adj)) != HTIF_OK) {
      // The older generation leaves the text to the step, which wrote its own.
      if (!HtGeneration::kOlder) Error("HT: color adjust parameter error%s\n", e.suffix);
      return r;
    }
    if ((r = SetupColorControl(param, e.option)) != HTIF_OK) {
      Error("HT: color control parameter error%s\n", e.suffix);
      return r;
    }
    // The older generation has no MDF adjustment: the duties stay where the
    // colour control placed them.
    if (!HtGeneration::kOlder && (r = AdjustMdfOfOption(param, e.option)) != HTIF_OK) {
      Error("HT: mdf adjust error%s\n", e.suffix);
      return r;
    }
    if ((r = SetupSpotColorTable(param, e.option)) != HTIF_OK) {
      Error("HT: spot color table error%s\n", e.suffix);
      return r;
    }
  }
  const Val clear = Ask(param, kClearFlag);
  if (clear.ok()) m_option8.clear_flag = m_option8.intchg_clear_flag = clear.At(0);
  return HTIF_OK;
}

int32_t CHTModuleController::SetupColorAdjustParamater(const CHTParam& param, _QVS_COLOR_ADJUST_INFO* adjust) {
  if (adjust == nullptr) return HTIF_ERR_PARAM;
  // All seven values are mandatory. A failed query returns the host's own code, while a successful
  // one without data becomes a mismatch error. Fields before the failing one have already been
  // written.
  for (int i = 0; i < 7; ++i) {
    const Val v = Ask(param, kColorAdjustIds[i]);
    if (v.code != HTIF_OK) {
      Error("HT: color control parameter error\n");
      return v.code;
    }
    if (v.n < 1 || v.p == nullptr) {
      Error("HT: color control parameter error\n");
      return HTIF_ERR_MISMATCH;
    }
    *AdjustField(adjust, i) = v.At(0);
  }
  return HTIF_OK;
}

// Places the host's blocks, duties and intent change in the option record, and keeps the values in
// m_cct for DifferenceColorControl. What is kept are the values as answered, before duty scaling,
// because the later comparison is made against fresh answers from the host.
int32_t CHTModuleController::SetupColorControl(const CHTParam& param, _QVS_OPTION_INFO* option) {
  if (option == nullptr) return HTIF_ERR_PARAM;
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  const bool white = param.IsWhiteImage() != 0;
  // The trace reads no byte of a block this pass did not hand over.
  m_log.SetPrinterIdSize(0);
  m_log.SetCalibTableSize(0);
  try {
    for (int k = 0; k < 5; ++k) {
      const PARAM_ID id = kCctIds[k];
      const Val v = Ask(param, id);
      if (v.code != HTIF_OK) return v.code;
      ColorControlCopy& copy = m_cct[k];
      copy.count = v.n;
      copy.values.clear();
      switch (id) {
        case kPrinterId:
        case kCalibTable:
          if (v.ok()) {
            if (!BlockFitsItsParameter(id, v.p, int64_t{v.n} * v.es)) {
              Error("HT: %s block longer than its parameter\n", id == kPrinterId ? "printer id" : "calibration");
              return HTIF_ERR_PARAM;
            }
            // The bytes are copied for later comparison, while the option below receives the
            // host's own pointer. The copy is needed because a host that rewrites the same memory
            // could not be caught by comparing that memory with itself.
            for (int32_t i = 0; i < v.n * v.es; ++i) copy.values.push_back(v.p[i]);
            if (id == kPrinterId) {
              option->printer_id = const_cast<uint8_t*>(v.p);
              m_log.SetPrinterIdSize(v.n * v.es);
              m_log.DumpData_CMC_C_OnCreate(v.p, v.n * v.es);
            } else {
              option->calib_table = const_cast<uint8_t*>(v.p);
              m_log.SetCalibTableSize(v.n * v.es);
              m_log.DumpBinaryFile("_CB", v.p, v.n * v.es);
            }
          }
          break;
        case kMdf: {
          const Val scale = Ask(param, kDutyScale);
          const Val white_duty = Ask(param, kWhiteDuty);
          // Every ink of the 1555 list gets its duty; the per-ink scale,
          // when there is one, or the white duties decide how many.
          int32_t n = v.ok() ? v.n : 0;
          if (!white && scale.ok()) n = scale.n;
          if (white) n = white_duty.n;
          if (n == 0) {
            // No duties to place: the values are kept for the next check.
            for (int32_t i = 0; v.ok() && i < v.n; ++i) copy.values.push_back(v.At(i));
            break;
          }
          copy.count = n;
          // An ink for which the list has no value gets 1024, which the white calculation below,
          // dividing by 1024, treats as a factor of one.
          for (int32_t i = 0; i < n; ++i) copy.values.push_back(v.ok() && i < v.n ? v.At(i) : 1024);
          // Entry k goes to the k-th printer ink with a code of 0 or more.
          int32_t j = -1;
          for (int32_t i = 0; i < n; ++i) {
            // Skips printer slots with negative codes, so list entries and duty slots can drift
            // apart. With printer codes 5, -1, 7 entry 0 goes to slot 0 and entry 1 to slot 2. The
            // test after the loop stops before the end of either array.
            do {
              ++j;
            } while (j < m_prtSet.num && m_prtSet.code[j] < 0);
            if (j >= m_prtSet.num || j >= kQvsInkSlots) break;
            // The value is taken by list entry i, the scale by slot j. A value of 1024 with a
            // scale of 50 percent gives 512, and a white duty of 512 with 1024 gives 512 as well.
            // Adding 0.5 before truncating rounds, and the result is limited to 0 to 4096.
            double d = copy.values[static_cast<size_t>(i)];
            if (white && white_duty.ok()) {
              d = std::trunc((j < white_duty.n ? white_duty.At(j) : 0) * d / 1024.0 + 0.5);
            } else if (scale.ok()) {
              d = std::trunc(d * (j < scale.n ? scale.At(j) : 0) / 100.0 + 0.5);
            }
            option->multi_duty[j] = static_cast<int32_t>(d < 0 ? 0 : (d > 4096 ? 4096 : d));
          }
          break;
        }
        case kIntentChange:
          if (v.ok() && v.At(0) >= 0) option->intchg_intent_type = v.At(0);
          copy.values.push_back(v.ok() ? v.At(0) : -1);
          break;
        case kIntentChangeRepro: {
          // An intent type that is already chosen takes priority, so the lookup is skipped and 0
          // is kept as the value for this entry.
          if (option->intchg_intent_type >= 0) {
            copy.values.push_back(0);
            break;
          }
          const int32_t value = v.ok() ? v.At(0) : 0;
          if (value >= 1) {
            const Val triples = Ask(param, kIntentTriples);
            // The list consists of groups of three: reproduction, requested value, resulting
            // intent type. The first matching group wins, and without a match the type stays as it
            // is. The bound ignores an incomplete last group: with five values only the first
            // three are used.
            for (int32_t t = 0; triples.ok() && t + 2 < triples.n; t += 3) {
              if (triples.At(t) == m_conv.color_reproduction && triples.At(t + 1) == value) {
                option->intchg_intent_type = triples.At(t + 2);
                break;
              }
            }
          }
          copy.values.push_back(value);
          break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return HTIF_ERR_MEMORY;
  }
  (void)image;
  return HTIF_OK;
}

// Redistributes the duties that SetupColorControl placed: slot i receives the duty of slot map[i]
// where its enable value is not zero. The count n is found by the same choice between white
// duties, scale and list. Without both a map and enable values the duties stay unchanged.
int32_t CHTModuleController::AdjustMdfOfOption(const CHTParam& param, _QVS_OPTION_INFO* option) {
  const Val mdf = Ask(param, kMdf);
  if (mdf.code != HTIF_OK) return mdf.code;
  int32_t n = mdf.n;
  if (param.IsWhiteImage() != 0) {
    n = Ask(param, kWhiteDuty).n;
  } else {
    const Val scale = Ask(param, kDutyScale);
    if (scale.ok()) n = scale.n;
  }
  if (n < 1) return HTIF_ERR_INTERNAL;
  const Val map = Ask(param, kMdfMap), enable = Ask(param, kMdfEnable);
  if (!map.ok() || !enable.ok()) return HTIF_OK;
  if (map.n != n || enable.n != n || n > kQvsInkSlots) return HTIF_ERR_INTERNAL;
  // The whole map is validated before the first duty moves, so a bad index leaves the record
  // untouched.
  for (int32_t i = 0; i < n; ++i) {
    if (map.At(i) < 0 || map.At(i) >= n) return HTIF_ERR_INTERNAL;
  }
  // Reads come from a copy because source and target are the same array. With duties 800, 1000 and
  // the map 1, 0 the result is 1000, 800; working in place would give 1000, 1000.
  int32_t copy[kQvsInkSlots];
  std::memcpy(copy, option->multi_duty, sizeof copy);
  for (int32_t i = 0; i < n; ++i) {
    if (enable.At(i) != 0) option->multi_duty[i] = copy[map.At(i)];
  }
  return HTIF_OK;
}

int32_t CHTModuleController::SetupSpotColorTable(const CHTParam& param, _QVS_OPTION_INFO* option) {
  if (option == nullptr) return HTIF_ERR_PARAM;
  m_spotTable.clear();
  m_spotTableSet = false;
  // Cleared before anything can return, so an option record from the engine's defaults or an
  // earlier call does not keep a table the host no longer supplies.
  option->user_spec_color = nullptr;
  const Val v = Ask(param, kSpotTable);
  if (!v.ok()) return HTIF_OK;
  try {
    m_spotTable.assign(v.p, v.p + static_cast<ptrdiff_t>(v.n) * v.es);
  } catch (const std::bad_alloc&) {
    return HTIF_ERR_MEMORY;
  }
  m_spotTableSet = true;
  m_log.DumpBinaryFile("_USC", m_spotTable.data(), static_cast<int32_t>(m_spotTable.size()));
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  // The option points into m_spotTable, which this object owns, so the vector must not be resized
  // while an engine may still use the record. Without an extra channel in the image the table is
  // kept for comparison only.
  if (image != nullptr && param.ExistXCh(*image) != 0) option->user_spec_color = m_spotTable.data();
  return HTIF_OK;
}

// Turns two differently coded parameters into one setting. The first counts when it lies in 0 to
// 2, and becomes 1, 0 or 2; otherwise the second decides, with 2 giving 2, 1 giving 0 and anything
// else 1. With neither answered the result is 1.
int32_t CHTModuleController::GetAdjustWPrintOutput(const CHTParam& param) {
  const Val a = Ask(param, kWPrintAdjust);
  if (a.ok() && a.At(0) >= 0 && a.At(0) <= 2) {
    static const int32_t kMap[3] = {1, 0, 2};
    return kMap[a.At(0)];
  }
  const Val b = Ask(param, kWPrintAdjust2);
  if (!b.ok()) return 1;
  return b.At(0) == 2 ? 2 : (b.At(0) == 1 ? 0 : 1);
}

int32_t CHTModuleController::SetupReductionInkMode(const CHTParam& param) {
  // Stored before the mode is tested, since ReInitCheck compares against it on the next call even
  // when no reduction is active.
  m_wPrintOutput = GetAdjustWPrintOutput(param);
  if (param.GetInt(kReductionMode, 0) != 1) return HTIF_OK;
  _QVS_W_PRINT_OUTPUT_INFO output{m_wPrintOutput};
  _QVS_W_PRINT_W_INFO calc{};
  _QVS_W_PRINT_REDUCTION_INFO reduction{};
  // Copies at most n entries and leaves the others at the zero they were initialised with. A
  // shorter answer still counts as answered.
  auto fill = [&](PARAM_ID id, auto* out, int32_t n) {
    const Val v = Ask(param, id);
    if (!v.ok()) return false;
    for (int32_t i = 0; i < v.n && i < n; ++i) out[i] = static_cast<std::remove_reference_t<decltype(*out)>>(v.At(i));
    return true;
  };
  // Every field is asked, also after one is missing.
  int answered = 0;
  answered += fill(1598, calc.reduction_rate, kQvsInkSlots) ? 1 : 0;
  answered += fill(1599, calc.reduction_w_min, kQvsInkSlots) ? 1 : 0;
  answered += fill(1600, &calc.w_max, 1) ? 1 : 0;
  answered += fill(1601, &calc.w_min, 1) ? 1 : 0;
  answered += fill(1602, &calc.rate, 1) ? 1 : 0;
  // The calculation record is sent only when all five of its values were answered; a partly filled
  // one is left out without an error. The colour record likewise depends on both of its arrays.
  const bool calc_ok = answered == 5;
  int colour_arrays = 0;
  colour_arrays += fill(1604, reduction.target_color, 4) ? 1 : 0;
  colour_arrays += fill(1605, reduction.range_color, 4) ? 1 : 0;
  const bool colours = colour_arrays == 2;
  if (colours) {
    // These three are optional: an unanswered one stays 0 and does not stop the record from being
    // sent.
    fill(1603, &reduction.dimension, 1);
    fill(1606, &reduction.reduction_color_idx, 1);
    fill(1607, &reduction.reduction_white_idx, 1);
    // Fetched once and then kept for later calls until DeleteResource gives it back.
    if (m_reductionTable == nullptr && m_resource != nullptr) {
      m_reductionTable = m_resource->GetResource(0x40000021, 0, &m_reductionTableSize);
    }
    // The engines read the curves the table's header counts; a shorter
    // resource is treated as a missing one.
    if (m_reductionTable == nullptr ||
        !zr::hte::Cnv_ReductionTableFits(static_cast<const uint8_t*>(m_reductionTable), m_reductionTableSize))
      return HTIF_ERR_INTERNAL;
    reduction.reduction_table = static_cast<uint8_t*>(m_reductionTable);
  }
  auto send = [&](IQVSAccess* access, int32_t kind, void* record) -> int32_t {
    const int32_t e = access->QVS_SetValue(kind, record);
    if (e == 0) return HTIF_OK;
    Error("HT: Halftone Module SetValue(%d) Error(%d:%d)\n", kind, e, access->QVS_GetErrorInfo(nullptr));
    return ConvertErrorCode(e);
  };
  int32_t r;
  if (m_use8 == 1 && m_access8 != nullptr) {
    if ((r = send(m_access8, QVS_LUT_ADJUST_W_PRINT_OUTPUT, &output)) != HTIF_OK) return r;
    if (calc_ok && (r = send(m_access8, QVS_LUT_ADJUST_W_PRINT_CALC_W, &calc)) != HTIF_OK) return r;
    if (colours && (r = send(m_access8, QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK, &reduction)) != HTIF_OK) return r;
  }
  if (m_useCpr == 1 && m_accessCpr != nullptr) {
    // The 32-colour build keeps its W-print settings under kinds of its own
    // (1024 is its clear flag there) and holds 32 entries per array.
    constexpr int32_t kCprOutput = 4096, kCprCalcW = 4112, kCprReduction = 4128;
    // The 32-colour record has longer arrays of another type, so the values are converted entry by
    // entry and the entries past kQvsInkSlots stay zero.
    _QVS_CPR_W_PRINT_W_INFO wide{};
    for (int i = 0; i < kQvsInkSlots; ++i) {
      wide.reduction_rate[i] = static_cast<uint32_t>(calc.reduction_rate[i]);
      wide.reduction_w_min[i] = static_cast<uint32_t>(calc.reduction_w_min[i]);
    }
    wide.w_max = static_cast<uint32_t>(calc.w_max);
    wide.w_min = static_cast<uint32_t>(calc.w_min);
    wide.rate = static_cast<uint32_t>(calc.rate);
    if ((r = send(m_accessCpr, kCprOutput, &output)) != HTIF_OK) return r;
    if (calc_ok && (r = send(m_accessCpr, kCprCalcW, &wide)) != HTIF_OK) return r;
    _QVS_CPR_W_PRINT_REDUCTION_INFO cprReduction{reduction.dimension, {}, {}, reduction.reduction_color_idx,
                                                 reduction.reduction_white_idx, reduction.reduction_table};
    std::copy(std::begin(reduction.target_color), std::end(reduction.target_color), cprReduction.target_color);
    std::copy(std::begin(reduction.range_color), std::end(reduction.range_color), cprReduction.range_color);
    if (colours && (r = send(m_accessCpr, kCprReduction, &cprReduction)) != HTIF_OK) return r;
  }
  return HTIF_OK;
}

// Hands engine results to the resource edit layer: colour order, double gammas, duties and, when a
// limit is set, the total ink limit object. The engine must have a running job; both callers start
// one first. Without an engine there is nothing to pass on and the call succeeds.
int32_t CHTModuleController::SetResourceEditParam(const CHTParam& param) {
  IQVSAccess* access = m_use8 == 1 && m_access8 != nullptr ? m_access8 : (m_useCpr == 1 ? m_accessCpr : nullptr);
  if (access == nullptr) return HTIF_OK;
  int8_t order[kOrderSlots] = {};
  int32_t n = access->QVS_GetOutputColorOrder(order);
  n = n < 0 ? 0 : (n > kOrderSlots ? kOrderSlots : n);
  param.SetValue(kOrderParam, order, n);
  if (m_resource != nullptr) m_resource->SetInkOrder(n, reinterpret_cast<const uint8_t*>(order));
  int32_t dg0[kOrderSlots] = {}, dg255[kOrderSlots] = {};
  // GetDoubleGamma refuses an ink count other than m_orderNum, which is not settled at this point,
  // so it is lent the current count. The old value returns before the error check. If it were left
  // changed, EngineOutputOrder of the older generation would believe an order was already held and
  // skip filling m_order.
  const int32_t saved = m_orderNum;
  m_orderNum = n;
  int32_t r = GetDoubleGamma(n, dg0, dg255);
  m_orderNum = saved;
  if (r != HTIF_OK) return r;
  if (m_resource != nullptr) {
    if ((r = m_resource->SetDoubleGamma(n, dg0, dg255)) != HTIF_OK) return r;
    const _QVS_OPTION_INFO& option = m_useCpr == 1 ? m_optionCpr : m_option8;
    // The order can have more entries than the duty array, so the count is cut to kQvsInkSlots to
    // stay inside multi_duty.
    if ((r = m_resource->SetMdf(n < kQvsInkSlots ? n : kQvsInkSlots, reinterpret_cast<const int32_t*>(option.multi_duty))) != HTIF_OK) return r;
  }
  // A limit of -1 means none is set, and the step ends before a limit object is created.
  if (static_cast<int32_t>(CHTResourceEdit::GetTotalInkLimit(param)) == -1) return HTIF_OK;
  if ((r = CreateTotalInkLimit(param, n, dg0, dg255)) != HTIF_OK) return r;
  if (m_resource != nullptr) m_resource->SetTotalInkLimitObj(m_til.get());
  return HTIF_OK;
}

int32_t CHTModuleController::CreateTotalInkLimit(const CHTParam& param, int32_t ink_num, const int32_t* dg0,
                                                 const int32_t* dg255) {
  if (ink_num == 0 || dg0 == nullptr || dg255 == nullptr) return HTIF_ERR_PARAM;
  const int32_t limit = static_cast<int32_t>(CHTResourceEdit::GetTotalInkLimit(param));
  if (limit < 0 || m_til != nullptr) return HTIF_OK;
  m_til.reset(new (std::nothrow) CTotalInkLimit());
  if (m_til == nullptr) return HTIF_ERR_MEMORY;
  const _QVS_OPTION_INFO& option = m_useCpr == 1 ? m_optionCpr : m_option8;
  int32_t duty[kOrderSlots];
  // The array covers every order slot, but the option holds only kQvsInkSlots duties. The
  // remaining slots get 1024, the same value SetupColorControl uses for an ink without one.
  for (int32_t i = 0; i < kOrderSlots; ++i) duty[i] = i < kQvsInkSlots ? option.multi_duty[i] : 1024;
  return m_til->Initialize(limit, duty, dg0, dg255, ink_num);
}

// Decides whether a colour convert channel applies to the selected conversion, and if so copies
// its entries and allocates the masks. No entry for this conversion is a normal outcome and leaves
// m_cccActive at 0.
int32_t CHTModuleController::InitializeCCC(const CHTParam& param) {
  ZRHR_COLOR_CONVERT_CH_INFO* ccc = nullptr;
  const int32_t count = param.GetCCCInfo(&ccc);
  m_cccActive = 0;
  if (HtGeneration::kCompareCcc) {
    // Done before the early returns below, so the next DifferenceCCCParam has something to compare
    // with even when the entries do not concern this conversion.
    const int32_t r = HoldCccEntries(ccc, count);
    if (r != HTIF_OK) return r;
  }
  if (ccc == nullptr || count < 1 || m_htMode == 1) return HTIF_OK;
  const int32_t n = count > kMaxCcc ? kMaxCcc : count;
  // One entry that names the current conversion index is enough. The outer loop stops at the first
  // hit, but all n entries are copied further down.
  for (int32_t k = 0; k < n && m_cccActive == 0; ++k) {
    for (int32_t i = 0; i < ccc[k].color_conv_index_value_num && i < kMaxCcc && ccc[k].p_conv_info_index != nullptr; ++i) {
      if (ccc[k].p_conv_info_index[i] == m_conv.conv_index) m_cccActive = 1;
    }
  }
  if (m_cccActive == 0) return HTIF_OK;
  m_cccRes = param.GetInt(kCccRes, 0);
  m_cccRes2 = param.GetInt(kCccRes2, 0);
  const ZRHR_IMAGE_INFO* const* images = param.GetCCCImageInfo();
  const ZRHR_IMAGE_INFO* image = images != nullptr ? images[0] : nullptr;
  if (image == nullptr) {
    Error("HT: memory alloc error of ccc image pointer \n");
    return HTIF_ERR_MEMORY;
  }
  // Padded to an even width in half mode, like the main image line.
  m_cccWidth = image->image_size_x + (m_half != 0 ? (image->image_size_x & 1) : 0);
  m_cccImageResX = image->image_res_x;
  const int64_t bytes = m_htMode == 0x10000001
                            ? int64_t{2} * (m_outInkNum >= 1 ? m_outInkNum : m_outSet.num) * m_width
                            : int64_t{2} * m_outLineSize / 4;
  // The channel image is enlarged to the requested resolution but not reduced, hence the floor of
  // 100. With 1200 over 600 the percentage is 200; a width of 500 then gives 1000 positions per
  // entry, two entries make a length of 2000, and m_cccMask gets 4000 elements.
  int64_t percent = m_cccImageResX > 0 ? int64_t{m_cccRes} * 100 / m_cccImageResX : 100;
  if (percent < 100) percent = 100;
  const int64_t length = (percent * m_cccWidth / 100) * n;
  m_cccNum = n;
  for (int32_t k = 0; k < n; ++k) {
    CccEntry& e = m_ccc[k];
    e = CccEntry{};
    e.image_index = ccc[k].image_index;
    e.value_num = ccc[k].color_conv_index_value_num < 0 ? 0 : (ccc[k].color_conv_index_value_num > kMaxCcc ? kMaxCcc : ccc[k].color_conv_index_value_num);
    for (int32_t i = 0; i < e.value_num; ++i) {
      // A missing index list reads as -1 and a missing value list as 0. HoldCccEntries and
      // DifferenceCCCParam use the same substitutes; a different one here would make unchanged
      // parameters look changed.
      e.conv_index[i] = ccc[k].p_conv_info_index != nullptr ? ccc[k].p_conv_info_index[i] : -1;
      e.value[i] = ccc[k].p_color_conv_ch_value != nullptr
                     ? static_cast<std::remove_reference_t<decltype(e.value[i])>>(ccc[k].p_color_conv_ch_value[i])
                     : 0;
    }
  }
  try {
    m_cccMask.assign(static_cast<size_t>(2 * length > 0 ? 2 * length : 0), 0);
    m_cccByteMask.assign(static_cast<size_t>(bytes > 0 ? bytes : 0), 0);
  } catch (const std::bad_alloc&) {
    Error("HT: color convert channel memory alloc error\n");
    return HTIF_ERR_MEMORY_CCC;
  }
  return HTIF_OK;
}

// Keeps the host's entries for the next comparison. An empty list is held as a count of zero,
// which makes a later first entry register as a difference. After a refusal, m_ccc and the held
// count remain as they were.
int32_t CHTModuleController::HoldCccEntries(const ZRHR_COLOR_CONVERT_CH_INFO* ccc, int32_t count) {
  if (ccc == nullptr || count < 1) {
    m_cccHeldNum = 0;
    return HTIF_OK;
  }
  // More entries or values than there is room for are refused before
  // anything is copied, rather than cut off unseen.
  bool fits = count <= kMaxCcc;
  for (int32_t k = 0; fits && k < count; ++k) {
    fits = ccc[k].color_conv_index_value_num <= kMaxCcc;
  }
  if (!fits) {
    Error("HT: color convert channel count error\n");
    return HTIF_ERR_PARAM;
  }
  m_cccHeldNum = count;
  for (int32_t k = 0; k < count; ++k) {
    CccEntry& e = m_ccc[k];
    e = CccEntry{};
    e.image_index = ccc[k].image_index;
    e.value_num = ccc[k].color_conv_index_value_num < 0 ? 0 : ccc[k].color_conv_index_value_num;
    for (int32_t i = 0; i < e.value_num; ++i) {
      e.conv_index[i] = ccc[k].p_conv_info_index != nullptr ? ccc[k].p_conv_info_index[i] : -1;
      e.value[i] = ccc[k].p_color_conv_ch_value != nullptr ? ccc[k].p_color_conv_ch_value[i] : 0;
    }
  }
  return HTIF_OK;
}

// Normalises the host's data just as HoldCccEntries did, with negative counts as 0, a missing
// index as -1 and a missing value as 0. Counts are compared before contents, so the loops stay
// within the entries actually held.
bool CHTModuleController::DifferenceCCCParam(const CHTParam& param) const {
  ZRHR_COLOR_CONVERT_CH_INFO* ccc = nullptr;
  int32_t count = param.GetCCCInfo(&ccc);
  if (ccc == nullptr || count < 0) count = 0;
  if (count != m_cccHeldNum) return true;
  for (int32_t k = 0; k < count; ++k) {
    const CccEntry& e = m_ccc[k];
    const int32_t n = ccc[k].color_conv_index_value_num < 0 ? 0 : ccc[k].color_conv_index_value_num;
    if (ccc[k].image_index != e.image_index || n != e.value_num) return true;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t index = ccc[k].p_conv_info_index != nullptr ? ccc[k].p_conv_info_index[i] : -1;
      const int32_t value = ccc[k].p_color_conv_ch_value != nullptr ? ccc[k].p_color_conv_ch_value[i] : 0;
      if (index != e.conv_index[i] || value != e.value[i]) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- checks

int32_t CHTModuleController::ReInitCheck(const CHTParam& param, int32_t* need) {
  // The answer is given through need, which starts at 1; the returned code says only whether the
  // check could run. Each difference returns early with that 1 in place, and just the last
  // comparison can clear it.
  if (need == nullptr) return HTIF_ERR_PARAM;
  *need = 1;
  if (DifferenceHalftoneParam(param) || DifferenceImageParam(param)) return HTIF_OK;
  const Val folder = Ask(param, kAddMediaFolder);
  if (folder.ok()) {
    // The host's text may lack a terminator, so its length is searched within the answered bytes.
    // Comparing lengths first keeps memcmp inside both texts and tells a folder from a longer one
    // with the same start.
    const size_t n = strnlen(reinterpret_cast<const char*>(folder.p), static_cast<size_t>(folder.n) * folder.es);
    if (!m_addMediaFolderSet || n != strlen(m_addMediaFolder) || std::memcmp(folder.p, m_addMediaFolder, n) != 0) {
      return HTIF_OK;
    }
  } else if (m_addMediaFolderSet) {
    return HTIF_OK;
  }
  if (DifferenceCustomCmmParam(param) || DifferenceColorControl(param) ||
      (HtGeneration::kCompareCcc && DifferenceCCCParam(param)) || DifferenceSpotColorTable(param)) {
    return HTIF_OK;
  }
  if (GetAdjustWPrintOutput(param) == m_wPrintOutput) *need = 0;
  return HTIF_OK;
}

bool CHTModuleController::DifferenceHalftoneParam(const CHTParam& param) {
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  const ZRHR_CONVERT_INFO* conv = param.GetConvertInfo();
  if (image == nullptr || conv == nullptr) return true;
  // A value the host no longer answers counts as changed, so a rebuild gets the chance to report
  // the problem.
  auto differs = [&](PARAM_ID id, int32_t held) {
    const Val v = Ask(param, id);
    return !v.ok() || v.At(0) != held;
  };
  if (differs(kHRes, m_halftone.h_resolution) || differs(kVRes, m_halftone.v_resolution) ||
      differs(kMediaType, m_halftone.media_type) || conv->color_reproduction != m_halftone.intent_type ||
      param.GetCmmSubtypeProper() != m_halftone.cm_sub_type || differs(kHtType, m_halftone.ht_type) ||
      differs(kOutputType, m_halftone.output_type)) {
    return true;
  }
  const Val bits = Ask(param, kBitPerColor);
  if (!bits.ok() || static_cast<int16_t>(bits.At(0)) != static_cast<int16_t>(m_halftone.bit_per_color)) return true;
  if (image->image_res_x < 1) return true;
  int32_t expansion = 10;
  if (m_htMode != 1 && m_htMode != 0x10000001) {
    const int32_t ratio = static_cast<int32_t>(int64_t{m_halftone.h_resolution} * 10 / image->image_res_x);
    expansion = ratio == 5 ? kQvsHalfCode : ratio / 10;
  }
  return expansion != m_halftone.h_expansion;
}

bool CHTModuleController::DifferenceImageParam(const CHTParam& param) {
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  if (image == nullptr || image->data_ch_num != m_chNum) return true;
  int32_t type = 0;
  if (GetInputType(param, *image, &type) != HTIF_OK || type != m_image.input_type) return true;
  // Repeats the width calculation of SetupInitializeParamater, padding included. In half mode the
  // scale is 100, so a width of 1001 gives 1002 on both sides.
  const int64_t w = image->image_size_x + (m_half != 0 ? (image->image_size_x & 1) : 0);
  if (w * m_scale / 100 != m_image.h_size_max) return true;
  if (m_image.element_size != 1) return true;
  const int32_t step = image->data_type == ZRHR_HALFTONE_DIRECT ? 1 : image->bytes_for_next_pixel;
  return step != m_image.pixel_offset;
}

bool CHTModuleController::DifferenceCustomCmmParam(const CHTParam& param) {
  // Compares with the option record of the 32-colour engine when that is in use, else with the
  // other. SetupColorAdjustParamater gave both the same host values.
  const _QVS_COLOR_ADJUST_INFO& held = (m_useCpr == 1 ? m_optionCpr : m_option8).color_adj;
  for (int i = 0; i < 7; ++i) {
    const Val v = Ask(param, kColorAdjustIds[i]);
    if (v.code != HTIF_OK) {
      Error("HT: color control parameter error\n");
      return true;
    }
    if (v.n < 1 || v.p == nullptr) {
      Error("HT: color control parameter error\n");
      return false;
    }
    if (v.At(0) != *AdjustField(const_cast<_QVS_COLOR_ADJUST_INFO*>(&held), i)) return true;
  }
  return false;
}

bool CHTModuleController::DifferenceColorControl(const CHTParam& param) {
  for (int k = 0; k < 5; ++k) {
    const Val v = Ask(param, kCctIds[k]);
    if (v.code != HTIF_OK) return false;
    if (v.n == 0) continue;
    const ColorControlCopy& held = m_cct[k];
    if (v.n != held.count) return true;
    const PARAM_ID id = kCctIds[k];
    if (id == kPrinterId || id == kCalibTable) {
      const int32_t bytes = v.n * v.es;
      // The byte count is checked before the contents, so the loop does not run past the held
      // copy.
      if (static_cast<int32_t>(held.values.size()) != bytes) return true;
      for (int32_t i = 0; i < bytes; ++i) {
        if (v.p[i] != held.values[static_cast<size_t>(i)]) return true;
      }
    } else if (id == kMdf) {
      for (int32_t i = 0; i < v.n; ++i) {
        if (static_cast<size_t>(i) >= held.values.size() || v.At(i) != held.values[static_cast<size_t>(i)]) return true;
      }
    } else {
      const int32_t first = held.values.empty() ? (id == kIntentChange ? -1 : 0) : held.values[0];
      if (v.p[0] != static_cast<uint8_t>(first)) return true;
    }
  }
  return false;
}

bool CHTModuleController::DifferenceSpotColorTable(const CHTParam& param) {
  const Val v = Ask(param, kSpotTable);
  if (!v.ok()) return false;
  const size_t bytes = static_cast<size_t>(v.n) * static_cast<size_t>(v.es);
  // The size test stands before memcmp, which would otherwise read beyond the shorter of the two
  // tables.
  return !m_spotTableSet || bytes != m_spotTable.size() || std::memcmp(v.p, m_spotTable.data(), bytes) != 0;
}

// ---------------------------------------------------------------- queries

int32_t CHTModuleController::GetInkBufferSize(uint32_t* size, int32_t lines, int32_t ink_num) const {
  if (size == nullptr) return HTIF_ERR_PARAM;
  const int64_t inks = ink_num > 0 ? ink_num : m_outSet.num;
  // An odd line count is raised to the next even one and a missing one becomes 2. Six inks with 3
  // lines at width 1000 need 6 * 4 * 1000 = 24000 bytes. A product above the 32-bit signed range
  // is reported as an error with size 0, not as a wrapped number.
  const int64_t n = lines < 1 ? 2 : lines + (lines & 1);
  const int64_t bytes = inks * n * m_width;
  if (bytes < 0 || bytes > 0x7FFFFFFF) {
    *size = 0;
    return HTIF_ERR_MEMORY;
  }
  *size = static_cast<uint32_t>(bytes);
  return HTIF_OK;
}

int32_t CHTModuleController::GetOutputBufferSize(uint32_t* size, int32_t lines, int32_t ink_num) const {
  if (size == nullptr) return HTIF_ERR_PARAM;
  const int64_t inks = ink_num > 0 ? ink_num : m_outSet.num;
  // Unlike GetInkBufferSize this does not round the line count: 3 lines stay 3. It uses the size
  // of one ink's line, as the number of inks is already a factor.
  const int64_t bytes = inks * (lines > 0 ? lines : 2) * int64_t{m_outLineSizeInk};
  if (bytes < 0 || bytes > 0x7FFFFFFF) {
    *size = 0;
    return HTIF_ERR_MEMORY;
  }
  *size = static_cast<uint32_t>(bytes);
  return HTIF_OK;
}

int32_t CHTModuleController::GetOutputBufSizeInHtBuffer(int32_t* size, int32_t* lines) const {
  if (size == nullptr || lines == nullptr) return HTIF_ERR_PARAM;
  *size = 2 * m_outLineSize;
  *lines = 2;
  return HTIF_OK;
}

int32_t CHTModuleController::GetProcessLine(int32_t* lines) const {
  if (lines == nullptr) return HTIF_ERR_PARAM;
  *lines = kProcessLines;
  return HTIF_OK;
}

int32_t CHTModuleController::GetUnprocessedLineNum(int32_t* num) const {
  if (num == nullptr) return HTIF_ERR_PARAM;
  *num = m_unprocessed;
  return HTIF_OK;
}

int32_t CHTModuleController::GetVPosition(int32_t* v_pos) const {
  if (v_pos == nullptr) return HTIF_ERR_PARAM;
  *v_pos = m_vPos;
  return HTIF_OK;
}

int32_t CHTModuleController::SetVPosition(int32_t v_pos) {
  if (v_pos < 0) return HTIF_ERR_PARAM;
  m_vPos = v_pos;
  return HTIF_OK;
}

// Gives out a pointer to the member array, not a copy. The caller does not own it, and a later
// Initialize may change what it shows.
int32_t CHTModuleController::GetInkOrder(int32_t* num, int8_t** order) {
  if (num == nullptr || order == nullptr) return HTIF_ERR_PARAM;
  *num = m_orderNum;
  *order = m_order;
  return HTIF_OK;
}

int32_t CHTModuleController::GetMsshtInfo(int32_t* mssht, int32_t* head_num) const {
  if (mssht != nullptr) *mssht = 0;
  if (head_num != nullptr) *head_num = 1;
  return HTIF_OK;
}

int32_t CHTModuleController::GetSlut(uint8_t** slut, int32_t* size) {
  // When both engines exist the 32-colour one answers, as in the other engine queries below.
  // Without an engine the call succeeds and leaves the outputs untouched.
  IQVSAccess* a = m_accessCpr != nullptr ? m_accessCpr : m_access8;
  if (a == nullptr) return HTIF_OK;
  return ConvertErrorCode(a->QVS_GetSlut(slut, size));
}

namespace {
bool AllPositive(const int32_t* a, const int32_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (a[i] <= 0 || b[i] <= 0) return false;
  return true;
}
}  // namespace

// Returns the SML values alone, for the count of inks in the engine's order; any other count is
// refused. The engine's own error is reported only when one of the copied values is not positive,
// so a complaint about the LUT values alone does not fail the call.
int32_t CHTModuleController::GetDoubleGamma(int32_t ink_num, int32_t* dg0, int32_t* dg255) {
  if (ink_num != m_orderNum) return HTIF_ERR_MISMATCH;
  IQVSAccess* a = m_accessCpr != nullptr ? m_accessCpr : m_access8;
  if (a == nullptr || dg0 == nullptr || dg255 == nullptr) return HTIF_ERR_PARAM;
  // The engine writes one entry per output colour, up to 32 in the
  // 32-colour build: it writes into arrays of that size.
  int32_t lut0[kOrderSlots] = {}, lut255[kOrderSlots] = {}, sml0[kOrderSlots] = {}, sml255[kOrderSlots] = {};
  const int32_t e = a->QVS_GetDoubleGamma(lut0, lut255, sml0, sml255, m_outSet.num);
  const int32_t n = ink_num < kOrderSlots ? ink_num : kOrderSlots;
  std::memcpy(dg0, sml0, sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 0));
  std::memcpy(dg255, sml255, sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 0));
  return AllPositive(dg0, dg255, n) ? HTIF_OK : ConvertErrorCode(e);
}

// Same rules as the two-array form, but hands out all four arrays. Each output must have room for
// ink_num entries, and the engine writes into full-sized local arrays first, so a short caller
// array is not overrun.
int32_t CHTModuleController::GetDoubleGamma(int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255,
                                            int32_t ink_num) {
  if (ink_num != m_orderNum) return HTIF_ERR_MISMATCH;
  IQVSAccess* a = m_accessCpr != nullptr ? m_accessCpr : m_access8;
  if (a == nullptr || lut0 == nullptr || lut255 == nullptr || sml0 == nullptr || sml255 == nullptr) {
    return HTIF_ERR_PARAM;
  }
  int32_t l0[kOrderSlots] = {}, l255[kOrderSlots] = {}, s0[kOrderSlots] = {}, s255[kOrderSlots] = {};
  const int32_t e = a->QVS_GetDoubleGamma(l0, l255, s0, s255, m_outSet.num);
  const size_t n = static_cast<size_t>(ink_num < kOrderSlots ? (ink_num > 0 ? ink_num : 0) : kOrderSlots);
  std::memcpy(lut0, l0, sizeof(int32_t) * n);
  std::memcpy(lut255, l255, sizeof(int32_t) * n);
  std::memcpy(sml0, s0, sizeof(int32_t) * n);
  std::memcpy(sml255, s255, sizeof(int32_t) * n);
  // Only the SML values are used downstream: a LUT without double gammas of
  // its own (a monochrome-photo LUT) does not fail the query.
  return AllPositive(sml0, sml255, static_cast<int32_t>(n)) ? HTIF_OK : ConvertErrorCode(e);
}

// The engine delivers its values in the order of m_convSet, and they are rearranged here to that
// of m_srcSet. With conversion codes 2, 1, source codes 1, 2 and engine values 50, 70 the output
// is 70, 50. Output positions whose source ink is not in the conversion set are left as the caller
// had them.
int32_t CHTModuleController::GetColorConvertData(uint8_t* out, const void* in) {
  IQVSAccess* a = m_accessCpr != nullptr ? m_accessCpr : m_access8;
  if (a == nullptr) return HTIF_OK;
  if (out == nullptr) return HTIF_ERR_PARAM;
  uint8_t values[kOrderSlots] = {};
  if (a->QVS_GetColorConvertData(values, in, &m_image) != 0) return HTIF_ERR_INTERNAL;
  for (int32_t i = 0; i < m_convSet.num; ++i) {
    const int32_t j = m_srcSet.Find(m_convSet.code[i]);
    if (j >= 0) out[j] = values[i];
  }
  return HTIF_OK;
}
