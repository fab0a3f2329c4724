// The reference printer model as a rendering job needs it: the sample model
// plus the parameters that the instance's page start and the page-record
// checks read. Used by the plug-in suites and by the sample-resource generator.
#pragma once
#include <cstdint>

#include "render/api/ZRHR_Types.h"
#include "testkit/pmindex/PmIndexModel.h"

namespace zr::testkit {

// Public identifier in the reference model's numbering.
constexpr int32_t SamplePublicId(PARAM_ID id) { return (id >> 8) * 1000 + (id & 0xFF); }

// Replaces the definition of that identifier, or adds it.
void PutParam(PmIndexModel& m, ParamDef spec);

PmIndexModel SampleRenderModel();

// The model as the Q7 family's smaller parameter table holds it: definitions
// beyond the table's groups are left out.
PmIndexModel ForQ7Family(PmIndexModel m);

}  // namespace zr::testkit
