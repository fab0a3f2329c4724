/*
 * Implements the printing instance behind the host's calls: creation from an INI file, jobs,
 * pages, bands, parameter access and repeat mode. Most entry points clear the last error and pass
 * their body to m_state.Run with the call's id; the body validates, updates the parameter store
 * m_prtInfoSet and forwards to m_jobControl. Creation settles the spool type before making the job
 * control. StartPage copies the host's structures into a holder and may put a geometric wrapper in
 * place of m_jobControl until EndPage removes it. Bands depend on that page state.
 */
#include "render/instance/CorvelHandle.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "render/geojob/GeometricJobControl.h"
#include "render/ini/ConfigurationFileReader.h"
#include "render/instance/ThumbnailRecords.h"
#include "render/jobctl/JobControl.h"
#include "render/api/ZRHR_Types.h"
#include "tdff/support/OSFile.h"

namespace {

constexpr int kOk = 0;
constexpr int kOrder = ZRHR_ERR_ORDER;
constexpr int kBuffer = ZRHR_ERR_BUFFER;
constexpr int kUnsupported = ZRHR_ERR_UNSUPPORTED;
constexpr int kArgument = ZRHR_ERR_ARGUMENT;
constexpr int kFile = ZRHR_ERR_FILE;
constexpr int kIniOpen = int{ZRHR_ERR_FILE} | ZRHR_MOD_INI;
constexpr int kMemory = ZRHR_ERR_MEMORY;
constexpr int kParam = ZRHR_ERR_PARAM;
constexpr int kInternal = ZRHR_ERR_INTERNAL;

// Parameters the instance reads or writes.
enum : PARAM_ID {
  kIdPrintMode = 258,
  kIdCurrentPath = 261,
  kIdPmiPath = 262,
  kIdComResPath = 268,
  kIdLogFolder = 269,
  kIdLogLevel = 270,
  kIdBandAreaMax = 282,
  kIdBandBmpAllowance = 283,
  kIdRepeatSupported = 288,
  kIdHtThreadNum = 289,
  kIdImageFolder = 299,
  kIdSpoolBufferSize = 300,
  kIdInterfaceLevel = 301,
  kIdVersion = 302,
  kIdSpoolTypes = 303,
  kIdSpoolType = 308,
  kIdChRgb = 517,
  kIdChCmyk = 516,
  kIdChCmyk5 = 523,
  kIdChAll = 518,
  kIdChColor = 519,
  kIdChTWhite = 520,
  kIdPrtResX = 770,
  kIdPrtResY = 771,
  kIdPaperId = 783,
  kIdPaperX = 784,
  kIdPaperY = 785,
  kIdInkSetAll = 786,
  kIdInkSetColor = 787,
  kIdRepeatOn = 795,
  kIdR3Flag = 835,
  kIdWhiteUse = 1046,
  kIdThumbJpeg = 1072,
  kIdThumbApp = 1076,
  kIdAppThumb1 = 1077,
  kIdAppThumb2 = 1078,
  kIdPlatenSize = 1294,
  kIdThumbnail = 1297,
  kIdPlatenList = 1325,
  kIdStackedLayers = 1610,
  kIdIntent = 1660,
  kIdEscIFlag = 2323,
  kIdOutSizeX = 2341,
  kIdOutSizeY = 2342,
  kIdUseWhite = 2357,
};

// INI path keys: code, parameter.
struct PathKey {
  const char* code;
  PARAM_ID id;
};
// GetEachModulePath tries each code with the spool type appended before the plain code, for
// example "PM6" before "PM".
constexpr PathKey kPathKeys[] = {
    {"CR", 268}, {"PM", 262}, {"HR", 264}, {"HT", 263}, {"MW", 265}, {"MR", 266},
    {"UC", 267}, {"YS", 290}, {"YR", 291}, {"SL", 292}, {"SR", 293}, {"TM", 294},
    {"TR", 295}, {"JM", 811}, {"OR", 269}, {"IB", 299}, {"AM", 312}, {"AR", 313},
};

constexpr int kIniPathMax = 1024;

// SetUseWhiteFlag looks at the channel codes of these image types only; an image of another type
// counts as a match without that look.
bool IsInkPlaneType(int32_t t) { return t == 3 || t == -3 || (t >= 8 && t <= 23); }

// Saturates instead of wrapping, so an oversized product ends at the int32 limit.
int32_t ClampToInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

CCorvelHandle::CCorvelHandle() {
  std::memset(m_message, 0, sizeof(m_message));
  std::memset(m_bandBmp, 0, sizeof(m_bandBmp));
  std::memset(m_bandBits, 0, sizeof(m_bandBits));
  // Before anything reads or initialises the set: every later rule and page
  // start derives through the real operations.
  m_prtInfoSet.SetDerivedParameters(&m_derived);
}

CCorvelHandle::~CCorvelHandle() {
  // Must run first: it deletes the wrapper and points m_jobControl back at the wrapped job
  // control, which the lines below then delete. After DeleteInstance m_jobControl is null and
  // nothing is deleted twice.
  ReleaseGeometric();
  // Whatever the job control still holds (libraries, writer) goes with it.
  if (m_jobControl != nullptr) {
    m_jobControl->DeleteInstance();
    delete m_jobControl;
    m_jobControl = nullptr;
  }
}

// Formats the text into m_message, cut to its size, hands it to the log and returns `code`
// unchanged, so that a caller can log and leave in one statement.
int CCorvelHandle::Fail(int code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(m_message, sizeof(m_message), format, ap);
  va_end(ap);
  m_log.DumpErrSTR(m_message);
  return code;
}

int CCorvelHandle::NoJobControl() { return Fail(kInternal, "JobCtrl is ZR_NULL (Job Controler)\n"); }

void CCorvelHandle::ReleaseGeometric() {
  if (m_geoJob == nullptr) return;
  // m_jobControl may be the wrapper itself; it must be switched to the wrapped job control before
  // the delete, or it would dangle.
  if (m_jobControl == m_geoJob) m_jobControl = m_geoJob->GetWrappedJobControl();
  delete m_geoJob;
  m_geoJob = nullptr;
}

bool CCorvelHandle::ReadInt(PARAM_ID id, int32_t* value) { return ReadIntResult(id, value) == kOk; }

// The store's own result when the value cannot be read; an empty value, which
// the store reads without complaint, is an argument error.
int CCorvelHandle::ReadIntResult(PARAM_ID id, int32_t* value) {
  int n = 0;
  void* p = nullptr;
  int r = m_prtInfoSet.GetValueNum(id, &n, 0);
  if (r != kOk) return r;
  if ((r = m_prtInfoSet.GetValue(id, &p, 0)) != kOk) return r;
  if (n < 1 || p == nullptr) return kParam;
  // Written on success only, so a caller's initial value survives a failed read.
  std::memcpy(value, p, sizeof(int32_t));
  return kOk;
}

// On success the vector holds at least one value, which is why callers may use element 0
// unchecked; on failure it is empty.
bool CCorvelHandle::ReadInts(PARAM_ID id, std::vector<int32_t>* values) {
  values->clear();
  int n = 0;
  void* p = nullptr;
  if (m_prtInfoSet.GetValueNum(id, &n, 0) != kOk || n < 1) return false;
  if (m_prtInfoSet.GetValue(id, &p, 0) != kOk || p == nullptr) return false;
  values->resize(static_cast<size_t>(n));
  std::memcpy(values->data(), p, sizeof(int32_t) * static_cast<size_t>(n));
  return true;
}

// Hands out a pointer into the store, not a copy. It must not be used after a parameter has been
// set; when there is no value, the outputs are null and 0.
bool CCorvelHandle::ReadBytes(PARAM_ID id, const uint8_t** data, int* size) {
  *data = nullptr;
  *size = 0;
  int n = 0;
  void* p = nullptr;
  if (m_prtInfoSet.GetValueNum(id, &n, 0) != kOk || n < 1) return false;
  if (m_prtInfoSet.GetValue(id, &p, 0) != kOk || p == nullptr) return false;
  *data = static_cast<const uint8_t*>(p);
  *size = n;
  return true;
}

int CCorvelHandle::SetInt(PARAM_ID id, int32_t value) { return m_prtInfoSet.SetValue(id, &value, 1, 0); }

// ---------------------------------------------------------------------------
// Creation and deletion.

int CCorvelHandle::CreateInstance(char* ini_path, void* spool_func, void* context) {
  // The spool type -1 means that the caller names none; it is then settled from the INI file and
  // the model's parameters.
  return CreateInstance2(ini_path, -1, spool_func, context);
}

// Steps build on one another: log folders, INI values, print-mode index, parameter store, spool
// type, and only then the job control, which is made for that type. A failure after the job
// control exists leaves it in m_jobControl, where DeleteInstance or the destructor releases it.
int CCorvelHandle::CreateInstance2(char* ini_path, int spool_type, void* spool_func, void* context) {
  m_spoolType = spool_type;
  m_log.ClearErrMessage();
  // When the default folder is accepted, the one from the INI file is ignored further down; the
  // same holds for the image folder.
  const bool log_accepted = m_log.SetDataPath(CDebugLog::kDefaultLogFolder) != 0;
  const bool image_accepted = m_log.SetImagePath(CDebugLog::kDefaultImageFolder) != 0;
  if (ini_path == nullptr) return Fail(kArgument, "ini file path is ZR_NULL");
  // Opened as every file of the plug-in is: a FIFO or a device is refused
  // at once instead of holding the host in the open.
  if (COSFile(ini_path, 6).Open() == 0) return Fail(kIniOpen, "inifile not open ->%s\n", ini_path);

  std::vector<ST_MODULE_PATH> paths;
  std::vector<ST_INI_VALUE> values;
  int r;
  try {
    r = GetIniParameter(ini_path, &paths, &values, spool_type);
  } catch (const std::bad_alloc&) {
    return kMemory;
  }
  if (r != kOk) return r;

  bool pmi_seen = false;
  int pmi_result = kOk;
  for (const ST_MODULE_PATH& p : paths) {
    if (p.id == kIdPmiPath) {
      pmi_seen = true;
      // The result is only remembered here, because the log folder comes later in the list than
      // the print-mode path. Reporting after the loop lets Fail log with that folder already set.
      pmi_result = m_pmControl.LoadPmIndex(p.path.c_str(), nullptr);
    } else if (p.id == kIdLogFolder && !log_accepted) {
      m_log.SetDataPath(p.path.c_str());
    } else if (p.id == kIdImageFolder && !image_accepted) {
      m_log.SetImagePath(p.path.c_str());
    }
  }
  if (pmi_result != kOk) return Fail(pmi_result, "PMI path or PMI file analysis error\n");
  if (!pmi_seen) return Fail(kFile, "PMI path is not in the INI file\n");

  m_prtInfoSet.SetPRTInfo(&m_prtInfo);
  m_prtInfoSet.SetPrintModeControl(&m_pmControl);
  r = m_prtInfoSet.InitializeInternalParameter(&paths, &values);
  if (r != kOk) {
    // The store keeps a message of its own, so that text is logged in place of one made here.
    m_log.DumpErrSTR(m_prtInfoSet.GetMessage());
    return r;
  }

  // Takes spool_type by reference and stores the settled value in m_spoolType. Everything after
  // this line uses that member, which until now could be -1.
  r = CheckSpoolType(spool_type, spool_func);
  if (r != kOk) return r;
  UpdateCmdResurce(ini_path, m_spoolType);

  int32_t layers = 0;
  const bool has_layers = ReadInt(kIdStackedLayers, &layers);
  // A null pointer tells the factory that the layer parameter could not be read, which differs
  // from a value of 0.
  m_jobControl = IJobControl::CreateJobControl(m_spoolType, has_layers ? &layers : nullptr);
  if (m_jobControl == nullptr) return Fail(kMemory, "new fail (Job Controler)\n");
  r = m_jobControl->SetHalftoneData();
  if (r != kOk) return r;
  m_jobControl->SetPRTInfoSet(&m_prtInfoSet);
  m_jobControl->SetDebugLog(&m_log);
  m_jobControl->SetCorvelStruct(&m_holder);

  m_holder.SetPrtInfoSet(&m_prtInfoSet);
  m_holder.SetOutputMode(m_spoolType);

  SetInt(kIdInterfaceLevel, 300);
  m_prtInfoSet.SetValue(kIdVersion, const_cast<char*>(kVersionText), static_cast<int>(std::strlen(kVersionText) + 1),
                        0);
  int32_t level = 0;
  // A level of 0 is treated like a missing one: the logger keeps the level it has.
  if (ReadInt(kIdLogLevel, &level) && level != 0) m_log.SetLogLevel(level);

  r = m_jobControl->CreateInstance(m_spoolType, spool_func, context);
  if (r != kOk) return r;
  // The state advances only here, after the job control has been created successfully.
  return m_state.ChangeNextState(ZRHR_API_CREATE_INSTANCE);
}

int CCorvelHandle::GetIniParameter(const char* ini_path, std::vector<ST_MODULE_PATH>* paths,
                                   std::vector<ST_INI_VALUE>* values, int spool_type) {
  if (ini_path == nullptr) return Fail(kArgument, "pIniFilePath = ZR_NULL\n");
  static constexpr struct {
    const char* key;
    PARAM_ID id;
  } kKeys[] = {{"HT_ThreadNum", kIdHtThreadNum},
               {"MW_SpoolBufferSize", kIdSpoolBufferSize},
               {"LogLevel", kIdLogLevel},
               {"DefSpoolType", kIdSpoolType}};
  // The type used for the numbered path keys. With -1 from the caller and DefSpoolType=6 it
  // becomes 6; with 5 from the caller it stays 5 whatever the INI file says.
  int working = spool_type;
  for (const auto& k : kKeys) {
    const int v = CConfigurationFileReader::GetConfigurationInt(ini_path, nullptr, k.key, -1);
    // -1 is the lookup's default, so a missing key and a negative setting are both skipped.
    if (v < 0) continue;
    values->push_back({k.id, v});
    if (k.id == kIdSpoolType && spool_type == -1) working = v;
  }
#if !(defined(ZR_RDQ7) && ZR_RDQ7)
  // Parameter 308 carries the caller's spool type whenever the caller gave one.
  auto it = std::find_if(values->begin(), values->end(), [](const ST_INI_VALUE& v) { return v.id == kIdSpoolType; });
  // An entry read from the INI file is overwritten rather than doubled, so the list holds
  // parameter 308 at most once.
  if (it != values->end()) {
    it->value = working;
  } else if (working != -1) {
    values->push_back({kIdSpoolType, working});
  }
#endif
  return GetEachModulePath(ini_path, paths, working);
}

int CCorvelHandle::GetEachModulePath(const char* ini_path, std::vector<ST_MODULE_PATH>* paths, int spool_type) {
  if (ini_path == nullptr) return Fail(kArgument, "pIniFilePath = ZR_NULL\n");
  const size_t length = strnlen(ini_path, kIniPathMax);
  if (length >= kIniPathMax) return Fail(kBuffer, "inifile path GetLength fail\n");
  const char* slash = std::strrchr(ini_path, '/');
  std::string folder = slash != nullptr ? std::string(ini_path, static_cast<size_t>(slash - ini_path)) : std::string();
  if (folder.size() >= kIniPathMax) return Fail(kBuffer, "current path GetLength() fail\n");
  if (folder.size() < kIniPathMax - 1) folder += '/';
  paths->push_back({kIdCurrentPath, folder});

  char value[kIniPathMax];
  for (const PathKey& k : kPathKeys) {
    char key[16];
    // With a type still at -1 the key becomes, for example, "PM-1"; when that is absent, the plain
    // "PM" is used.
    std::snprintf(key, sizeof(key), "%s%d", k.code, spool_type);
    int n = CConfigurationFileReader::GetConfigurationFullPath(ini_path, nullptr, key, value, sizeof(value), "");
    if (n <= 0)
      n = CConfigurationFileReader::GetConfigurationFullPath(ini_path, nullptr, k.code, value, sizeof(value), "");
    // A key found in neither form adds no entry. That is no error here; CreateInstance2 itself
    // insists on the print-mode path.
    if (n > 0 && value[0] != '\0') paths->push_back({k.id, std::string(value)});
  }
  return kOk;
}

// Settles the spool type in this order: the caller's value, parameter 308, then a default.
// `spool_type` is changed in the caller as well, while m_spoolType is written only once every
// check has passed.
int CCorvelHandle::CheckSpoolType(int& spool_type, void* spool_func) {
  std::vector<int32_t> listed;
  const bool has_list = ReadInts(kIdSpoolTypes, &listed);
  int32_t p308 = 0;
  if (spool_type == -1 && ReadInt(kIdSpoolType, &p308)) spool_type = p308;
  if (!has_list) {
    if (spool_type == -1) spool_type = 0;
    // The unsigned cast also refuses negative types; without a list, 0 to 3 are accepted.
    if (static_cast<unsigned>(spool_type) > 3u)
      return Fail(kUnsupported, "spool_func_type(%d) is not support\n", spool_type);
  } else {
    if (spool_type == -1) {
      spool_type = 0;
      // The first listed type from 5 to 7 becomes the default: a list of 0, 6, 5 gives 6. When
      // there is none the type is 0, and that must still be in the list to pass the test below.
      for (int32_t t : listed)
        if (t >= 5 && t <= 7) {
          spool_type = t;
          break;
        }
    }
    if (std::find(listed.begin(), listed.end(), spool_type) == listed.end())
      return Fail(kUnsupported, "spool_func_type(%d) is not support\n", spool_type);
  }
  if (spool_func == nullptr) return Fail(kArgument, "spool func is ZR_NULL");
  m_spoolType = spool_type;
  // The print-file writer gets no output ring buffer.
  if (spool_type == 6 && has_list) SetInt(kIdSpoolBufferSize, 0);
  return kOk;
}

int CCorvelHandle::UpdateCmdResurce(const char* ini_path, int spool_type) {
  // Only types 5, 6 and 7 have a key of their own. For the others, and when the key is absent,
  // parameter 268 keeps the value that it got from "CR", if any.
  const char* key = spool_type == 5 ? "C3" : spool_type == 6 ? "CD" : spool_type == 7 ? "CU" : nullptr;
  if (key == nullptr || ini_path == nullptr) return kOk;
  char value[kIniPathMax];
  const int n = CConfigurationFileReader::GetConfigurationFullPath(ini_path, nullptr, key, value, sizeof(value), "");
  if (n > 0 && value[0] != '\0') m_prtInfoSet.SetValue(kIdComResPath, value, static_cast<int>(std::strlen(value) + 1), 0);
  return kOk;
}

// The job control is destroyed whatever its deletion answered. A failed
// deletion leaves the instance to the host so that it can still read the
// error details; a second deletion then finds nothing left to release and
// succeeds, so that the export frees the instance instead of leaking it.
int CCorvelHandle::DeleteInstance() {
  m_log.ClearErrMessage();
  // A page left open must not take the real job control down with its wrapper.
  ReleaseGeometric();
  // With no job control, the first call is an internal error; after an earlier attempt it
  // succeeds.
  if (m_jobControl == nullptr) return m_deleteTried ? kOk : NoJobControl();
  // Set before the deletion, so that a failure there counts as an attempt too.
  m_deleteTried = true;
  const int r = m_jobControl->DeleteInstance();
  delete m_jobControl;
  m_jobControl = nullptr;
  return r;
}

// ---------------------------------------------------------------------------
// Job and page.

int CCorvelHandle::StartJob() {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_START_JOB, [&] {
    if (m_jobControl == nullptr) return NoJobControl();
    const int r = m_jobControl->StartJob();
    if (r != kOk) return r;
    // The repeat flag is reset only once the job control has started the job.
    SetInt(kIdRepeatOn, 0);
    return kOk;
  });
}

