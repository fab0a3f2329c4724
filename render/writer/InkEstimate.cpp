/*
 * Drives a loadable ink consumption library through its job and page sequence and returns the ink
 * amounts it computes. Initialize must succeed first; StartPage with parameters then sends the
 * page settings, AddDotCount runs one complete library page around the dot counts, and
 * GetInkAmount reads the result. m_state records how far the sequence has come, which lets
 * SetPhase and Terminate close whatever is still open. Library calls go through ApiLog, and
 * failures through Fail into the caller's message buffer and the error log.
 */
#include "render/writer/InkEstimate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "render/debuglog/DebugLog.h"
#include "render/params/IPrtInfoSet.h"
#include "render/stage/StoreValues.h"
#include "tdff/support/OSFile.h"

namespace {

constexpr int kMessageSize = 2048;
constexpr int kApiLogLevel = 128;

// The table is indexed by distance from the first id, so its order must follow the id values:
// 0x1010003 gives entry 2, the ink order. The 64-bit subtraction makes smaller ids negative, and
// ids outside the table give an empty name.
const char* IdName(AnParamId id) {
  static const char* const kNames[] = {
      "ANIDS32_AN_VERSION",           "ANIDS32_AN_PARAM_RESET",         "ANIDS32_AN_INK_ORDER",
      "ANIDS32_AN_INK_AMOUNT",        "ANIDS32_AN_PRINT_UNIT",          "ANIDS32_AN_PRINT_RESOLUTION_X",
      "ANIDS32_AN_PRINT_RESOLUTION_Y", "ANIDS32_AN_PRINT_PASS",         "ANIDS32_AN_PRINT_VSD",
      "ANIDS32_AN_SOURCE_RESOLUTION_X", "ANIDS32_AN_SOURCE_RESOLUTION_Y", "ANIDS32_AN_IMAGE_SIZE_X",
      "ANIDS32_AN_IMAGE_SIZE_Y",      "ANIDS32_AN_SPECIAL_PRINT_MODE",  "ANIDS32_AN_CRS_RATE",
      "ANIDS32_AN_PRINT_BI_DIRECTION", "ANIDS32_AN_PRINT_EDGE_QUALITY"};
  const int64_t i = static_cast<int64_t>(id) - 0x1010001;
  return i >= 0 && i < static_cast<int64_t>(sizeof kNames / sizeof kNames[0]) ? kNames[i] : "";
}

// Joins the values for the log, {3, 8, 5} as "3, 8, 5"; a null pointer or a count below 1 gives an
// empty string.
std::string Values(const int32_t* v, int n) {
  std::string out;
  for (int i = 0; v != nullptr && i < n; ++i) out += (i > 0 ? ", " : "") + std::to_string(v[i]);
  return out;
}
constexpr int kInk = ZRHR_MOD_INK;
enum : PARAM_ID {
  kIdPrtResX = 770,
  kIdPrtResY = 771,
  kIdBiDirection = 774,
  kIdInkSetAll = 786,
  kIdPrintUnit = 816,
  kIdInkOrder = 1311,
  kIdDotSizeSet = 2361,
};

std::vector<int32_t> Ints(IPrtInfoSet& prt, PARAM_ID id) { return zr::stage::ReadIntsParam(&prt, id); }

}  // namespace

CInkEstimate::~CInkEstimate() { m_module.reset(); }

// The message buffer belongs to the caller of Initialize and must hold kMessageSize bytes for as
// long as this object may fail. Longer text is cut off. The code is passed back so that callers
// can return the call directly.
int CInkEstimate::Fail(const char* text, int code) {
  if (m_message != nullptr) std::snprintf(m_message, kMessageSize, "%s", text);
  if (m_log != nullptr) m_log->DumpErrSTR(text);
  return code;
}

