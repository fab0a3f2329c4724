/*
 * Diverts a page that needs edge treatment through an extra rendering step before it is printed.
 * IsGeometricMode makes the object and runs FirstPage; CopyAPIStParams must then fill both record
 * holders before StartPage sizes m_pageImage from them. During a geometric page BandOut feeds the
 * inner job control only, whose spool callback writes into m_pageImage. EndPage closes the inner
 * job control, runs the edge step and lets FeedBands push the result to the wrapped one. m_holder
 * describes the host's page and m_instanceHolder the processed page, so each job control must be
 * given the records of its own side.
 */
#include "render/geojob/GeometricJobControl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "render/debuglog/DebugLog.h"
#include "render/edge/EdgeDebugImage.h"
#include "render/params/IPrtInfoSet.h"
#include "render/api/ZRHR_Types.h"

namespace {

constexpr int kOk = 0;
constexpr int kMemory = ZRHR_ERR_MEMORY;
constexpr int kInternal = ZRHR_ERR_INTERNAL;

// Parameters of the geometric path.
enum : PARAM_ID {
  kIdFinalResX2 = 770,  // final resolution when 829 and 830 are not set
  kIdFinalResY2 = 771,
  kIdFinalResX = 829,
  kIdFinalResY = 830,
  // Missing or 0 makes IsGeometricMode clear the request in 1079 before the mode is worked out.
  kIdAvailable = 835,
  // Read as a request, then overwritten with 0 or 1 to state the decision.
  kIdRequest = 1079,
  kIdTargetResX = 1080,
  kIdTargetResY = 1081,
  // Size and sigma are needed together: ReadBlurValues fails when either has no value, and that
  // fails the page.
  kIdBlurSize = 1083,
  kIdBlurSigma = 1084,
  kIdOutputResX = 1566,
  kIdOutputResY = 1567,
  kIdStackedCount = 1610,
};

constexpr const char* kNoBlurValues =
    "PMI Resource error: NOT found IDS32_E_GEOMETRIC_BLUR_SIZE or IDS32_E_GEOMETRIC_BLUR_SIGMA\n";

// Largest number of ink planes one spool call can carry.
constexpr int kMaxPlanes = CCorvelStructCTRL::kInkNumMax;

// First element of an integer parameter; empty when the parameter has no value.
std::optional<int32_t> ReadInt(IPrtInfoSet* set, PARAM_ID id) {
  // The count is asked for first, so a parameter without elements is never dereferenced. The
  // memcpy makes no assumption about the alignment of the returned pointer.
  int count = 0;
  void* p = nullptr;
  if (set->GetValueNum(id, &count, 0) != kOk || count < 1) return std::nullopt;
  if (set->GetValue(id, &p, 0) != kOk || p == nullptr) return std::nullopt;
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WriteInt(IPrtInfoSet* set, PARAM_ID id, int32_t v) { set->SetValue(id, &v, 1, 0); }

// Null stands for "parameter not set". The pointer refers into the optional itself, so the
// optional must outlive its use; a temporary must not be passed.
const int32_t* Ptr(const std::optional<int32_t>& v) { return v ? &*v : nullptr; }

// The plug-in's debug log as the edge treatment's debug images need it: the
// images go next to the log files, under the instance's file prefix.
class DebugImageLog : public IEdgeImageLog {
 public:
  explicit DebugImageLog(CDebugLog* log) : m_log(log) {}
  // Without a log every level counts as off, so callers need no null check of their own.
  bool IsLogLevel(int flag) const override { return m_log != nullptr && m_log->IsLogLevel(flag); }
  // Returns the log's file prefix, not a bare folder. Null means there is no log or its prefix is
  // empty.
  const char* GetLogFolder() const override {
    if (m_log == nullptr) return nullptr;
    const char* prefix = m_log->GetLogPtr()->GetPrefix();
    return prefix != nullptr && prefix[0] != '\0' ? prefix : nullptr;
  }

 private:
  CDebugLog* m_log;
};

}  // namespace

int SpoolFuncInkAmount_Geometric(void* context, signed char** planes, int plane_num, int* codes,
                                 tagZRHR_RECT* rect, int /*bits_per_pixel*/, int bytes_per_line, int /*layer*/) {
  // Returning 0 here rejects the call before any plane is touched. The upper bound matches the
  // largest number of planes a call may carry; zero planes is valid and returns 1.
  if (context == nullptr || rect == nullptr || plane_num < 0 || plane_num > kMaxPlanes) return 0;
  if (plane_num > 0 && (planes == nullptr || codes == nullptr)) return 0;
  // The cast holds only because FirstPage registers the address of m_pageImage, an ImgData, as the
  // context.
  ImgData* image = static_cast<ImgData*>(context);
  for (int i = 0; i < plane_num; ++i) {
    // Planes are matched by ink code and not by position, so the plane order of the caller may
    // differ from the channel order of the page image.
    const int channel = image->ChannelOf(codes[i]);
    if (channel < 0) continue;  // an ink the processed page does not carry
    // A failure stops the loop at once; planes stored earlier in the same call stay in the page
    // image.
    if (image->SetData(reinterpret_cast<const uint8_t*>(planes[i]), rect->left, rect->right, rect->top,
                       rect->bottom, channel, 1, bytes_per_line, 0) != kEdgeOk)
      return 0;
  }
  return 1;
}

CGeometricJobControl::CGeometricJobControl(IJobControl* wrapped, InnerFactory factory)
    : m_wrapped(wrapped), m_factory(factory) {}

CGeometricJobControl::~CGeometricJobControl() {
  // A page that never reached its end still holds the inner job control's
  // library instances.
  if (m_inner && m_innerOpen) m_inner->DeleteInstance();
  // Members are destroyed in reverse order of declaration, which would take m_holder and
  // m_pageImage away before m_inner. The explicit reset destroys the inner job control while the
  // records and the callback context it was given still exist.
  m_inner.reset();
  m_pageImage.Release();
}

// Tests the mode held by m_edge, not whether m_inner exists. The two can differ when FirstPage
// failed, which is why callers check m_inner separately.
bool CGeometricJobControl::Geometric() const {
  return m_edge.Mode() == CEdgeTreatment::kModeResolution || m_edge.Mode() == CEdgeTreatment::kModeStacked;
}

void CGeometricJobControl::Log(const char* text) const {
  if (m_log != nullptr && text != nullptr && text[0] != '\0') m_log->DumpErrSTR(text);
}

// Stores the text for GetMessage, logs it and hands the code back, so that callers can write
// "return Fail(...)". Text longer than the buffer is cut.
int CGeometricJobControl::Fail(int code, const char* text) {
  std::snprintf(m_message, sizeof m_message, "%s", text);
  Log(m_message);
  return code;
}

// A page must not appear to succeed here, so a stored 0 or the initial -1 is turned into the
// internal error; only a positive code is passed on.
int CGeometricJobControl::InnerMissing() const {
  return m_firstPageResult > 0 ? m_firstPageResult : kInternal;
}

// ---------------------------------------------------------------------------
// Decision at page start.

int CGeometricJobControl::IsGeometricMode(int output_mode, int image_num, const ZRHR_IMAGE_INFO* images,
                                          int conv_num, const ZRHR_CONVERT_INFO* convs, IPrtInfoSet* set,
                                          IJobControl* current, CCorvelStructCTRL* instance_holder,
                                          IJobControl** out, CDebugLog* log, InnerFactory factory) {
  // Cleared first, so that *out is null on each path that returns 0.
  if (out != nullptr) *out = nullptr;
  if (set == nullptr || out == nullptr) return 0;

  std::optional<int32_t> p770 = ReadInt(set, kIdFinalResX2), p771 = ReadInt(set, kIdFinalResY2);
  std::optional<int32_t> p1080 = ReadInt(set, kIdTargetResX), p1081 = ReadInt(set, kIdTargetResY);
  std::optional<int32_t> p829 = ReadInt(set, kIdFinalResX), p830 = ReadInt(set, kIdFinalResY);
  std::optional<int32_t> p1566 = ReadInt(set, kIdOutputResX), p1567 = ReadInt(set, kIdOutputResY);
  std::optional<int32_t> p1610 = ReadInt(set, kIdStackedCount), p1079 = ReadInt(set, kIdRequest);
  std::optional<int32_t> p835 = ReadInt(set, kIdAvailable);

  // A print mode without the treatment never keeps a request for it.
  if (!p835 || *p835 == 0) {
    // Both the stored parameter and the local copy are cleared, since the mode decision below
    // reads the local one.
    WriteInt(set, kIdRequest, 0);
    p1079 = 0;
  }

  // Final resolution: 829/830, turned to the image's orientation for stacked
  // printing; else 770/771.
  const ZRHR_IMAGE_INFO* image0 = image_num >= 1 ? images : nullptr;
  const int32_t* px = nullptr;
  const int32_t* py = nullptr;
  if (p829 && p830 && *p829 != 0 && *p830 != 0) {
    // Example: 829 = 600 and 830 = 1200 with a stacked count of 2 and an image of 1200 x 600
    // become 1200 and 600. The swapped values are written back so that later readers of the
    // parameters see the same orientation.
    if (p1610 && *p1610 >= 2 && *p829 < *p830 && image0 != nullptr && image0->image_res_x > image0->image_res_y) {
      std::swap(*p829, *p830);
      WriteInt(set, kIdFinalResX, *p829);
      WriteInt(set, kIdFinalResY, *p830);
    }
    // px and py point into the local optionals and are valid only until this function returns.
    // They are set as a pair or both stay null.
    px = Ptr(p829);
    py = Ptr(p830);
  } else if (p770 && p771) {
    px = Ptr(p770);
    py = Ptr(p771);
  }

  // Parameters without a value go in as null, which keeps "not set" apart from a real 0.
  int32_t mode = CEdgeTreatment::GetGeometricMode(output_mode, image_num, image0, conv_num, convs, Ptr(p1610),
                                                  Ptr(p1079), Ptr(p1566), Ptr(p1567), Ptr(p1080), Ptr(p1081),
                                                  px, py);
  if (mode == CEdgeTreatment::kModeOff) {
    WriteInt(set, kIdRequest, 0);
    return 0;
  }
  // The request is raised even if the host had not set it, because the mode decision counts from
  // here on.
  WriteInt(set, kIdRequest, 1);

  CGeometricJobControl* jc = new (std::nothrow) CGeometricJobControl(current, factory);
  if (jc == nullptr) {
    // The page goes the ordinary way; the libraries must not see a request.
    WriteInt(set, kIdRequest, 0);
    return 0;
  }
  // The setters must run before FirstPage, which hands m_prt and m_log to the inner job control.
  // As m_inner does not exist yet, they reach only the wrapped one at this point.
  jc->m_instanceHolder = instance_holder;
  jc->m_edge.SetGeometricModeInfo(image_num, images, conv_num, convs, Ptr(p1610), &mode, Ptr(p1566), Ptr(p1567),
                                  Ptr(p1080), Ptr(p1081), px, py);
  jc->SetHalftoneData();
  jc->SetDebugLog(log);
  jc->SetPRTInfoSet(set);
  jc->m_outputMode = output_mode;
  // A failure here is kept and fails the page start, before any band could
  // reach a job control that does not exist.
  jc->FirstPage(output_mode);
  *out = jc;
  // The result is 1 even if FirstPage failed. The caller still gets the object, and
  // CopyAPIStParams or StartPage then reports the stored code.
  return 1;
}

int CGeometricJobControl::FirstPage(int /*spool_type*/) {
  if (m_wrapped == nullptr) return m_firstPageResult = kInternal;
  // A second call keeps the running inner job control and reports success.
  if (m_inner) return m_firstPageResult = kOk;
  // The inner job control only ever renders ink amounts, so it is made for
  // that spool type: always the normal kind.
  m_inner.reset(m_factory != nullptr ? m_factory(kInkAmountSpoolType, nullptr) : nullptr);
  // A null factory and a factory that returns null both end here as a memory error.
  if (!m_inner) return m_firstPageResult = kMemory;
  // The inner job control works with the own holder, so the holder gets its parameters and its
  // ink-amount output mode before the instance is created.
  m_holder.SetPrtInfoSet(m_prt);
  m_holder.SetOutputMode(kInkAmountSpoolType);
  m_inner->SetPRTInfoSet(m_prt);
  m_inner->SetDebugLog(m_log);
  m_inner->SetCorvelStruct(&m_holder);
  // From here the inner job control knows the address of m_pageImage. The image has no size yet;
  // StartPage initializes it before the first band.
  int r = m_inner->CreateInstance(kInkAmountSpoolType, reinterpret_cast<void*>(&SpoolFuncInkAmount_Geometric),
                                  &m_pageImage);
  if (r == kOk) {
    // Set as soon as the instance exists, so that it is deleted exactly when it was created: below
    // if StartJob fails, otherwise in EndPage or the destructor.
    m_innerOpen = true;
    r = m_inner->StartJob();
    if (r != kOk) {
      m_inner->DeleteInstance();
      m_innerOpen = false;
    }
  }
  // A half-made inner job control is not kept: the page start then fails
  // with this result.
  if (r != kOk) m_inner.reset();
  return m_firstPageResult = r;
}

// ---------------------------------------------------------------------------
// Page records.

bool CGeometricJobControl::ReadBlurValues(int* size, float* sigma) const {
  // The outputs are written only when both values exist. Sigma is stored as an integer and
  // converted without scaling.
  if (m_prt == nullptr) return false;
  std::optional<int32_t> s = ReadInt(m_prt, kIdBlurSize), g = ReadInt(m_prt, kIdBlurSigma);
  if (!s || !g) return false;
  *size = *s;
  *sigma = static_cast<float>(*g);
  return true;
}

int CGeometricJobControl::BuildImageTemplate(ZRHR_IMAGE_INFO* image) {
  if (m_holder.GetImageNum() < 1 || m_holder.GetConvNum() < 1) return Fail(kInternal, "SetGeometricImageInfo Error\n");
  // The template starts as a copy of the first host image, which keeps its size and resolution;
  // only the channel description is replaced below.
  const ZRHR_IMAGE_INFO& own = m_holder.GetImageInfo()[0];
  *image = own;
  const int32_t* codes = nullptr;
  int num = 0;
  if (own.data_type == ZRHR_DATA_INK || own.data_type == ZRHR_DATA_INK16) {
    codes = own.p_data_ch_code;
    num = own.data_ch_num;
  } else {
    // Any other image is printed as the inks its conversion makes.
    const ZRHR_CONVERT_INFO& conv = m_holder.GetConvInfo()[0];
    // Example: an image of another type whose conversion yields 6 inks becomes an ink record with
    // 6 channels carrying those 6 codes.
    image->data_type = ZRHR_DATA_INK;
    codes = conv.p_out_ink_code;
    num = conv.out_ink_num;
  }
  if (num < 1 || num > ImgData::kMaxChannels || codes == nullptr)
    return Fail(kInternal, "SetGeometricImageInfo Error\n");
  // The template must not point into the records of the holder, so the codes are copied. The
  // pointer handed out stays valid until m_templateCodes is next changed.
  m_templateCodes.assign(codes, codes + num);
  image->data_ch_num = num;
  image->p_data_ch_code = m_templateCodes.data();
  image->bytes_for_next_pixel = m_holder.GetInkSetSrcAll().num;
  // The processed page holds 8-bit amounts whatever the host sent.
  if (image->data_type == ZRHR_DATA_INK16) image->data_type = ZRHR_DATA_INK;
  // The bands are laid out with this pixel step; it must hold every channel.
  if (image->bytes_for_next_pixel < num) return Fail(kInternal, "SetGeometricImageInfo Error\n");
  return kOk;
}

int CGeometricJobControl::CopyAPIStParams(const ZRHR_BASE_INFO* base, int image_num, const ZRHR_IMAGE_INFO* images,
                                          int conv_num, const ZRHR_CONVERT_INFO* convs) {
  m_message[0] = '\0';
  // An ordinary page needs no own records; the treatment is only given what m_holder currently
  // has.
  if (!Geometric()) {
    m_edge.SetGeometricModeInfo(m_holder.GetImageNum(), m_holder.GetImageInfo(), m_holder.GetConvNum(),
                                m_holder.GetConvInfo(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return kOk;
  }
  // Both checks come before any record is copied, so a failure leaves the two holders as they
  // were.
  if (!m_inner) return Fail(InnerMissing(), "JobCtrl(ink) is ZR_NULL (Job Controler)\n");
  if (m_instanceHolder == nullptr) return Fail(kInternal, "CorvelStruct is ZR_NULL\n");

  // 1. The host's records, for the inner job control.
  m_holder.SetGeometricMode(m_edge.Mode());
  // The holder's message is logged whether or not the copy succeeded, so it can also carry text
  // for a good result.
  int r = m_holder.CopyAPIStParams(base, image_num, images, conv_num, convs);
  Log(m_holder.GetMessage());
  if (r != kOk) return r;

  // 2. The treatment cannot run without its blur values.
  int size = 0;
  float sigma = 0;
  // Checked at page start so that the page fails early and not after all bands were rendered;
  // ProcessGeometricImageEdges reads the values again at page end.
  if (!ReadBlurValues(&size, &sigma)) return Fail(kInternal, kNoBlurValues);

  // 3, 4. The records the processed page is printed with.
  ZRHR_IMAGE_INFO image_template{};
  r = BuildImageTemplate(&image_template);
  if (r != kOk) return r;
  // The treatment takes the template first and then returns the records it derived from it. At
  // least one image record is required, since its first entry describes the processed page.
  if (m_edge.SetGeometricImageInfo(&image_template) != kOk) return Fail(kInternal, "SetGeometricImageInfo Error\n");
  ZRHR_IMAGE_INFO* geo_images = nullptr;
  const int geo_image_num = m_edge.GetGeometricImageInfo(&geo_images);
  if (geo_image_num < 1 || geo_images == nullptr) return Fail(kInternal, "GetGeometricImageInfo Error\n");
  // Only the first conversion is used, the same one BuildImageTemplate took its ink codes from.
  if (m_edge.SetGeometricConvertInfo(&m_holder.GetConvInfo()[0]) != kOk)
    return Fail(kInternal, "SetGeometricConvertInfo Error\n");
  ZRHR_CONVERT_INFO* geo_convs = nullptr;
  const int geo_conv_num = m_edge.GetGeometricConvertInfo(&geo_convs);
  if (geo_conv_num < 1 || geo_convs == nullptr) return Fail(kInternal, "GetGeometricConvertInfo Error\n");

  // 5. The instance's holder takes them for the wrapped job control.
  m_instanceHolder->SetPrtInfoSet(m_prt);
  m_instanceHolder->SetOutputMode(m_outputMode);
  m_instanceHolder->SetGeometricMode(m_edge.Mode());
  r = m_instanceHolder->CopyAPIStParams(base, geo_image_num, geo_images, geo_conv_num, geo_convs);
  Log(m_instanceHolder->GetMessage());
  if (r != kOk) return r;
  // The processed page is printed whole, never sampled.
  m_instanceHolder->SetInkAmountSkipPixel(0);

  // 6. The treatment's channel lists follow the own holder's expanded copies.
  m_edge.SetGeometricModeInfo(m_holder.GetImageNum(), m_holder.GetImageInfo(), m_holder.GetConvNum(),
                              m_holder.GetConvInfo(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
  return kOk;
}

// The pointer leads into m_holder and not to a copy, so the caller must not free it.
int CGeometricJobControl::GetImageInfo(ZRHR_IMAGE_INFO** images) {
  if (images != nullptr) *images = m_holder.GetImageInfo();
  return m_holder.GetImageNum();
}

// On failure the result is 0 and *value is null, so a caller may test either one.
int CGeometricJobControl::GetValue(PARAM_ID id, void** value) const {
  if (value != nullptr) *value = nullptr;
  if (m_prt == nullptr || value == nullptr) return 0;
  int count = 0;
  if (m_prt->GetValueNum(id, &count, 0) != kOk || count < 1) return 0;
  if (m_prt->GetValue(id, value, 0) != kOk || *value == nullptr) {
    *value = nullptr;
    return 0;
  }
  return count;
}

void CGeometricJobControl::DbgLog_Image(const ImgData& image, const char* name) const {
  DebugImageLog log(m_log);
  DumpEdgeDebugImage(&log, image, name);
}

// ---------------------------------------------------------------------------
// Page and band calls.

int CGeometricJobControl::StartPage(CCorvelStructCTRL* holder) {
  m_message[0] = '\0';
  // The holder given to IsGeometricMode takes precedence; the argument is used only when none was
  // set.
  if (m_instanceHolder == nullptr) m_instanceHolder = holder;
  // Checked before anything starts: a geometric page without its inner job
  // control would send its bands nowhere.
  if (Geometric() && !m_inner) return Fail(InnerMissing(), "JobCtrl(ink) is ZR_NULL (Job Controler)\n");
  if (m_wrapped == nullptr || m_instanceHolder == nullptr) return kInternal;
  // The wrapped job control starts with the processed page's records, the inner one below with the
  // host's.
  int r = m_wrapped->StartPage(m_instanceHolder);
  if (r != kOk) return r;
  // Reached only on an ordinary page, where no page image is needed.
  if (!m_inner) return kOk;
  r = m_inner->StartPage(&m_holder);
  if (r != kOk) return r;

  if (m_holder.GetImageNum() < 1 || m_instanceHolder->GetImageNum() < 1) return kInternal;
  const ZRHR_IMAGE_INFO& own = m_holder.GetImageInfo()[0];
  const ZRHR_IMAGE_INFO& geo = m_instanceHolder->GetImageInfo()[0];
  // Size and resolution come from the host's page, because that is what the inner job control
  // renders. The channels come from the processed record, so the image holds exactly the inks that
  // will be printed and the callback skips others.
  const int rc = m_pageImage.Initialize(own.image_res_x, own.image_res_y, own.image_size_x, own.image_size_y,
                                        geo.data_ch_num, geo.p_data_ch_code);
  if (rc == kEdgeNoMemory) return kMemory;
  return rc == kEdgeOk ? kOk : kInternal;
}

int CGeometricJobControl::BandOut(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                  int /*image_num*/, ZRHR_IMAGE_INFO* /*images*/, int /*conv_num*/,
                                  unsigned int flag) {
  // On a geometric page the wrapped job control sees none of these bands; it gets its data from
  // FeedBands at page end. The image and conversion arguments are ignored in both cases in favour
  // of the holders' copies.
  if (Geometric()) {
    if (!m_inner) return Fail(InnerMissing(), "JobCtrl(ink) is ZR_NULL (Job Controler)\n");
    return m_inner->BandOut(area_num, areas, bmp_num, bmps, m_holder.GetImageNum(), m_holder.GetImageInfo(),
                            m_holder.GetConvNum(), flag);
  }
  if (m_wrapped == nullptr || m_instanceHolder == nullptr) return kInternal;
  return m_wrapped->BandOut(area_num, areas, bmp_num, bmps, m_instanceHolder->GetImageNum(),
                            m_instanceHolder->GetImageInfo(), m_instanceHolder->GetConvNum(), flag);
}

int CGeometricJobControl::EndPage(int terminate) {
  m_message[0] = '\0';
  if (Geometric()) {
    if (m_inner) {
      // The inner job control fills m_pageImage, so it has to finish before the edge step reads
      // it. Each call runs only if the one before succeeded; after a failure m_innerOpen stays set
      // and the destructor deletes the instance.
      int r = m_inner->EndPage(terminate);
      if (r == kOk) r = m_inner->EndJob();
      if (r == kOk) {
        r = m_inner->DeleteInstance();
        // Cleared even if DeleteInstance failed, so the destructor does not call it a second time.
        m_innerOpen = false;
      }
      if (r != kOk) return r;
    }
    const int r = ProcessGeometricImageEdges();
    if (r != kOk) return r;
  }
  // The wrapped page is closed last, because the edge step above still sends it bands.
  return m_wrapped != nullptr ? m_wrapped->EndPage(terminate) : kInternal;
}

int CGeometricJobControl::ProcessGeometricImageEdges() {
  int size = 0;
  float sigma = 0;
  if (!ReadBlurValues(&size, &sigma)) return Fail(kInternal, kNoBlurValues);
  const bool stacked = m_edge.Mode() == CEdgeTreatment::kModeStacked;
  ImgData processed;
  // Stacked mode asks for the blurred edges alone, as they are printed as a second layer;
  // resolution mode asks for one merged image.
  const int rc = m_edge.ProcessGeometricImageEdges(
      m_pageImage, processed, 0, size, sigma,
      stacked ? CEdgeTreatment::kKindBlurred : CEdgeTreatment::kKindMerged);
  if (rc != kEdgeOk) {
    std::snprintf(m_message, sizeof m_message, "Geometric edge processing error(%d)\n", rc);
    Log(m_message);
    return rc == kEdgeNoMemory ? kMemory : kInternal;
  }
  DbgLog_Image(m_pageImage, kGeoOrgImageName);
  if (stacked) {
    // The page as rendered and its blurred edges, as two layers.
    DbgLog_Image(processed, kGeoEdgeImageName);
    // Both images must stay alive until the last band is out, so the page image is not released
    // here.
    return FeedBands(m_pageImage, &processed);
  }
  DbgLog_Image(processed, kGeoMergeImageName);
  // The merged image replaces the page image, whose memory is given back before the band buffer is
  // allocated.
  m_pageImage.Release();
  return FeedBands(processed, nullptr);
}

// Copies the page into one reused buffer, band by band, and calls the wrapped job control for
// each. With two images the layers lie one after the other in the buffer, and each needs its own
// image record.
int CGeometricJobControl::FeedBands(const ImgData& first, const ImgData* second) {
  if (m_wrapped == nullptr) return kInternal;
  ZRHR_IMAGE_INFO* geo_images = nullptr;
  const int n = m_edge.GetGeometricImageInfo(&geo_images);
  const int bmp_num = second != nullptr ? 2 : 1;
  if (n < bmp_num || geo_images == nullptr) return Fail(kInternal, "GetGeometricImageInfo Error\n");

  const int width = first.Width();
  const int height = first.Height();
  const int channels = first.Channels();
  if (first.Empty()) return Fail(kInternal, "Geometric edge processing error(2)\n");
  // Both layers are read with the line and channel counts of the first, so a smaller second image
  // would be read past its end.
  if (second != nullptr &&
      (second->Width() != width || second->Height() != height || second->Channels() != channels))
    return Fail(kInternal, "Geometric edge processing error(2)\n");
  // The records tell the wrapped job control how to read the bands: every
  // channel at its offset within a pixel of `step` bytes. A record that
  // would read past a pixel or a line is never handed on.
  const int step = geo_images[0].bytes_for_next_pixel;
  for (int k = 0; k < bmp_num; ++k) {
    const ZRHR_IMAGE_INFO& im = geo_images[k];
    if (im.data_type != ZRHR_DATA_INK || im.data_ch_num != channels || im.bytes_for_next_pixel != step ||
        step < channels)
      return Fail(kInternal, "GetGeometricImageInfo Error\n");
  }
  // Example: 1000 pixels with a step of 6 give a pitch of 6000 bytes and a block of 384000; two
  // layers need 768000. The products are formed in 64 bits so that the limit is tested before
  // narrowing to int.
  const int64_t pitch64 = static_cast<int64_t>(width) * step;
  const int64_t block64 = pitch64 * kBandLines;
  if (pitch64 > INT32_MAX || block64 * bmp_num > INT32_MAX) return Fail(kMemory, "Geometric band buffer error\n");
  const int pitch = static_cast<int>(pitch64);
  const size_t block = static_cast<size_t>(block64);

  std::vector<uint8_t> buffer;
  try {
    // The zero fill matters when step exceeds the channel count: the spare bytes of each pixel are
    // never written below and stay 0.
    buffer.assign(block * static_cast<size_t>(bmp_num), 0);
  } catch (const std::bad_alloc&) {
    return Fail(kMemory, "Geometric band buffer error\n");
  }
  const ImgData* sources[2] = {&first, second};
  uint8_t* planes[2][ImgData::kMaxChannels] = {};
  ZRHR_BANDBMP_INFO_2 bmps[2] = {};
  for (int k = 0; k < bmp_num; ++k) {
    // Channels are interleaved, so channel c starts c bytes into its layer. With a block of
    // 384000, channel 2 of the second layer starts at byte 384002.
    for (int c = 0; c < channels; ++c) planes[k][c] = buffer.data() + block * k + c;
    // The descriptors refer to the fixed buffer, so they are set up once and serve every band.
    bmps[k] = {planes[k], pitch, 0};
  }

  ZRHR_CONVERT_INFO* geo_convs = nullptr;
  m_edge.GetGeometricConvertInfo(&geo_convs);
  const size_t pixel_bytes = static_cast<size_t>(width) * channels;
  for (int top = 0; top < height; top += kBandLines) {
    // The last band may be shorter: a height of 150 gives bands of 64, 64 and 22 lines.
    const int lines = std::min(kBandLines, height - top);
    for (int k = 0; k < bmp_num; ++k) {
      uint8_t* out = buffer.data() + block * k;
      for (int y = 0; y < lines; ++y) {
        const uint8_t* in = sources[k]->Line(top + y);
        uint8_t* line = out + static_cast<size_t>(y) * pitch;
        // Source lines are packed with one byte per channel. If the step is the same, a whole line
        // is copied at once; otherwise each pixel is spread out to its step.
        if (step == channels) {
          std::memcpy(line, in, pixel_bytes);
        } else {
          for (int x = 0; x < width; ++x)
            std::memcpy(line + static_cast<size_t>(x) * step, in + static_cast<size_t>(x) * channels, channels);
        }
      }
    }
    // Right and bottom are exclusive. In a short last band the buffer still holds older lines
    // below the area, so the area must give the true line count.
    ZRHR_AREA_INFO area{{0, top, width, top + lines}, {-1, -1, -1, -1}};
    const int r = m_wrapped->BandOut(1, &area, bmp_num, bmps, bmp_num == 2 ? n : 1, geo_images, n, 0);
    // The first failing band ends the feed, and EndPage returns its code without closing the
    // wrapped page.
    if (r != kOk) return r;
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Calls passed on.

int CGeometricJobControl::CreateInstance(int, void*, void*) { return kOk; }
int CGeometricJobControl::StartJob() { return kOk; }
int CGeometricJobControl::EndJob() { return kOk; }
int CGeometricJobControl::DeleteInstance() { return kOk; }

int CGeometricJobControl::SetPreInitCommand() {
  // The inner job control goes first, and its failure keeps the call from the wrapped one.
  if (m_inner) {
    const int r = m_inner->SetPreInitCommand();
    if (r != kOk) return r;
  }
  return m_wrapped != nullptr ? m_wrapped->SetPreInitCommand() : kOk;
}

int CGeometricJobControl::GetColorConvertData(unsigned char* buffer, const void* key) {
  // Answered by the wrapped job control alone; without one the result is success and the buffer is
  // left untouched.
  return m_wrapped != nullptr ? m_wrapped->GetColorConvertData(buffer, key) : kOk;
}

int CGeometricJobControl::GetDoubleGamma(int* a, int* b, int* c, int* d, int count) {
  return m_wrapped != nullptr ? m_wrapped->GetDoubleGamma(a, b, c, d, count) : kOk;
}

int CGeometricJobControl::StartRepeatMode() { return m_wrapped != nullptr ? m_wrapped->StartRepeatMode() : kOk; }
int CGeometricJobControl::DoRepeat() { return m_wrapped != nullptr ? m_wrapped->DoRepeat() : kOk; }
int CGeometricJobControl::EndRepeatMode() { return m_wrapped != nullptr ? m_wrapped->EndRepeatMode() : kOk; }

int CGeometricJobControl::UpdateParam(int flag) {
  // Both job controls must follow a parameter change, since one renders the page and the other
  // prints it.
  if (m_inner) {
    const int r = m_inner->UpdateParam(flag);
    if (r != kOk) return r;
  }
  return m_wrapped != nullptr ? m_wrapped->UpdateParam(flag) : kOk;
}

int CGeometricJobControl::SetDebugLog(CDebugLog* log) {
  // Kept as well as passed on, because FirstPage hands it to an inner job control made later.
  m_log = log;
  if (m_inner) m_inner->SetDebugLog(log);
  if (m_wrapped != nullptr) m_wrapped->SetDebugLog(log);
  return kOk;
}

int CGeometricJobControl::SetCorvelStruct(CCorvelStructCTRL* holder) {
  if (m_inner) m_inner->SetCorvelStruct(holder);
  if (m_wrapped != nullptr) m_wrapped->SetCorvelStruct(holder);
  return kOk;
}

int CGeometricJobControl::SetPRTInfoSet(IPrtInfoSet* set) {
  // Also the source of the blur values and of GetValue, so it must be set before CopyAPIStParams.
  m_prt = set;
  if (m_inner) m_inner->SetPRTInfoSet(set);
  if (m_wrapped != nullptr) m_wrapped->SetPRTInfoSet(set);
  return kOk;
}

int CGeometricJobControl::SetHalftoneData() {
  // Only the wrapped job control's result is reported; that of the inner one is dropped.
  if (m_inner) m_inner->SetHalftoneData();
  return m_wrapped != nullptr ? m_wrapped->SetHalftoneData() : kOk;
}