int CCorvelHandle::EndJob() {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_END_JOB, [&] {
    if (m_jobControl == nullptr) return NoJobControl();
    return m_jobControl->EndJob();
  });
}

// The order of steps matters: parameters are derived from the host's structures, the structures
// are copied, and the parameters are derived again on the copy. The job control sees the page only
// after that.
int CCorvelHandle::StartPage(ZRHR_BASE_INFO* base, int image_num, ZRHR_IMAGE_INFO* images, int conv_num,
                             ZRHR_CONVERT_INFO* convs) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_START_PAGE, [&] {
    if (base == nullptr) return Fail(kArgument, "base_info = NULL\n");
    if (images == nullptr) return Fail(kArgument, "image_info = NULL\n");
    if (convs == nullptr) return Fail(kArgument, "conv_info = NULL\n");
    // This run also writes the settled paper size back into the host's own base info.
    int r = SetupInternalParameters(base, image_num, images, conv_num, convs);
    if (r != kOk) return r;
    // Drops a wrapper left from an earlier page, so that the test below receives the real job
    // control and not a wrapper around it.
    ReleaseGeometric();
    IJobControl* wrapper = nullptr;
    // The wrapper comes back through the pointer and belongs to this instance from then on;
    // ReleaseGeometric deletes it.
    if (CGeometricJobControl::IsGeometricMode(m_spoolType, image_num, images, conv_num, convs, &m_prtInfoSet,
                                              m_jobControl, &m_holder, &wrapper, &m_log) != 0)
      m_geoJob = static_cast<CGeometricJobControl*>(wrapper);
    if (m_geoJob != nullptr) {
      m_geoJob->SetDebugLog(&m_log);
      r = m_geoJob->CopyAPIStParams(base, image_num, images, conv_num, convs);
    } else {
      // The limits of an earlier geometric page do not carry over.
      m_holder.SetGeometricMode(0);
      r = m_holder.CopyAPIStParams(base, image_num, images, conv_num, convs);
    }
    // The holder's message is logged even when the copy succeeded, so it may be a mere notice.
    if (m_holder.GetMessage()[0] != '\0') m_log.DumpErrSTR(m_holder.GetMessage());
    if (r != kOk) return r;
    // Reads the holder's copies, so it cannot run before the copy has succeeded.
    SetIntentForConvertTable();
    // The settled paper size goes into the copy that the libraries read.
    r = SetupInternalParameters(m_holder.MutableBaseInfo(), image_num, images, conv_num, convs);
    if (r != kOk) return r;
    m_prtInfo.DumpIDTable(&m_log, 1);
    if (m_geoJob != nullptr) {
      r = m_geoJob->StartPage(nullptr);
      // On failure m_jobControl still points to the real job control. The unused wrapper is freed
      // by the next StartPage, by DeleteInstance or by the destructor.
      if (r != kOk) return r;
      // Every job-control call of this page goes to the wrapper.
      m_jobControl = m_geoJob;
      return kOk;
    }
    if (m_jobControl == nullptr) return NoJobControl();
    r = m_jobControl->StartPage(&m_holder);
    // Results whose high byte marks an order error are returned without this extra log line.
    if (r != kOk && (r & 0xFF000000) != kOrder) m_log.DumpErrSTR("(JOBCtrl StartPage error)\n");
    return r;
  });
}

