/*
 * Implements the small print-data writer and the factory that picks a writer class by spool type.
 * CreateInstance opens the microweave and ink-consumption libraries at paths read from the
 * parameter store, so the store must be set before it. StartPage copies the ink lists and
 * initialises the microweave library with callbacks into this object. CreatePrintData then sends
 * each output record either through that library, whose raster comes back in RasterOut, or plane
 * by plane; both ways end in Send, where the host callback is called. Host refusals are remembered
 * in a flag, because the library stands between the callback and the caller.
 */
#include "render/plugin/BasicParts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "render/bindings/BindErrors.h"
#include "render/debuglog/DebugLog.h"
#include "render/jobctl/BufferWriter.h"
#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"
#include "render/writer/DtfFilePrintData.h"
#include "render/writer/PrintDataBase.h"
#include "render/writer/Rastel2PrintData.h"
#include "render/writer/Rastel3PrintData.h"
#include "render/writer/UvFilePrintData.h"

namespace {

constexpr int kOk = ZRHR_OK;
constexpr int kParamMissing = ZRHR_ERR_PARAM;
constexpr int kSpoolRefused = ZRHR_ERR_OUTPUT;
// The error class is combined with a module number, so one int carries both to the exported
// functions.
constexpr int kWriterFailed = int{ZRHR_ERR_INTERNAL} | ZRHR_MOD_PRINTDATA;
constexpr int kInkFailed = int{ZRHR_ERR_INTERNAL} | ZRHR_MOD_INK;

enum : PARAM_ID { kIdMwModule = 265, kIdAnModule = 312, kIdAnResource = 313 };

// A path parameter of the store, empty when absent.
std::string ReadPath(IPrtInfoSet* prt, PARAM_ID id) {
  if (prt == nullptr) return {};
  int n = 0;
  void* p = nullptr;
  // The stored count is taken as the length in bytes and bounds the strnlen below, so a value
  // without a terminator is not read past its end.
  if (prt->GetValueNum(id, &n, 0) != kOk || n < 1 || prt->GetValue(id, &p, 0) != kOk || p == nullptr) return {};
  const char* text = static_cast<const char*>(p);
  return std::string(text, strnlen(text, static_cast<size_t>(n)));
}

// Opens one binding; a failure is logged with the binding's text and code.
template <class Module>
int OpenModule(BoundLibrary library, IPrtInfoSet* prt, PARAM_ID id, CDebugLog* log, Module** out) {
  *out = nullptr;
  // The caller's pointer stays null unless Open succeeds; from then on the caller owns the module.
  const std::string path = ReadPath(prt, id);
  auto fail = [&](BindFailure f) {
    const std::string text = FormatBindError(library, f, path.c_str());
    if (log != nullptr && !text.empty()) log->DumpErrSTR(text.c_str());
    return GetBindError(library, f).code;
  };
  if (path.empty()) return fail(BindFailure::NullPath);
  Module* m = new (std::nothrow) Module(path.c_str());
  if (m == nullptr) return fail(BindFailure::NoMemory);
  const int r = m->Open();
  if (r != 0) {
    delete m;
    return fail(BindFailureOfOpen(r));
  }
  *out = m;
  return kOk;
}

// The value callback handed to the libraries: reads the parameter store.
int32_t GetValueFromStore(void* context, PARAM_ID id, void** value, int32_t* element_size, int32_t* type) {
  // The context is the IPrtInfoSet given to the library in StartPage. The value pointer comes from
  // the store itself, and element_size receives the count that GetValueNum reports.
  auto* prt = static_cast<IPrtInfoSet*>(context);
  if (prt == nullptr || value == nullptr) return kParamMissing;
  int n = 0, kind = 0;
  int r = prt->GetValue(id, value, 0);
  if (r != kOk) return r;
  if (element_size != nullptr && prt->GetValueNum(id, &n, 0) == kOk) *element_size = n;
  if (type != nullptr && prt->GetType(id, &kind) == kOk) *type = kind;
  return kOk;
}

// Bytes an output record reaches from its data pointer (first head: the
// planes inkOffset apart, each line the per-ink share of the line size); -1
// when a field is negative or out of range.
int64_t OutputBytes(const HT_DO_OUTPUT_ST& out) {
  if (out.outputLineNum < 0 || out.outputLineSize < 0 || out.inkNum < 0 || out.inkNum > HT_MAX_INK ||
      out.inkOffset < 0)
    return -1;
  // Returning here for zero inks also keeps the division below from dividing by zero.
  if (out.inkNum == 0 || out.outputLineNum == 0) return 0;
  // With 4 inks, inkOffset 1000, line size 400 and 5 lines this gives 3 * 1000 + 5 * 100 = 3500.
  // The 64-bit operands keep large products from overflowing.
  return int64_t{out.inkNum - 1} * out.inkOffset + int64_t{out.outputLineNum} * (out.outputLineSize / out.inkNum);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer.

CBasicWriter::~CBasicWriter() { DeleteInstance(); }

int CBasicWriter::CreateInstance(int spool_type, void* callback, void* context) {
  m_spoolType = spool_type;
  m_callback = callback;
  m_context = context;
  if (spool_type == 0 || spool_type == 1) {
    const int r = OpenModule(BoundLibrary::Microweave, m_prt, kIdMwModule, m_log, &m_mw);
    if (r != kOk) return r;
  }
  // An empty path for parameter 312 switches ink consumption off and is no error; m_an then stays
  // null and the later ink steps are skipped. An empty microweave path, in contrast, fails the
  // creation.
  if (!ReadPath(m_prt, kIdAnModule).empty()) {
    int r = OpenModule(BoundLibrary::InkConsumption, m_prt, kIdAnModule, m_log, &m_an);
    if (r != kOk) return r;
    const std::string resource = ReadPath(m_prt, kIdAnResource);
    if (m_an->CreatInstance(resource.c_str()) != kOk) {
      if (m_log != nullptr) m_log->DumpErrSTR("Ink consumption calculation instance create error\n");
      return kInkFailed;
    }
  }
  return kOk;
}

int CBasicWriter::StartJob() {
  if (m_an != nullptr && m_an->StartJob() != kOk) return kInkFailed;
  return kOk;
}

// Called by the microweave library with the writer as context. The result is turned round for it:
// 1 means the data was taken, 0 that sending failed.
int8_t CBasicWriter::RasterOut(void* context, uint8_t* data, int32_t size, int8_t) {
  auto* w = static_cast<CBasicWriter*>(context);
  return w->Send(data, size) == kOk ? 1 : 0;
}

int CBasicWriter::Send(const void* data, int64_t size) {
  // Empty output counts as sent, so the host is not called for it.
  if (size <= 0) return kOk;
  // The host callback takes the size as an int, so larger blocks are refused rather than cut
  // short.
  if (m_callback == nullptr || size > INT32_MAX) return kWriterFailed;
  auto* bytes = static_cast<signed char*>(const_cast<void*>(data));
  int ok;
  // The stored pointer must be cast back to the signature the host registered. Spool type 1 takes
  // two more arguments, a 0 and the context once more.
  if (m_spoolType == 1) {
    using Fn = int (*)(void*, signed char*, int, int, void*);
    ok = reinterpret_cast<Fn>(m_callback)(m_context, bytes, static_cast<int>(size), 0, m_context);
  } else {
    using Fn = int (*)(void*, signed char*, int);
    ok = reinterpret_cast<Fn>(m_callback)(m_context, bytes, static_cast<int>(size));
  }
  // The host signals refusal with 0. The flag carries that past the microweave library to
  // Microweave and EndPage.
  if (ok == 0) m_refused = true;
  return ok != 0 ? kOk : kSpoolRefused;
}

int CBasicWriter::StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void*, int) {
  // A null holder keeps the one set earlier through SetCorvelStruct.
  if (holder != nullptr) m_holder = holder;
  // The clamp keeps the copies below within the fixed arrays of HT_MAX_INK entries.
  m_inkNum = std::clamp(ink_num, 0, static_cast<int>(HT_MAX_INK));
  for (int i = 0; i < m_inkNum; ++i) {
    m_inkCodes[i] = codes != nullptr ? codes[i] : 0;
    // Without a halftone code list each ink gets its own index as code: 0, 1, 2 and so on.
    m_htCodes[i] = ht_codes != nullptr ? ht_codes[i] : static_cast<int8_t>(i);
  }
  if (m_an != nullptr && m_an->StartPage() != kOk) return kInkFailed;
  // The microweave library starts its engine page in MWIF_Initialize, so it
  // is initialised at every page start (the handle is kept through the job).
  if (m_mw == nullptr) return kOk;
  MW_INIT_PARAM_ST init{};
  init.m_getValueParam = m_prt;
  init.m_getValueFunc = &GetValueFromStore;
  init.inkNum = m_inkNum;
  // The lists are members, not locals, so these pointers stay valid after StartPage returns.
  init.hr_inkCode = m_inkCodes;
  init.ht_inkCode = m_htCodes;
  init.rasterOut = &RasterOut;
  init.rasterOutParam = this;
  if (m_holder != nullptr) {
    init.ht_image_info_num = m_holder->GetImageNum();
    init.ht_conv_info_num = m_holder->GetConvNum();
    init.p_base_info = const_cast<ZRHR_BASE_INFO*>(m_holder->GetBaseInfo());
    init.p_image_info = m_holder->GetImageInfo();
    init.p_conv_info = const_cast<ZRHR_CONVERT_INFO*>(m_holder->GetConvInfo());
  }
  const int r = m_mw->Initialize(&m_mwHandle, &init);
  if (r != kOk) {
    // With the handle cleared, Microweave fails at once and the flush, page-end and terminate
    // steps skip the library.
    m_mwHandle = nullptr;
    return r;
  }
  return kOk;
}

int CBasicWriter::Microweave(const HT_DO_OUTPUT_ST& out) {
  if (m_mw == nullptr || m_mwHandle == nullptr) return kWriterFailed;
  MW_DO_PARAM_ST p{};
  p.inkNum = out.inkNum;
  p.inkOffset = out.inkOffset;
  p.data = out.outputData;
  p.size = out.outputLineSize;
  p.htLineNum = out.outputLineNum;
  p.vPosition = out.vPos;
  m_refused = false;
  const int r = m_mw->DoMicroWeave(m_mwHandle, &p);
  // The refusal is tested before the library's own result, so the caller gets the output error
  // whatever the library returned.
  if (m_refused) return kSpoolRefused;
  return r == kOk ? kOk : kWriterFailed;
}

// Other command types take the planes' bytes as command bytes: a plane holds
// the lines one after another at the per-ink line size; the planes of two
// inks are inkOffset bytes apart. (Spool types 2, 3, 6 and 7 have their own
// writers.)
int CBasicWriter::SendPlanes(const HT_DO_OUTPUT_ST& out) {
  const int n = std::clamp(out.inkNum, 0, static_cast<int>(HT_MAX_INK));
  const int line = n > 0 ? out.outputLineSize / n : 0;
  for (int i = 0; i < n; ++i) {
    // With 2 inks, line size 200, 50 lines and inkOffset 8000, this sends 5000 bytes from offset 0
    // and then 5000 from offset 8000; the gap between the planes is not sent.
    const int r = Send(out.outputData + int64_t{out.inkOffset} * i, int64_t{line} * out.outputLineNum);
    if (r != kOk) return r;
  }
  return kOk;
}

int CBasicWriter::CreatePrintData(CHTOutputSet& set, int, int*, int) {
  if (!set.HasLines()) return kOk;
  for (CHTOutputLayerElement& layer : set.layers) {
    for (const HT_DO_OUTPUT_ST& out : layer.group_output) {
      // Records that are empty or have fields out of range are passed over without an error.
      if (OutputBytes(out) <= 0) continue;
      const int r = (m_spoolType == 0 || m_spoolType == 1) ? Microweave(out) : SendPlanes(out);
      if (r != kOk) return r;
    }
  }
  return kOk;
}

int CBasicWriter::FlushMicroWeave() {
  return m_mw != nullptr && m_mwHandle != nullptr && m_mw->Flush(m_mwHandle) != kOk ? kWriterFailed : kOk;
}

int CBasicWriter::EndPage(int, int) {
  if (m_mw != nullptr && m_mwHandle != nullptr) {
    // The page-end call carries no band data, only the flag. It can still reach RasterOut, so a
    // refusal is checked as in Microweave.
    MW_DO_PARAM_ST p{};
    p.bPageEnd = 1;
    m_refused = false;
    const int r = m_mw->DoMicroWeave(m_mwHandle, &p);
    if (m_refused) return kSpoolRefused;
    if (r != kOk) return kWriterFailed;
  }
  if (m_an != nullptr && m_an->EndPage() != kOk) return kInkFailed;
  return kOk;
}

int CBasicWriter::TerminateMicroweave() {
  if (m_mw == nullptr || m_mwHandle == nullptr) return kOk;
  const int r = m_mw->Terminate(m_mwHandle, 0);
  // The handle is dropped even when Terminate fails, so DeleteInstance after EndJob does not
  // terminate it a second time.
  m_mwHandle = nullptr;
  return r == kOk ? kOk : kWriterFailed;
}

int CBasicWriter::EndJob() {
  // Both libraries are ended even if the first fails; the microweave error is the one reported.
  const int mw = TerminateMicroweave();
  const int an = m_an != nullptr && m_an->EndJob() != kOk ? kInkFailed : kOk;
  return mw != kOk ? mw : an;
}

int CBasicWriter::StartRepeatMode() { return m_an != nullptr && m_an->StartRepeatMode() != kOk ? kInkFailed : kOk; }
int CBasicWriter::EndRepeatMode() { return m_an != nullptr && m_an->EndRepeatMode() != kOk ? kInkFailed : kOk; }

int CBasicWriter::DeleteInstance() {
  // The handle belongs to the library, so it is terminated before the module object goes. The
  // pointers are nulled afterwards, which lets the destructor run this again without effect.
  const int mw = TerminateMicroweave();
  delete m_mw;
  m_mw = nullptr;
  int an = kOk;
  // The module can exist without a library instance when creation stopped halfway, hence the
  // handle test.
  if (m_an != nullptr && m_an->GetHandle() != nullptr) an = m_an->DeleteInstance() == kOk ? kOk : kInkFailed;
  delete m_an;
  m_an = nullptr;
  return mw != kOk ? mw : an;
}

// Spool types 0 to 3 and 5 to 7 have the full writers; the others the small one.
CPrintData* CPrintData::Create(int spool_type, int, int*) {
  // The result is null when memory runs out, and the caller owns the writer.
  if (spool_type == 0 || spool_type == 1) return new (std::nothrow) CRastel2PrintData();
  if (spool_type == 2 || spool_type == 3) return new (std::nothrow) CPlanePrintData();
  if (spool_type == 5) return new (std::nothrow) CRastel3Writer();
  if (spool_type == 6) return new (std::nothrow) CDtfFilePrintData();
  if (spool_type == 7) return new (std::nothrow) CUvFilePrintData();
  return new (std::nothrow) CBasicWriter();
}
int CPrintData::UpdateParam(int flag) {
  // Only writers derived from CPrintDataBase are told, and only for a nonzero flag; for others the
  // call succeeds without doing anything.
  if (auto* writer = dynamic_cast<CPrintDataBase*>(this); writer != nullptr && flag != 0) writer->ParamUpdated();
  return kOk;
}
CRastel3PrintData* NewRastel3PrintData() { return new (std::nothrow) CRastel3Writer(); }
