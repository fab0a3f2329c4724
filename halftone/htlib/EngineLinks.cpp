// The engine builds this library is linked with, as the adapters' tables.
// The older generation's library (ZR_HTQ3) links the 16-colour build alone,
// and its instances carry that generation's job rules.
#include "halftone/api/HTIF_Records.h"
#if !ZR_HTQ3
#include "halftone/engine/QvsCprApi.h"
#endif
#include "halftone/engine/qvs8/Qvs8Api.h"
#include "halftone/htlib/QvsAccess.h"
#include "halftone/htlib/QvsEngineApi.h"

namespace {

// Turns an engine's unsigned result into the signed type of the adapter tables without changing
// its bits, so a code with the top bit set shows up negative.
int32_t Code(uint32_t e) { return static_cast<int32_t>(e); }

// Filled by position, so the entries must stand in the order of the members of Qvs8EngineApi.
// Several have the same signature, such as delete, start job, end job and end page, and swapping
// those would still compile. The lambdas capture nothing, which is what lets them convert to plain
// function pointers; any state has to come through the handle.
const Qvs8EngineApi kQvs8 = {
    [](_QVS_OPTION_INFO* o) { return Code(QVS_GetDefaultValue(o)); },
    [](int32_t type, int8_t* codes, _QVS_CALLBACK_FUNC* cb) { return QVS_GetOutputColorOrderRough(type, codes, cb); },
    [](void** h, const _QVS_IMAGE_INFO* image, const _QVS_HALFTONE_INFO* halftone, const _QVS_OPTION_INFO* option,
       _QVS_CALLBACK_FUNC* cb, uint32_t mode) {
#if ZR_HTQ3
      // Names the build outright, so the instance is created with Q3Build. The other entries of
      // this table go through the same engine calls in both configurations.
      return Code(zr::hte::QVSCreateInstanceOf<zr::hte::Q3Build>(h, image, halftone, option, cb, mode));
#else
      return Code(QVS_CreateInstanceEx(h, image, halftone, option, cb, mode));
#endif
    },
    [](void* h) { return Code(QVS_DeleteInstance(h)); },
    [](void* h) { return Code(QVS_StartJob(h)); },
    [](void* h) { return Code(QVS_EndJob(h)); },
    [](void* h, const _QVS_BRS_FUNC* f) { return Code(QVS_SetBRSFunc(h, f)); },
    [](void* h, const _QVS_DATASHIFT_FUNC* f) { return Code(QVS_SetDataShiftFunc(h, f)); },
    [](void* h, const _QVS_ABR_FUNC* f) { return Code(QVS_SetABRFunc(h, f)); },
    [](void* h, const int32_t* pos) { return Code(QVS_ResetSwitchingPos(h, pos)); },
    [](void* h, const int32_t* pos) { return Code(QVS_StartPage(h, pos)); },
    [](void* h, uint8_t** out, int32_t* gen, const void** in, const uint8_t** intent, int32_t hs, int32_t ho, int32_t vs,
       int32_t vp, void*) { return Code(QVS_Halftone(h, out, gen, in, intent, hs, ho, vs, vp)); },
    [](void* h, uint8_t** ink, int32_t* start, int32_t* size, const void** in, const uint8_t** intent, int32_t hs,
       int32_t ho, int32_t vs, int32_t vp,
       void*) { return Code(QVS_ConvertColor(h, ink, start, size, in, intent, hs, ho, vs, vp)); },
    [](void* h) { return Code(QVS_EndPage(h)); },
    [](void* h, int8_t* codes) { return QVS_GetOutputColorOrder(h, codes); },
    [](void* h, int32_t* size) { return Code(QVS_GetOutputBufferSize(h, size)); },
    [](void* h, int32_t* size) { return Code(QVS_GetInkBufferSize(h, size)); },
    [](void* h, uint32_t* count, int32_t unit) { return Code(QVS_GetDotCount(h, count, unit, 0)); },
    [](void* h, uint64_t* count, int32_t unit) {
      // The engine wants a pointer to unsigned long long, while uint64_t may be a different type
      // of the same size, so the count goes through a local. Starting at 0 gives the caller a
      // defined value even if the call fails without storing one.
      unsigned long long wide = 0;
      const int32_t r = Code(QVS_GetDotCount64(h, &wide, unit));
      // A null count is accepted here: the engine still gets a real address and its result code is
      // still returned.
      if (count != nullptr) *count = wide;
      return r;
    },
    [](void* h, int32_t* l0, int32_t* l255, int32_t* s0, int32_t* s255) {
      return Code(QVS_GetDoubleGamma(h, l0, l255, s0, s255));
    },
    [](void* h, int32_t kind, void* value) { return Code(QVS_SetValue(h, kind, value)); },
    [](void*, const char** text) { return Code(QVS_GetErrorInfo(text)); },
    [](void* h, uint8_t** slut, int32_t* size) { return Code(QVS_GetSlut(h, slut, size)); },
    [](void* h, uint8_t* out, const void* in, const _QVS_IMAGE_INFO*) {
      // The image record is there only to match the table's signature; this engine's call takes no
      // such argument.
      return Code(QVS_GetColorConvertData(h, out, in));
    },
};

#if !ZR_HTQ3
// The adapter keeps the job's table summary in bytes of its own.
static_assert(sizeof(zr::hte::_QVS_CPR_SLUT_GENERALVALUE) <= CQVS_CPR_Access::kSlutSummaryBytes);

// Also filled by position, in the order of QvsCprEngineApi's members. The entry that deletes an
// instance returns nothing, unlike its counterpart in kQvs8, so a caller gets no result code from
// it.
const QvsCprEngineApi kQvsCpr = {
    [](_QVS_CPR_OPTION_INFO* o) { return Code(QVS_CPR_GetDefaultValue(o)); },
    [](int32_t type, int8_t* codes, _QVS_CALLBACK_FUNC* cb) { return QVS_CPR_GetOutputColorOrderRough(type, codes, cb); },
    [](void** h, const _QVS_CPR_IMAGE_INFO* image, const _QVS_CPR_HALFTONE_INFO* halftone,
       const _QVS_CPR_OPTION_INFO* option, _QVS_CALLBACK_FUNC* cb, uint32_t kind,
       uint32_t areas) { return Code(QVS_CPR_CreateInstance(h, image, halftone, option, cb, kind, areas)); },
    [](void* h) { QVS_CPR_DeleteInstance(h); },
    [](void* h, int32_t kind, int32_t area, void* value) { return Code(QVS_CPR_SetValue(h, kind, area, value)); },
    [](_QVS_CPR_JOB_SETTING* job) { return Code(QVS_CPR_GetDefaultJobSetting(job)); },
    [](void* h, _QVS_CPR_JOB_SETTING* job) { return Code(QVS_CPR_StartJob(h, job)); },
    [](void* h, _QVS_CPR_BRS_FUNC* f) { return Code(QVS_CPR_SetBRSFunc(h, f)); },
    [](void* h, _QVS_CPR_DATASHIFT_FUNC* f) { return Code(QVS_CPR_SetDataShiftFunc(h, f)); },
    [](void* h) { return Code(QVS_CPR_StartPage(h)); },
    [](void* h, uint8_t** out, int32_t* gen, const void** in, const uint8_t** intent, int32_t hs, int32_t ho,
       int32_t vs, int32_t vp) { return Code(QVS_CPR_Halftone(h, out, gen, in, intent, hs, ho, vs, vp)); },
    [](void* h, uint8_t** ink, int32_t* start, int32_t* size, const void** in, const uint8_t** intent, int32_t hs,
       int32_t ho, int32_t vs,
       int32_t vp) { return Code(QVS_CPR_ConvertColor(h, ink, start, size, in, intent, hs, ho, vs, vp)); },
    [](void* h) { return Code(QVS_CPR_EndPage(h)); },
    [](void* h) { return Code(QVS_CPR_EndJob(h)); },
    [](void* h, int8_t* codes) { return QVS_CPR_GetOutputColorOrder(h, codes); },
    [](void* h, int32_t* sizes) { return Code(QVS_CPR_GetOutputBufferSize(h, sizes)); },
    [](void* h, int32_t* size) { return Code(QVS_CPR_GetInkBufferSize(h, size)); },
    [](void* h, uint64_t* count) {
      unsigned long long wide = 0;
      const int32_t r = Code(QVS_CPR_GetDotCount64(h, &wide));
      // As in kQvs8, the local bridges the two 64-bit types and a null count is skipped; this call
      // has no unit to pass.
      if (count != nullptr) *count = wide;
      return r;
    },
    [](void* h, int32_t area, int8_t colour, uint32_t* l0, uint32_t* l255, uint32_t* s0, uint32_t* s255, uint32_t* c0,
       uint32_t* c255) { return Code(QVS_CPR_GetDoubleGamma(h, area, colour, l0, l255, s0, s255, c0, c255)); },
    [](void* h, void* summary) {
      // The adapter knows the summary only as raw bytes. The static_assert above backs this cast:
      // a record that outgrows the adapter's bytes stops the build instead of being written past
      // them.
      return Code(QVS_CPR_GetSlutGeneralValue(h, static_cast<zr::hte::_QVS_CPR_SLUT_GENERALVALUE*>(summary)));
    },
    [](void* h, uint8_t** slut, uint32_t* size) { return Code(QVS_CPR_GetSlut(h, slut, size)); },
    [](void* h, uint8_t* out, const void* in, int32_t area, _QVS_CPR_IMAGE_INFO* image) {
      return Code(QVS_CPR_GetColorConvertData(h, out, in, area, image));
    },
};

#endif

}  // namespace

// Points to a table with static storage, so the caller never frees it and may keep the pointer for
// the life of the program.
const Qvs8EngineApi* LinkedQvs8Engine() { return &kQvs8; }
#if ZR_HTQ3
// Null says that this configuration has no CPR engine, so the caller must test the pointer before
// calling through it.
const QvsCprEngineApi* LinkedQvsCprEngine() { return nullptr; }
#else
const QvsCprEngineApi* LinkedQvsCprEngine() { return &kQvsCpr; }
#endif