// Feeds the page's settings into the store, lets it derive the rest and reads the settled paper
// size back into `base`. StartPage calls it twice, so each step must stand being repeated with the
// same input.
int CCorvelHandle::SetupInternalParameters(ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images,
                                           int conv_num, const ZRHR_CONVERT_INFO* convs) {
  int r = m_prtInfoSet.SetMWParameters(base->out_group_info_num);
  if (r == kUnsupported)
    return Fail(kUnsupported, "One pass layer print setting error(out_group_info_num=%d)\n", base->out_group_info_num);
  if (r != kOk) return Fail(r, "Internal parameter(Set MW Parameters) error\n");

  const struct {
    PARAM_ID id;
    int32_t value;
    const char* text;
  } paper[] = {{kIdPaperId, base->paper_size_id, "base_info paper_size_id(%d) is not support\n"},
               {kIdPaperX, base->paper_size_x, "base_info paper_size_x(%d) is not support\n"},
               {kIdPaperY, base->paper_size_y, "base_info paper_size_y(%d) is not support\n"}};
  for (const auto& p : paper) {
    // The store takes a non-const pointer, hence a local copy of the table's value.
    int32_t v = p.value;
    r = m_prtInfoSet.SetValue(p.id, &v, 1, 0);
    if (r != kOk) return Fail(r, p.text, p.value);
  }
  // Must come before SetInternalParameters, so that the white flag is in the store when the other
  // parameters are derived.
  r = SetUseWhiteFlag(image_num, images, conv_num, convs);
  if (r != kOk) return r;
  r = m_prtInfoSet.SetInternalParameters();
  if (r != kOk) return Fail(r, "Internal parameter setting error\n");

  // Read back after the derivation, since the store may hold another size than the one passed in.
  int32_t x = 0, y = 0;
  r = ReadIntResult(kIdPaperX, &x);
  if (r == kOk) r = ReadIntResult(kIdPaperY, &y);
  if (r != kOk) return Fail(r, "Internal parameter(PaperSize) error\n");
  base->paper_size_x = x;
  base->paper_size_y = y;

  r = SetInt(kIdEscIFlag, 0);
  if (r != kOk) return Fail(r, "ESC i flag reset error\n");

  int32_t res_x = 0, res_y = 0;
  // The output size is set only when both print resolutions can be read and there is an image;
  // otherwise parameters 2341 and 2342 keep their values.
  if (ReadInt(kIdPrtResX, &res_x) && ReadInt(kIdPrtResY, &res_y) && image_num > 0) {
    const ZRHR_IMAGE_INFO& im = images[0];
    if (im.image_res_x == 0) return Fail(kUnsupported, "IMAGE_INFO[0] image_res_x is ZERO.\n");
    if (im.image_res_y == 0) return Fail(kUnsupported, "IMAGE_INFO[0] image_res_y is ZERO.\n");
    // Image pixels converted to printer dots: 3600 pixels at 360 dpi give 720 * 3600 / 360 = 7200
    // dots at 720 dpi. The product is formed in 64 bits, and the division drops any fraction.
    SetInt(kIdOutSizeX, ClampToInt(int64_t{res_x} * im.image_size_x / im.image_res_x));
    SetInt(kIdOutSizeY, ClampToInt(int64_t{res_y} * im.image_size_y / im.image_res_y));
  }
  // Runs before the join below, which writes the same application thumbnail parameter and so has
  // the last word.
  r = ConvertThumbnailData();
  if (r != kOk) return r;
  r = JoinAppThumbnailData();
  if (r != kOk) return r;

#if !(defined(ZR_RDQ7) && ZR_RDQ7)
  std::vector<int32_t> platen, allowed;
  // The check applies only when both the platen size and the list of allowed sizes can be read;
  // otherwise any size passes.
  if (ReadInts(kIdPlatenSize, &platen) && ReadInts(kIdPlatenList, &allowed) && !allowed.empty() &&
      std::find(allowed.begin(), allowed.end(), platen[0]) == allowed.end())
    return Fail(kUnsupported, "Not support platen size (%d)\n", platen[0]);
#endif
  return kOk;
}

