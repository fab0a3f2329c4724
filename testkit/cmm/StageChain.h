// One profile direction built down to its stage descriptions, the way the
// colour-matching object builder does it (records, graph, flattening), for
// suites and benchmarks that evaluate chains.
#pragma once
#include <cstdint>
#include <vector>

#include "cmm/object/ObjParam.h"

namespace zr::testkit {

// Appends the stages to `out` (the caller releases them with
// mg_free_obj_param); returns the module's code.
int32_t BuildStages(PVKPS_Profile* source, PVKPS_Profile* profile, uint32_t direction, uint32_t intent,
                    std::vector<ObjParam>* out);

}  // namespace zr::testkit
