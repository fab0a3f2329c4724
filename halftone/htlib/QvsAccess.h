// The module controllers reach an engine only through an adapter: one over
// the 16-colour build, one over the 32-colour build. Each engine operation
// traces its call and result through the instance's trace log and returns
// the engine's own code. The 32-colour adapter converts the 16-colour
// records into its engine's forms; the 16-colour adapter can halve ink-amount
// input horizontally before its engine sees it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "halftone/api/HTIF_Records.h"
#include "halftone/htlib/QvsEngineApi.h"
#include "halftone/htlib/QvsRecords.h"

// A forward declaration is enough because this header just stores and passes pointers; code that
// calls the log needs HTDebugLog.h.
class CHTDebugLog;

// Adapter codes besides the engines' own.
inline constexpr int32_t kQvsUnsupported = static_cast<int32_t>(0xFFFFFFFFu);
// Returned when the engine table or the needed entry is null, and by the base class for optional
// operations that an adapter does not override.
inline constexpr int32_t kQvsNotImplemented = 9999;
// The 32-colour QVS_GetDotCount returns this when the 64-bit total does not fit into 32 bits.
inline constexpr int32_t kQvsDotCountTooLarge = 92000;
// Returned at creation when the 65536 bytes of the pair table cannot be allocated.
inline constexpr int32_t kQvsPairTableMissing = 200;
// A value of h_expansion, not a return code. It asks the 16-colour adapter to halve ink-amount
// input, and the engine is then shown an expansion of 1.
inline constexpr int32_t kQvsHalfCode = 0x20001;

// Common interface of both adapters, together with the state they share. The setters just store
// their values, which take effect when a later call reads them, so they belong before that call.
// Pure virtual operations must be supplied by an adapter; the ones with a body here are optional
// or shared.
class IQVSAccess {
 public:
  // Length of the channel table and upper limit for SetChannelTable. Where the table is in use,
  // CopyInkAmount reads plane 0 for inks beyond it.
  static constexpr int kChannels = 20;

  virtual ~IQVSAccess() = default;
  // The log is borrowed and not deleted here, so it must outlive the adapter or be replaced by
  // null first.
  virtual void SetDebugLogPtr(CHTDebugLog* log) { m_log = log; }
  // Set this before QVS_CreateInstance: the 32-colour adapter reads it there to choose the ink
  // element, and again in QVS_StartJob to decide on the summary query. The 16-colour adapter does
  // not read it.
  virtual void SetSlutMode(int32_t mode) { m_slutMode = mode; }
  virtual int32_t QVS_GetDefaultValue(_QVS_OPTION_INFO* option) = 0;
  virtual int32_t QVS_GetOutputColorOrderRough(int32_t, int8_t*, _QVS_CALLBACK_FUNC*) { return kQvsNotImplemented; }
  virtual int32_t QVS_CreateInstance(const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                                     const _QVS_OPTION_INFO* option, _QVS_CALLBACK_FUNC* callbacks,
                                     uint32_t mode) = 0;
  virtual int32_t QVS_DeleteInstance() = 0;
  virtual int32_t QVS_StartJob() = 0;
  virtual int32_t QVS_EndJob() = 0;
  virtual int32_t QVS_SetBRSFunc(const _QVS_BRS_FUNC*) { return kQvsNotImplemented; }
  virtual int32_t QVS_SetDataShiftFunc(const _QVS_DATASHIFT_FUNC*) { return kQvsNotImplemented; }
  virtual int32_t QVS_SetABRFunc(const _QVS_ABR_FUNC*) { return kQvsNotImplemented; }
  virtual int32_t QVS_ResetSwitchingPos(const int32_t* pos) = 0;
  virtual int32_t QVS_StartPage(const int32_t* switch_pos) = 0;
  virtual int32_t QVS_Halftone(uint8_t** output, int32_t* generate, const void** input, const uint8_t** intent,
                               int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position, void* spare) = 0;
  virtual int32_t QVS_ConvertColor(uint8_t** ink, int32_t* start, int32_t* size, const void** input,
                                   const uint8_t** intent, int32_t h_size, int32_t h_offset, int32_t v_size,
                                   int32_t v_position, void* spare) = 0;
  virtual int32_t QVS_EndPage() = 0;
  virtual int32_t QVS_GetOutputColorOrder(int8_t* codes) = 0;
  virtual int32_t QVS_GetOutputBufferSize(int32_t* size, int32_t unused) = 0;
  virtual int32_t QVS_GetInkBufferSize(int32_t* size) = 0;
  virtual int32_t QVS_GetDotCount(uint32_t* count, int32_t unit, int32_t unused) = 0;
  virtual int32_t QVS_GetDotCount64(uint64_t* count, int32_t unit) = 0;
  virtual int32_t QVS_GetDoubleGamma(int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255,
                                     int32_t unused) = 0;
  virtual int32_t QVS_SetValue(int32_t kind, void* value) = 0;
  virtual int32_t QVS_GetErrorInfo(const char** text) = 0;
  // Copies ink-amount input lines into the ink buffers (used instead of
  // colour conversion when the input already holds ink amounts).
  virtual int32_t CopyInkAmount(uint8_t** ink, int32_t* start, int32_t* size, const uint8_t* const* input,
                                int32_t clear_bytes, int32_t width, int32_t h_offset, int32_t lines, int32_t unused,
                                int32_t ink_num, int32_t step);
  virtual int32_t QVS_GetSlut(uint8_t** slut, int32_t* size) = 0;
  virtual int32_t QVS_GetColorConvertData(uint8_t* out, const void* in, const _QVS_IMAGE_INFO* image) = 0;
  virtual void SetChannelTable(const int32_t* table, int32_t count);
  // In the 32-colour adapter this value survives creation just when the SLUT mode is not 0;
  // otherwise the element size of the image replaces it.
  virtual void SetInkElement(int32_t element) { m_inkElement = element; }