// Sets parameter 2357 from the inks that the conversions put out and the images bring in: 1 for
// white only, 0 for colour only, 2 for both or neither.
int CCorvelHandle::SetUseWhiteFlag(int image_num, const ZRHR_IMAGE_INFO* images, int conv_num,
                                   const ZRHR_CONVERT_INFO* convs) {
  std::vector<int32_t> white_use;
  // Only a negative first value asks for this automatic choice; a missing value, or one of 0 or
  // more, leaves parameter 2357 as it is.
  if (!ReadInts(kIdWhiteUse, &white_use) || white_use[0] >= 0) return kOk;
  std::vector<int32_t> color;
  int n = 0;
  void* p = nullptr;
  const bool has_num = m_prtInfoSet.GetValueNum(kIdInkSetColor, &n, 0) == kOk;
  const bool has_values = m_prtInfoSet.GetValue(kIdInkSetColor, &p, 0) == kOk && p != nullptr;
  // Only a failure of both reads is an error. An ink set that yields no values leaves `color`
  // empty, and the fixed codes below still apply.
  if (!has_num && !has_values) return kInternal;
  ReadInts(kIdInkSetColor, &color);
  if (conv_num <= 0 || convs == nullptr) return SetInt(kIdUseWhite, 2);

  // Guards the index into `images`. It is called for candidates only, so a bad index in a
  // conversion without a matching ink goes unreported.
  auto image_ok = [&](int i, const ZRHR_CONVERT_INFO& c) -> int {
    if (c.image_index < 0 || c.image_index >= image_num || images == nullptr)
      return Fail(kUnsupported, "ZRHR_CONVERT_INFO[%d].image_index=%d(over image_info num(%d))\n", i, c.image_index,
                  image_num);
    return kOk;
  };
  // Codes 100 and 102 are in both tests, so one such channel can count as white and as colour at
  // once.
  auto is_white = [](int32_t code) { return code == 218 || code == 100 || code == 102; };
  auto is_color = [&](int32_t code) {
    return code == 100 || code == 101 || code == 102 || std::find(color.begin(), color.end(), code) != color.end();
  };
  // A test is true at the first candidate whose image is not ink planes or
  // whose channels hold a code of the kind.
  auto run = [&](auto&& kind, bool* result) -> int {
    *result = false;
    for (int i = 0; i < conv_num; ++i) {
      const ZRHR_CONVERT_INFO& c = convs[i];
      bool candidate = false;
      // A null ink list is skipped and makes the conversion no candidate.
      for (int k = 0; k < c.out_ink_num && c.p_out_ink_code != nullptr; ++k) candidate = candidate || kind(c.p_out_ink_code[k]);
      if (!candidate) continue;
      const int r = image_ok(i, c);
      if (r != kOk) return r;
      const ZRHR_IMAGE_INFO& im = images[c.image_index];
      // For other image types the output ink alone decides.
      bool hit = !IsInkPlaneType(im.data_type);
      for (int k = 0; !hit && k < im.data_ch_num && im.p_data_ch_code != nullptr; ++k) hit = kind(im.p_data_ch_code[k]);
      if (hit) {
        *result = true;
        return kOk;
      }
    }
    return kOk;
  };
  bool w = false, c = false;
  int r = run(is_white, &w);
  if (r != kOk) return r;
  r = run(is_color, &c);
  if (r != kOk) return r;
  // Example: one conversion puts out ink 218 from an ink-plane image with a channel 218, and 218
  // is not in the colour ink set. Then w is true, c is false, and the flag becomes 1.
  return SetInt(kIdUseWhite, w == c ? 2 : (w ? 1 : 0));
}

