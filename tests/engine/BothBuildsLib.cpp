// A shared library that holds both engine builds, as the halftone library
// does; the symbol check runs over it.
#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DataShift.h"
#include "halftone/engine/DthMgr.h"
#include "halftone/engine/DthRes.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/ExtraTables.h"
#include "halftone/engine/IndexRes.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResMgr.h"
#include "halftone/engine/SmlRes.h"

namespace zr::hte {

// Naming these templates with B instantiates them for that build, which puts its symbols into the
// library. The calls pass null pointers and small numbers, and their results are summed into the
// return value, so the number itself checks nothing.
template <class B>
static uint32_t TouchBuild() {
  ErrorInfo<B>::Set(0);
  return Rsc_DeleteResMgr<B>(nullptr) + Rsc_DeleteIndexResParser<B>(nullptr, nullptr) +
         (Rsc_CreateIndexResParser<B>(nullptr, 0, nullptr, nullptr) == nullptr ? 0u : 1u) + ErrorInfo<B>::Get() +
         ExtraOutputTables<B>::Check() + (Cgr_CreateClrMgr<B>(1, 1, 0, nullptr) == nullptr ? 0u : 1u) +
         (Rsc_CreateRateResParser<B>(nullptr, 0, nullptr, nullptr) == nullptr ? 0u : 1u) +
         (Rsc_CreateSmlResParser<B>(nullptr, 0, nullptr, nullptr, nullptr) == nullptr ? 0u : 1u) +
         (Rsc_CreateDthResParser<B>(nullptr, 0, nullptr, nullptr) == nullptr ? 0u : 1u) +
         (Rsc_CreateLutResParser<B>(nullptr, 0, nullptr, nullptr, nullptr, nullptr) == nullptr ? 0u : 1u) +
         (Rsc_CreateDthResMgr<B>(0, 0, nullptr, nullptr, nullptr, nullptr) == nullptr ? 0u : 1u) +
         (Rsc_CreateCfgResParser<B>(nullptr, 0, nullptr, nullptr) == nullptr ? 0u : 1u) +
         Dst_GetUseHeadNum<B>(nullptr, 0, 0);
}

}  // namespace zr::hte

// extern "C" keeps the name unmangled so that it can be looked up by its plain text, and default
// visibility exports it even where the library is built with hidden symbols. Using both builds
// from one function puts their symbols side by side in one binary.
extern "C" __attribute__((visibility("default"))) uint32_t zr_engine_both_builds() {
  return zr::hte::TouchBuild<zr::hte::CprBuild>() + zr::hte::TouchBuild<zr::hte::Q8Build>();
}