  int32_t GetInkElement() const { return m_inkElement; }
  // Points into the adapter itself, so it is valid as long as the adapter lives and shows later
  // changes by SetChannelTable.
  const int32_t* GetChannelTable() const { return m_channel; }

 protected:
  // The trace of one engine call: header, then the code (and the detail
  // when the code is not 0).
  void TraceCall(const char* name);
  int32_t TraceResult(int32_t code);

  CHTDebugLog* m_log = nullptr;
  // All zero until SetChannelTable runs, which makes CopyInkAmount read input plane 0 for each ink
  // wherever the table is in use.
  int32_t m_channel[kChannels] = {};
  // Starts at 2, the same value that an image element size other than 1 leads to.
  int32_t m_inkElement = 2;
  // 0 is the plain mode; the code tests just for 0 or not 0.
  int32_t m_slutMode = 0;
};

#if !ZR_HTQ3
// (The older generation's library has no 32-colour build, and no adapter.)
class CQVS_CPR_Access final : public IQVSAccess {
 public:
  // The function table is borrowed and has to outlive the adapter. Null is accepted: operations
  // that look up an engine entry then answer kQvsNotImplemented, while deletion returns 0.
  explicit CQVS_CPR_Access(const QvsCprEngineApi* api) : m_api(api) {}
  int32_t QVS_GetDefaultValue(_QVS_OPTION_INFO* option) override;
  int32_t QVS_GetOutputColorOrderRough(int32_t type, int8_t* codes, _QVS_CALLBACK_FUNC* callbacks) override;
  int32_t QVS_CreateInstance(const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                             const _QVS_OPTION_INFO* option, _QVS_CALLBACK_FUNC* callbacks, uint32_t mode) override;
  int32_t QVS_DeleteInstance() override;
  int32_t QVS_StartJob() override;
  int32_t QVS_EndJob() override;
  int32_t QVS_SetBRSFunc(const _QVS_BRS_FUNC* func) override;
  int32_t QVS_SetDataShiftFunc(const _QVS_DATASHIFT_FUNC* func) override;
  int32_t QVS_SetABRFunc(const _QVS_ABR_FUNC* func) override;
  int32_t QVS_ResetSwitchingPos(const int32_t* pos) override;
  int32_t QVS_StartPage(const int32_t* switch_pos) override;
  int32_t QVS_Halftone(uint8_t** output, int32_t* generate, const void** input, const uint8_t** intent,
                       int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position, void* spare) override;
  int32_t QVS_ConvertColor(uint8_t** ink, int32_t* start, int32_t* size, const void** input, const uint8_t** intent,
                           int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                           void* spare) override;
  int32_t QVS_EndPage() override;
  int32_t QVS_GetOutputColorOrder(int8_t* codes) override;
  int32_t QVS_GetOutputBufferSize(int32_t* size, int32_t unused) override;
  int32_t QVS_GetInkBufferSize(int32_t* size) override;
  int32_t QVS_GetDotCount(uint32_t* count, int32_t unit, int32_t unused) override;
  int32_t QVS_GetDotCount64(uint64_t* count, int32_t unit) override;
  int32_t QVS_GetDoubleGamma(int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255, int32_t unused) override;
  int32_t QVS_SetValue(int32_t kind, void* value) override;
  int32_t QVS_GetErrorInfo(const char** text) override;
  int32_t QVS_GetSlut(uint8_t** slut, int32_t* size) override;
  int32_t QVS_GetColorConvertData(uint8_t* out, const void* in, const _QVS_IMAGE_INFO* image) override;

  // These are the settings QVS_StartJob will send; they carry the engine's defaults once
  // QVS_CreateInstance has got past its checks.
  const _QVS_CPR_JOB_SETTING& GetJobSetting() const { return m_job; }

 public:
  // The engine is not told this size when it fills the summary, so the constant must stay at least
  // as large as what the engine writes.
  static constexpr std::size_t kSlutSummaryBytes = 256;