void CInkEstimate::ApiLog(const char* call, const std::string& arguments, int result) {
  // The path is empty when the log has no prefix, which turns call logging off while Fail keeps
  // writing errors.
  if (m_log == nullptr || m_apiLogPath.empty() || !m_log->IsLogLevel(kApiLogLevel)) return;
  char head[128];
  std::snprintf(head, sizeof head, "[%s]\t (object=%lx)\n", call,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  std::string text = head + arguments;
  text += "\t return = " + std::to_string(result) + "\n\n";
  m_log->DumpSTR(m_apiLogPath.c_str(), text.c_str());
}

int CInkEstimate::Initialize(const char* library, const char* resource, CDebugLog* log, char* message) {
  if (library == nullptr || resource == nullptr || message == nullptr) return ZRHR_ERR_PARAM;
  m_log = log;
  m_message = message;
  m_apiLogPath.clear();
  if (log != nullptr) {
    const char* prefix = log->GetLogPtr()->GetPrefix();
    // The prefix is used as it stands, without a separator: "job_" gives "job_AN.log".
    if (prefix != nullptr && prefix[0] != '\0') m_apiLogPath = std::string(prefix) + "AN.log";
  }
  // The earlier module goes before the new one is opened, so a failed Initialize leaves no module
  // and the state kNone.
  m_module.reset();
  m_state = kNone;
  auto failf = [&](const char* format, const char* path, int code) {
    char text[kMessageSize];
    std::snprintf(text, sizeof text, format, path);
    return Fail(text, code);
  };
  // Held locally until the instance exists; each early return below then releases it, and m_module
  // never refers to a half-opened library.
  std::unique_ptr<CANModule> module(new (std::nothrow) CANModule(library));
  if (!module) return Fail("new fail(Ink consumption calculation module)\n", int{ZRHR_ERR_MEMORY} | kInk);
  const int r = module->Open();
  // Open tells two failures apart: -1 is reported as a wrong path, any other nonzero value as a
  // library that lacks what is needed. Each code is combined with the ink module's bits.
  if (r == -1) return failf("Ink consumption calculation module path wrong [%s]\n", library, int{ZRHR_ERR_FILE} | kInk);
  if (r != 0) return failf("Ink consumption calculation module wrong [%s]\n", library, int{ZRHR_ERR_SYMBOL} | kInk);
  if (IsFile(resource) == 0)
    return failf("Ink consumption calculation resoource path wrong [%s]\n", resource, int{ZRHR_ERR_RESOURCE} | kInk);
  const int created = module->CreatInstance(resource);
  ApiLog("AnCreateInstance", std::string("\t resource=") + resource + "\n", created);
  if (created != 0) return Fail("Ink consumption calculation module initialize error\n");
  m_module = std::move(module);
  m_state = kCreated;
  return ZRHR_OK;
}

int CInkEstimate::StartJob() {
  // Without a module the call is logged and reported as an internal error, the same way as a
  // refusal by the library.
  const int r = m_module ? m_module->StartJob() : ZRHR_ERR_INTERNAL;
  ApiLog("AnStartJob", "", r);
  if (r != 0) return Fail("Ink consumption calculation start job error\n");
  m_state = kJobStarted;
  return ZRHR_OK;
}

int CInkEstimate::EndJob() {
  if (!m_module) return Fail("Ink consumption calculation end job error\n");
  // Repeat mode has to be closed inside the job. If that fails, the job stays open and m_state is
  // unchanged.
  if (m_repeat != 0) {
    const int r = EndRepeatMode();
    if (r != ZRHR_OK) return r;
  }
  const int r = m_module->EndJob();
  ApiLog("AnEndJob", "", r);
  if (r != 0) return Fail("Ink consumption calculation end job error\n");
  m_state = kJobEnded;
  return ZRHR_OK;
}

int CInkEstimate::StartRepeatMode() {
  const int r = m_module ? m_module->StartRepeatMode() : ZRHR_ERR_INTERNAL;
  ApiLog("AnStartRepeatMode", "", r);
  if (r != 0) return Fail("Ink consumption calculation start repeat error\n");
  m_repeat = 1;
  return ZRHR_OK;
}

int CInkEstimate::EndRepeatMode() {
  const int r = m_module ? m_module->EndRepeatMode() : ZRHR_ERR_INTERNAL;
  ApiLog("AnEndRepeatMode", "", r);
  if (r != 0) return Fail("Ink consumption calculation end repeat error\n");
  m_repeat = 0;
  return ZRHR_OK;
}

int CInkEstimate::DoRepeat() {
  if (!m_module) return Fail("Ink consumption calculation do repeat error\n");
  // Makes no library call; only the state moves on, so that phase 5 can end the job from here.
  ApiLog("AnDoRepeat(not supported)", "", 0);
  m_state = kPageEnded;
  return ZRHR_OK;
}

// data must point to num 32-bit integers, because the log prints them as such; null with 0 is
// accepted here and logs an empty value.
int CInkEstimate::SetValue(AnParamId id, const void* data, int num) {
  const int r = m_module ? m_module->SetValue(id, data, num) : ZRHR_ERR_INTERNAL;
  ApiLog("AnSetValue",
         std::string("\t id = ") + IdName(id) + "(" + std::to_string(id) + ")\n\t num = " + std::to_string(num) +
             "\n\t value = " + Values(static_cast<const int32_t*>(data), num) + "\n",
         r);
  if (r != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Ink consumption calculation set error (id=%d)\n", static_cast<int>(id));
    return Fail(text);
  }
  return ZRHR_OK;
}

int CInkEstimate::GetValue(AnParamId id, void* data, int* num) {
  const int r = m_module ? m_module->GetValue(id, data, num) : ZRHR_ERR_INTERNAL;
  // Read after the call, so the log shows the count the library left. The values are printed only
  // on success, as the buffer may be unfilled otherwise.
  const int n = num != nullptr ? *num : 0;
  ApiLog("AnGetValue",
         std::string("\t id = ") + IdName(id) + "(" + std::to_string(id) + ")\n\t num = " + std::to_string(n) +
             "\n\t value = " + (r == 0 ? Values(static_cast<const int32_t*>(data), n) : std::string()) + "\n",
         r);
  if (r != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Ink consumption calculation get error (id=%d)\n", static_cast<int>(id));
    return Fail(text);
  }
  return ZRHR_OK;
}

// Sends the settings of a page but does not open it in the library: the overload without arguments
// does that, called from AddDotCount once the image size is known.
int CInkEstimate::StartPage(IPrtInfoSet& prt, const AN_STARTPAGE_PARAM_ST& page) {
  // Starts the job on the first page if no phase 2 did so before.
  if (m_state == kCreated) {
    const int r = StartJob();
    if (r != ZRHR_OK) return r;
  }
  m_width = page.image_size_x;
  m_height = page.image_size_y;
  // -1 in each field means that no band has been recorded for this page yet.
  m_box = ZRHR_RECT{-1, -1, -1, -1};
  // A missing value is sent as none: the library drops what it holds.
  auto send = [&](AnParamId id, const std::vector<int32_t>& v) {
    return SetValue(id, v.empty() ? nullptr : v.data(), static_cast<int>(v.size()));
  };
  int32_t unit = 0;
  if (!zr::stage::ReadIntParam(&prt, kIdPrintUnit, &unit)) unit = 0;
#if ZR_RDQ7
  const std::vector<int32_t> order = Ints(prt, kIdInkSetAll);
#else
  // The explicit ink order is preferred and the whole ink set is the fallback; builds with ZR_RDQ7
  // use the whole set directly.
  std::vector<int32_t> order = Ints(prt, kIdInkOrder);
  if (order.empty()) order = Ints(prt, kIdInkSetAll);
#endif
  int r;
  if ((r = send(ANIDS32_AN_PRINT_UNIT, {unit})) != ZRHR_OK) return r;
  if ((r = send(ANIDS32_AN_INK_ORDER, order)) != ZRHR_OK) return r;
  // The first value of a parameter, or none.
  auto first = [&](PARAM_ID id) {
    int32_t v = 0;
    // An empty list keeps an absent parameter distinct from one whose value is 0.
    return zr::stage::ReadIntParam(&prt, id, &v) ? std::vector<int32_t>{v} : std::vector<int32_t>{};
  };
  if ((r = send(ANIDS32_AN_PRINT_RESOLUTION_X, first(kIdPrtResX))) != ZRHR_OK) return r;
  if ((r = send(ANIDS32_AN_PRINT_RESOLUTION_Y, first(kIdPrtResY))) != ZRHR_OK) return r;
  if ((r = send(ANIDS32_AN_SOURCE_RESOLUTION_X, {page.image_res_x})) != ZRHR_OK) return r;
  if ((r = send(ANIDS32_AN_SOURCE_RESOLUTION_Y, {page.image_res_y})) != ZRHR_OK) return r;
  if ((r = send(ANIDS32_AN_PRINT_BI_DIRECTION, first(kIdBiDirection))) != ZRHR_OK) return r;
  int32_t vsd = 1;
  if (!zr::stage::ReadIntParam(&prt, kIdDotSizeSet, &vsd)) vsd = 1;
  // A stored 0 is not sent at all, while an absent parameter is sent as 1.
  if (vsd != 0 && (r = send(ANIDS32_AN_PRINT_VSD, {vsd})) != ZRHR_OK) return r;
  return ZRHR_OK;
}

int CInkEstimate::StartPage() {
  const int r = m_module ? m_module->StartPage() : ZRHR_ERR_INTERNAL;
  ApiLog("AnStartPage", "", r);
  if (r != 0) return Fail("Ink consumption calculation start page error\n");
  m_state = kPageStarted;
  return ZRHR_OK;
}

int CInkEstimate::EndPage() {
  const int r = m_module ? m_module->EndPage() : ZRHR_ERR_INTERNAL;
  ApiLog("AnEndPage", "", r);
  if (r != 0) return Fail("Ink consumption calculation end job error\n");
  m_state = kPageEnded;
  return ZRHR_OK;
}

// Grows the page's box to take in rect. Bands with top 0, bottom 64 and top 64, bottom 128 leave
// top 0 and bottom 128; an edge still at -1 takes the new value as it is.
void CInkEstimate::BandOutRect(const ZRHR_RECT& rect) {
  auto lower = [](int32_t& stored, int32_t v) { stored = stored == -1 ? v : std::min(stored, v); };
  auto upper = [](int32_t& stored, int32_t v) { stored = stored == -1 ? v : std::max(stored, v); };
  lower(m_box.left, rect.left);
  lower(m_box.top, rect.top);
  upper(m_box.right, rect.right);
  upper(m_box.bottom, rect.bottom);
}

// counts must hold three values per ink, 12 for 4 inks. The image size is sent before the library
// page opens, and the page is closed again after the counts are in.
int CInkEstimate::AddDotCount(int ink_num, const uint64_t* counts, int width, int height) {
  if (counts == nullptr || ink_num < 0) return ZRHR_ERR_PARAM;
  if (width < 1 || height < 1) {
    const int32_t bw = m_box.right - m_box.left, bh = m_box.bottom - m_box.top;
    // Without a given size, the box can only shrink the page: with a width of 4000, edges 100 and
    // 3100 give 3000. An unset or zero extent keeps the page's own size.
    if (m_box.left != -1 && bw != 0 && bw < m_width) m_width = bw;
    if (m_box.top != -1 && bh != 0 && bh < m_height) m_height = bh;
  } else {
    m_width = width;
    m_height = height;
  }
  int r = SetValue(ANIDS32_AN_IMAGE_SIZE_X, &m_width, 1);
  if (r == ZRHR_OK) r = SetValue(ANIDS32_AN_IMAGE_SIZE_Y, &m_height, 1);
  if (r == ZRHR_OK) r = StartPage();
  if (r != ZRHR_OK) return r;
  // m_module needs no test here, since SetValue has already failed without one.
  const int added = m_module->AddDotCount(ink_num, reinterpret_cast<const unsigned long long*>(counts));
  std::string list;
  for (int i = 0; i < 3 * ink_num; ++i) list += (i > 0 ? ", " : "") + std::to_string(counts[i]);
  ApiLog("AnAddDotCount", "\t num = " + std::to_string(ink_num) + "\n\t count = " + list + "\n", added);
  // The state stays kPageStarted after this failure, so phase 5 later ends the page before the
  // job.
  if (added != 0) return Fail("Ink consumption calculation set count error\n");
  return EndPage();
}

int CInkEstimate::GetInkAmount(int32_t* buffer, int* count) {
  return GetValue(ANIDS32_AN_INK_AMOUNT, buffer, count);
}

// Phase 2 starts the job and phase 5 ends it, but only from a state where that fits; other
// combinations return ZRHR_OK without a call, so repeating phase 5 after a finished job does
// nothing.
int CInkEstimate::SetPhase(int phase) {
  if (m_state == kCreated && phase == 2) return StartJob();
  if ((m_state == kJobStarted || m_state == kPageEnded) && phase == 5) return EndJob();
  if (m_state == kPageStarted && phase == 5) {
    const int r = EndPage();
    return r != ZRHR_OK ? r : EndJob();
  }
  return ZRHR_OK;
}

int CInkEstimate::Terminate() {
  if (!m_module) return ZRHR_OK;
  // If the orderly end fails, the library's job end is called directly and its result ignored, so
  // the instance is deleted in either case.
  if (SetPhase(5) != ZRHR_OK) m_module->EndJob();
  const int deleted = m_module->DeleteInstance();
  ApiLog("AnDeleteInstance", "", deleted);
  // A failed deletion keeps the module and its state, so Terminate can be called again; after a
  // success a further call returns at the top.
  if (deleted != 0) return Fail("Ink consumption calculation terminate error\n");
  m_module.reset();
  m_state = kNone;
  return ZRHR_OK;
}