// Picks one colour_reproduction value for the page from the holder's copies. A conversion of an
// image of type 1, 2 or their negatives goes before one of type 3 or -3, and the last of its kind
// wins.
int CCorvelHandle::SetIntentForConvertTable() {
  const int n = m_holder.GetConvNum();
  const ZRHR_CONVERT_INFO* convs = m_holder.GetConvInfo();
  const ZRHR_IMAGE_INFO* images = m_holder.GetImageInfo();
  const int image_num = m_holder.GetImageNum();
  bool has_rgb = false, has_ink = false;
  int32_t rgb = 0, ink = 0;
  for (int i = 0; i < n; ++i) {
    const int k = convs[i].image_index;
    // Such an entry names no copied image; it is passed over here, not reported.
    if (k < 0 || k >= image_num) continue;
    const int32_t t = images[k].data_type;
    if (t == 1 || t == -1 || t == 2 || t == -2) {
      has_rgb = true;
      rgb = convs[i].color_reproduction;
    } else if (t == 3 || t == -3) {
      has_ink = true;
      ink = convs[i].color_reproduction;
    }
  }
  // With images of type 3 and then 1, the second conversion's value is used although ink came
  // first. With neither kind the first conversion decides, and with no conversions the value is 0.
  const int32_t intent = has_rgb ? rgb : has_ink ? ink : (n > 0 ? convs[0].color_reproduction : 0);
  return SetInt(kIdIntent, intent);
}

int CCorvelHandle::ConvertThumbnailData() {
  const uint8_t* data = nullptr;
  int size = 0;
  if (!ReadBytes(kIdThumbnail, &data, &size)) return kOk;
  // The store's value may move when another parameter is set: work on a copy.
  std::vector<uint8_t> v(data, data + size);
  if (IsJpegThumbnail(v.data(), v.size())) {
    int n = 0;
    // A JPEG thumbnail already in the store is kept. On the second run for a page, that includes
    // the one stored by the first.
    if (m_prtInfoSet.GetValueNum(kIdThumbJpeg, &n, 0) == kOk && n > 0) return kOk;
    return m_prtInfoSet.SetValue(kIdThumbJpeg, v.data(), size, 0);
  }
  ThumbnailPart parts[2];
  const int count = SplitThumbnailRecords(v.data(), v.size(), parts);
  for (int i = 0; i < count; ++i) {
    // Type 1 goes to the JPEG parameter and type 2 to the application one; records of other types
    // are ignored.
    const PARAM_ID id = parts[i].type == 1 ? kIdThumbJpeg : parts[i].type == 2 ? kIdThumbApp : 0;
    if (id == 0) continue;
    const int r = m_prtInfoSet.SetValue(id, const_cast<uint8_t*>(parts[i].data), static_cast<int>(parts[i].size), 0);
    if (r != kOk) return r;
  }
  return kOk;
}