 private:
  const QvsCprEngineApi* m_api;
  // Null means that there is no instance, and QVS_DeleteInstance relies on that to skip the
  // engine.
  void* m_handle = nullptr;
  // Filled by QVS_StartJob when the SLUT mode is not 0. A plain byte array guarantees no alignment
  // beyond 1, so alignas makes it fit for values that need up to 8.
  alignas(8) unsigned char m_slutSummary[kSlutSummaryBytes] = {};
  _QVS_CPR_JOB_SETTING m_job{};
};
#endif

// Records pass through here nearly unchanged; what this adapter adds is the halving stage.
// QVS_CreateInstance decides on it and prepares the flag, the two images and the pair table, and
// QVS_Halftone applies them to each band. The pair table is owned through a raw pointer, so
// objects must not be copied.
class CQVS_8_Access final : public IQVSAccess {
 public:
  explicit CQVS_8_Access(const Qvs8EngineApi* api) : m_api(api) {}
  // Frees the pair table alone. The engine instance is not ended here, so QVS_DeleteInstance has
  // to be called before.
  ~CQVS_8_Access() override;
  int32_t QVS_GetDefaultValue(_QVS_OPTION_INFO* option) override;
  int32_t QVS_GetOutputColorOrderRough(int32_t type, int8_t* codes, _QVS_CALLBACK_FUNC* callbacks) override;
  int32_t QVS_CreateInstance(const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone,
                             const _QVS_OPTION_INFO* option, _QVS_CALLBACK_FUNC* callbacks, uint32_t mode) override;
  int32_t QVS_DeleteInstance() override;
  int32_t QVS_StartJob() override;
  int32_t QVS_EndJob() override;
  int32_t QVS_SetBRSFunc(const _QVS_BRS_FUNC* func) override;
  int32_t QVS_SetDataShiftFunc(const _QVS_DATASHIFT_FUNC* func) override;
  int32_t QVS_SetABRFunc(const _QVS_ABR_FUNC* func) override;
  int32_t QVS_ResetSwitchingPos(const int32_t* pos) override;
  int32_t QVS_StartPage(const int32_t* switch_pos) override;
  int32_t QVS_Halftone(uint8_t** output, int32_t* generate, const void** input, const uint8_t** intent,
                       int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position, void* spare) override;
  int32_t QVS_ConvertColor(uint8_t** ink, int32_t* start, int32_t* size, const void** input, const uint8_t** intent,
                           int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                           void* spare) override;
  int32_t QVS_EndPage() override;
  int32_t QVS_GetOutputColorOrder(int8_t* codes) override;
  int32_t QVS_GetOutputBufferSize(int32_t* size, int32_t unused) override;
  int32_t QVS_GetInkBufferSize(int32_t* size) override;
  int32_t QVS_GetDotCount(uint32_t* count, int32_t unit, int32_t unused) override;
  int32_t QVS_GetDotCount64(uint64_t* count, int32_t unit) override;
  int32_t QVS_GetDoubleGamma(int32_t* lut0, int32_t* lut255, int32_t* sml0, int32_t* sml255, int32_t unused) override;
  int32_t QVS_SetValue(int32_t kind, void* value) override;
  int32_t QVS_GetErrorInfo(const char** text) override;
  int32_t QVS_GetSlut(uint8_t** slut, int32_t* size) override;
  int32_t QVS_GetColorConvertData(uint8_t* out, const void* in, const _QVS_IMAGE_INFO* image) override;

  // Set anew at each creation that passes the argument checks; false before the first one.
  bool IsHalfReduction() const { return m_half != 0; }
  // With halving on, its h_size_max is half of what the caller passed in; the other fields are the
  // caller's.
  const _QVS_IMAGE_INFO& GetEngineImage() const { return m_engineImage; }
  // The pair table: entry (high x 256 + low) = rounded mean of the two bytes.
  static void BuildPairTable(uint8_t* table);
  // Halves ink-amount lines in place (lines x inks entries of input, null
  // entries skipped) and their intent lines; pixels pair up within
  // h_size_max, a last pixel without partner keeps its own value.
  static void ReduceHalf(const uint8_t* table, uint8_t* const* input, int32_t lines, int32_t inks,
                         uint8_t* const* intent, const _QVS_IMAGE_INFO& received, const _QVS_IMAGE_INFO& engine);

 private:
  const Qvs8EngineApi* m_api;
  void* m_handle = nullptr;
  int32_t m_half = 0;
  // ReduceHalf takes the width and the read offsets from this one and the write offsets from
  // m_engineImage.
  _QVS_IMAGE_INFO m_received{};
  _QVS_IMAGE_INFO m_engineImage{};
  // Null until the first creation with halving, then kept for later ones until the destructor
  // runs.
  uint8_t* m_pairTable = nullptr;
};