int CCorvelHandle::JoinAppThumbnailData() {
  const uint8_t *a = nullptr, *b = nullptr;
  int na = 0, nb = 0;
  ReadBytes(kIdAppThumb1, &a, &na);
  ReadBytes(kIdAppThumb2, &b, &nb);
  // With neither part present, parameter 1076 is left alone and keeps what ConvertThumbnailData
  // may have put there.
  if (na == 0 && nb == 0) return kOk;
  // Layout: the first part's length as a 4-byte integer in native byte order, then both parts.
  // With 10 and 6 bytes the total is 20, the first part at offset 4 and the second at 14, whose
  // length follows from the total.
  std::vector<uint8_t> joined(sizeof(int32_t) + static_cast<size_t>(na) + static_cast<size_t>(nb));
  const int32_t count = na;
  std::memcpy(joined.data(), &count, sizeof(count));
  if (na > 0) std::memcpy(joined.data() + sizeof(int32_t), a, static_cast<size_t>(na));
  if (nb > 0) std::memcpy(joined.data() + sizeof(int32_t) + na, b, static_cast<size_t>(nb));
  return m_prtInfoSet.SetValue(kIdThumbApp, joined.data(), static_cast<int>(joined.size()), 0);
}

// Ends the page and, after a geometric one, takes the wrapper away whatever the result was, so
// that later calls reach the real job control again.
int CCorvelHandle::EndPage(int terminate) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_END_PAGE, [&] {
    if (m_jobControl == nullptr) return NoJobControl();
    const int r = m_jobControl->EndPage(terminate);
    if (m_geoJob == nullptr || m_jobControl != m_geoJob) return r;
    // Must be read before ReleaseGeometric deletes the wrapper that holds it.
    IJobControl* own = m_geoJob->GetWrappedJobControl();
    ReleaseGeometric();
    if (own == nullptr) return Fail(kInternal, "JobCtrl(ink) is ZR_NULL (Job Controler)\n");
    return r;
  });
}

// ---------------------------------------------------------------------------
// Bands.

int CCorvelHandle::GetImageInfo(ZRHR_IMAGE_INFO** images) {
  // On a geometric page the host's images are in the wrapper, while the holder has the geometric
  // records. Band checks need the former, since the host's bitmaps match those.
  if (m_geoJob != nullptr && m_jobControl == m_geoJob) return m_geoJob->GetImageInfo(images);
  if (images != nullptr) *images = m_holder.GetImageInfo();
  return m_holder.GetImageNum();
}

// Takes bitmaps with one pointer each and builds the one-pointer-per-channel form that BandOut
// expects.
int CCorvelHandle::BandOut1(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO* bmps) {
  m_log.ClearErrMessage();
  // Checked here as well as in BandOut, because the code below reads the page's image copies
  // before BandOut is reached.
  int r = m_state.CheckState(ZRHR_API_BAND);
  if (r != kOk) return r;
  ZRHR_IMAGE_INFO* copies = nullptr;
  const int image_num = GetImageInfo(&copies);
  if (image_num != bmp_num) return Fail(kUnsupported, "image_info_num(%d) != bandbmp_info_num(%d)\n", image_num, bmp_num);
  if (bmps == nullptr) return Fail(kArgument, "BandBmpInfo = ZR_NULL\n");
  // Keeps the index inside the two local arrays. They may live on the stack because BandOut copies
  // the channel pointers into members before it passes them on.
  if (bmp_num > kBandBmpMax) return Fail(kUnsupported, "bandbmp_info num(%d) <= %d\n", bmp_num, kBandBmpMax);
  ZRHR_BANDBMP_INFO_2 converted[kBandBmpMax];
  uint8_t* channels[kBandBmpMax][kBandChannelMax] = {};
  static constexpr struct {
    int32_t code;
    PARAM_ID id;
  } kExpand[] = {{50, kIdChRgb}, {51, kIdChCmyk}, {52, kIdChCmyk5}, {100, kIdChAll}, {101, kIdChColor}, {102, kIdChTWhite}};
  for (int i = 0; i < bmp_num; ++i) {
    if (bmps[i].p_bits == nullptr) return Fail(kArgument, "p_bandbmp_info->p_bits = ZR_NULL\n");
    const ZRHR_IMAGE_INFO& im = copies[i];
    int n = im.data_ch_num;
    // A single channel code can stand for a whole set; the channel count is then the number of
    // values in that set's parameter.
    if (n == 1 && im.p_data_ch_code != nullptr) {
      for (const auto& e : kExpand) {
        if (im.p_data_ch_code[0] != e.code) continue;
        r = m_prtInfoSet.GetValueNum(e.id, &n, 0);
        if (r != kOk) return r;
        break;
      }
    }
    if (n < 1 || n > kBandChannelMax) return Fail(kUnsupported, "image_info[%d] channel num(%d) is not support\n", i, n);
    int step = im.bytes_for_next_pixel;
    // With ink amount calculation and skipping, the pixel step covers several pixels: for a skip
    // of 1, a step of 8 is divided by 2 and becomes 4.
    if (m_holder.IsCalcInkAmount() && m_holder.GetInkAmountSkipPixel() > 0) step /= m_holder.GetInkAmountSkipPixel() + 1;
    // Channels are interleaved, so each starts a fraction of the step further on: a step of 8 with
    // 4 channels gives offsets 0, 2, 4 and 6.
    for (int c = 0; c < n; ++c) channels[i][c] = bmps[i].p_bits + (int64_t{c} * step) / n;
    converted[i].pp_bits = channels[i];
    converted[i].bytes_for_next_line = bmps[i].bytes_for_next_line;
    converted[i].area_info_index = bmps[i].area_info_index;
  }
  return BandOut(area_num, areas, bmp_num, converted, 0, -1);
}

int CCorvelHandle::BandOut2(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                            unsigned int flag) {
  m_log.ClearErrMessage();
  return BandOut(area_num, areas, bmp_num, bmps, flag, -1);
}

int CCorvelHandle::HtBandOutIA(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                               unsigned int flag) {
  m_log.ClearErrMessage();
#if ZR_RDQ3
  // The Q3 family takes no bands halftoned by the host: its job control's
  // entry for them does nothing.
  (void)area_num, (void)areas, (void)bmp_num, (void)bmps, (void)flag;
  return m_state.Run(ZRHR_API_BAND, [&]() -> int {
    auto* job = dynamic_cast<CJobControl*>(m_jobControl);
    // The cast gives null when m_jobControl is null or is not a CJobControl; both end as
    // kInternal.
    return job != nullptr ? job->HtBandOut() : kInternal;
  });
#else
  // The fixed allowance of 1 takes the place of parameter 283, which is then not read.
  return BandOut(area_num, areas, bmp_num, bmps, flag, 1);
#endif
}

// allowance -1: read it from parameter 283 (BandOut2 and BandOut1).
int CCorvelHandle::BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                           unsigned int flag, int allowance) {
  // Both public band forms meet here. All counts are checked before a bitmap is touched, so the
  // loops below stay inside the member arrays.
  return m_state.Run(ZRHR_API_BAND, [&]() -> int {
    if (allowance < 0) {
      int32_t v = 0;
      if (!ReadInt(kIdBandBmpAllowance, &v)) return kUnsupported;
      if (v < 1) return Fail(kUnsupported, "bandbmp_info num(%d) >= 1\n", v);
      allowance = v;
    }
    m_bandBmpAllowance = allowance;
    if (areas == nullptr) return Fail(kArgument, "AreaInfo = ZR_NULL\n");
    if (bmps == nullptr) return Fail(kArgument, "BandBmpInfo = ZR_NULL\n");
    int32_t area_max = 0;
    if (!ReadInt(kIdBandAreaMax, &area_max)) return kParam;
    m_bandAreaMax = area_max;
    if (area_max < 1) return Fail(kUnsupported, "area_info num(%d) >= 1\n", area_max);
    if (area_num > area_max) return Fail(kUnsupported, "area_info num(%d) <= %d\n", area_num, area_max);
    if (area_num < 1) return Fail(kUnsupported, "area_info num(%d) >= 1\n", area_num);
    // The limit is the allowance plus the holder's GetCccImageNum(), while the message names the
    // allowance alone.
    if (bmp_num > m_holder.GetCccImageNum() + allowance)
      return Fail(kUnsupported, "bandbmp_info num(%d) <= %d\n", bmp_num, allowance);
    if (bmp_num < 1) return Fail(kUnsupported, "bandbmp_info num(%d) >= 1\n", bmp_num);
    // The scratch holds kBandBmpMax bitmaps of twenty channels.
    if (bmp_num > kBandBmpMax) return Fail(kUnsupported, "bandbmp_info num(%d) <= %d\n", bmp_num, kBandBmpMax);
    for (int i = 0; i < bmp_num; ++i)
      if (bmps[i].bytes_for_next_line < 1)
        return Fail(kUnsupported, "bandbmp_info[%d].bytes_for_next_line(%d) >= 1]\n", i, bmps[i].bytes_for_next_line);

    m_holder.SetBandCounts(area_num, bmp_num);
    // The host's pointers follow the host's images: on a geometric page those
    // are the wrapper's copies, not the instance holder's geometric records.
    ZRHR_IMAGE_INFO* copies = nullptr;
    const int image_num = GetImageInfo(&copies);
    for (int i = 0; i < bmp_num; ++i) {
      // Bitmaps beyond the image count have no channel number to go by, so none of their channel
      // pointers are copied, and a null pp_bits is accepted for them.
      const int n = i < image_num ? copies[i].data_ch_num : 0;
      if (n > kBandChannelMax) return Fail(kUnsupported, "image_info[%d] channel num(%d) is not support\n", i, n);
      if (n > 0 && bmps[i].pp_bits == nullptr) return Fail(kArgument, "bandbmp_info[%d].pp_bits = ZR_NULL\n", i);
      // The row is cleared in full, so no pointer from an earlier band remains behind the channels
      // in use.
      std::fill(std::begin(m_bandBits[i]), std::end(m_bandBits[i]), nullptr);
      for (int c = 0; c < n; ++c) m_bandBits[i][c] = bmps[i].pp_bits[c];
      m_bandBmp[i] = bmps[i];
      // The job control gets this instance's pointer table instead of the host's. Only pointers
      // are copied; the pixels remain the host's memory.
      m_bandBmp[i].pp_bits = m_bandBits[i];
    }
    if (m_jobControl == nullptr) return NoJobControl();
    // Images and conversions come from the holder, so on a geometric page these counts may differ
    // from the image count used in the loop above.
    return m_jobControl->BandOut(area_num, areas, bmp_num, m_bandBmp, m_holder.GetImageNum(), m_holder.GetImageInfo(),
                                 m_holder.GetConvNum(), flag);
  });
}

// ---------------------------------------------------------------------------
// Values and print modes.

int CCorvelHandle::GetValue(PARAM_ID id, void** value, int* num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_GET_VALUE, [&] {
    // Either output may be left out, but not both. The value is returned as the pointer that the
    // store hands out.
    if (num == nullptr && value == nullptr) return kArgument;
    if (num != nullptr) {
      const int r = m_prtInfoSet.GetValueNum(id, num, 0);
      if (r != kOk) return r;
    }
    return value != nullptr ? m_prtInfoSet.GetValue(id, value, 0) : kOk;
  });
}

int CCorvelHandle::GetValueWriteBack(ZRHR_PARAM_ID id, void* value, int* num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_GET_VALUE, [&] {
    if (num == nullptr) return Fail(kArgument, "pNum = ZR_NULL\n");
    PARAM_ID internal = 0;
    // Hosts use public ids and the store uses internal ones. PrvGetValueWriteBack skips this step
    // because it is given an internal id.
    const int r = m_prtInfoSet.ConvertToInternalID(id, &internal);
    if (r != kOk) return Fail(r, "ParamID convert error -> ConvertParamID()\n");
    return m_prtInfoSet.GetValueWriteBack(internal, value, num, 1);
  });
}

int CCorvelHandle::PrvGetValueWriteBack(PARAM_ID id, void* value, int* num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_GET_VALUE, [&] {
    if (num == nullptr) return Fail(kArgument, "pNum = ZR_NULL\n");
    return m_prtInfoSet.GetValueWriteBack(id, value, num, 0);
  });
}

int CCorvelHandle::SetValue(ZRHR_PARAM_ID id, void* value, int num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_SET_VALUE, [&] {
    if (num < 0) return Fail(kUnsupported, "SetValue num(%d) < 0\n", num);
    if (m_jobControl == nullptr) return NoJobControl();
    PARAM_ID internal = 0;
    int r = m_prtInfoSet.ConvertToInternalID(id, &internal);
    if (r != kOk) return r;
    r = m_prtInfoSet.SetValue(internal, value, num, 1);
    // Called even when the store refused the value; the refusal is still what the host gets back.
    m_jobControl->UpdateParam(1);
    // For spool type 5, choosing a print mode also clears the flag in parameter 835, directly
    // through the pointer that the store returns. GetPmInfoValue reports 0 for it in the same
    // case.
    if (m_spoolType == 5 && internal == kIdPrintMode) {
      void* p = nullptr;
      int n = 0;
      if (m_prtInfoSet.GetValueNum(kIdR3Flag, &n, 0) == kOk && n > 0 &&
          m_prtInfoSet.GetValue(kIdR3Flag, &p, 0) == kOk && p != nullptr)
        *static_cast<uint8_t*>(p) = 0;
    }
    return r;
  });
}

// Takes an internal id, demands a value and does not notify the job control, unlike SetValue.
int CCorvelHandle::PrvSetValue(PARAM_ID id, void* value, int num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_SET_VALUE, [&] {
    if (value == nullptr) return Fail(kArgument, "the_value = NULL\n");
    if (num < 1) return Fail(kUnsupported, "num(%d) < 0\n", num);
    return m_prtInfoSet.SetValue(id, value, num, 0);
  });
}

int CCorvelHandle::EnumPmIndex(int* pm_index, int* num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_ENUM_PM_INDEX, [&] {
    if (num == nullptr) return Fail(kArgument, "p_data_num = NULL\n");
    return m_prtInfoSet.GetAvalablePrintMode(pm_index, num);
  });
}

int CCorvelHandle::EnumPmInfoID(ZRHR_PARAM_ID* ids, int* num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_ENUM_PM_INFO_ID, [&] {
    if (num == nullptr) return Fail(kArgument, "p_data_num = ZR_NULL\n");
    // *num is the capacity going in and the count coming out. With null ids the call only asks for
    // the count.
    const int r = m_pmControl.EnumPublicPmInfoID(ids, *num, num);
    if (r != kOk) return r;
    if (ids == nullptr) return kOk;
    for (int i = 0; i < *num; ++i) {
      // Ids are converted in place. If one has no public form, the count is set to 0, so that the
      // host does not use a list that is only half converted.
      ZRHR_PARAM_ID pub = -1;
      if (m_prtInfoSet.ConvertToPublicID(ids[i], &pub) != kOk) {
        *num = 0;
        return kInternal;
      }
      ids[i] = pub;
    }
    return kOk;
  });
}

// Reads an ink list of a print mode and drops its negative entries: 0, 1, -1, 3 is returned as
// three values. `num` must not be null, which GetPmInfoValue has already checked.
int CCorvelHandle::GetPmInfoInksetValue(int pm_index, PARAM_ID id, void* value, int* num) {
  int32_t raw[kBandChannelMax];
  int n = 0;
  const int r = m_pmControl.GetPmInfoValue(pm_index, id, raw, kBandChannelMax, &n);
  if (r != kOk) return r;
  int32_t kept[kBandChannelMax];
  int count = 0;
  // The count is clamped because raw and kept hold kBandChannelMax entries.
  for (int i = 0; i < std::clamp(n, 0, kBandChannelMax); ++i)
    if (raw[i] >= 0) kept[count++] = raw[i];
  // A null or too small buffer is answered with kBuffer and the needed count, so a host can ask
  // first and call again.
  if (value == nullptr || *num < count) {
    *num = count;
    return kBuffer;
  }
  std::memcpy(value, kept, sizeof(int32_t) * static_cast<size_t>(count));
  *num = count;
  return kOk;
}

int CCorvelHandle::GetPmInfoValue(int pm_index, ZRHR_PARAM_ID id, void* value, int* num) {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_GET_PM_INFO_VALUE, [&] {
    if (num == nullptr) return Fail(kArgument, "p_data_num = ZR_NULL\n");
    PARAM_ID internal = 0;
    int r = m_prtInfoSet.ConvertToInternalID(id, &internal);
    if (r != kOk) return Fail(r, "ZRHR_GetPmInfoValue : specified wrong ParameterID.\n");
    if (internal == kIdInkSetAll || internal == kIdInkSetColor || internal == kIdChAll || internal == kIdChColor) {
      r = GetPmInfoInksetValue(pm_index, internal, value, num);
    } else {
      r = m_pmControl.GetPublicPmInfoValue(pm_index, internal, value, *num, num);
    }
    if (r == kOk && m_spoolType == 5 && internal == kIdR3Flag && value != nullptr) {
      const int32_t zero = 0;
      std::memcpy(value, &zero, sizeof(zero));
    }
    // Fail is used only to log here; the result goes back to the host as it was.
    if ((r & 0xFFFF) == 0x3200)
      Fail(r, "ZRHR_GetPmInfoValue : specified wrong PrintModeIndex or ParameterID.\n");
    return r;
  });
}

// ---------------------------------------------------------------------------
// Repeat mode.

int CCorvelHandle::StartRepeatMode() {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_START_REPEAT, [&] {
    int32_t supported = 0;
    // An unreadable setting gives the same order error as an unsupported model, but without a
    // message.
    if (!ReadInt(kIdRepeatSupported, &supported)) return kOrder;
    if (supported == 0) return Fail(kOrder, "Repeatitive Print Mode is not supported in this model.\n");
    if (m_jobControl == nullptr) return NoJobControl();
    const int r = m_jobControl->StartRepeatMode();
    if (r != kOk) return r;
    // Set only after the job control has entered repeat mode, so a refused start leaves the flag
    // as it was. EndRepeatMode clears it in the same way.
    SetInt(kIdRepeatOn, 1);
    return kOk;
  });
}

int CCorvelHandle::DoRepeat() {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_DO_REPEAT, [&] {
    // Parameters are derived again before every repeat, so values changed since the last one take
    // effect.
    const int r = m_prtInfoSet.SetInternalParameters();
    if (r != kOk) return Fail(r, "Internal parameter setting error\n");
    if (m_jobControl == nullptr) return NoJobControl();
    return m_jobControl->DoRepeat();
  });
}

int CCorvelHandle::EndRepeatMode() {
  m_log.ClearErrMessage();
  return m_state.Run(ZRHR_API_END_REPEAT, [&] {
    if (m_jobControl == nullptr) return NoJobControl();
    const int r = m_jobControl->EndRepeatMode();
    if (r != kOk) return r;
    SetInt(kIdRepeatOn, 0);
    return kOk;
  });
}

// ---------------------------------------------------------------------------
// Private resource calls, error details, library answers.

int CCorvelHandle::PrepareReqResource() {
  int32_t v = 0;
  if (!ReadInt(kIdPrintMode, &v)) return kParam;
  return kOk;
}

int CCorvelHandle::ReqResourece(int index, unsigned char* buf, int* size) {
  if (size == nullptr) return kArgument;
  if (index < 0) return kUnsupported;
  if (buf == nullptr) return kBuffer;
  return kOk;
}

// Unlike most calls it does not clear the log's message first, or it would wipe the text being
// asked for. Each output may be null, and the message pointer refers to the log's own text.
int CCorvelHandle::GetErrDetails(int* module, int* detail, char** message) {
  if (module != nullptr) *module = m_module;
  if (detail != nullptr) *detail = m_detail;
  if (message != nullptr) *message = m_log.GetErrMessagePointer();
  return kOk;
}

int CCorvelHandle::GetColorConvertData(unsigned char* buffer, const void* key) {
  // Without a job control this is kOk with the buffer untouched, so that result alone does not
  // prove that data was written.
  return m_jobControl != nullptr ? m_jobControl->GetColorConvertData(buffer, key) : kOk;
}

int CCorvelHandle::GetDoubleGamma(int* a, int* b, int* c, int* d, int count) {
  // Without a job control the four outputs stay as they were and the answer is still kOk.
  return m_jobControl != nullptr ? m_jobControl->GetDoubleGamma(a, b, c, d, count) : kOk;
}
