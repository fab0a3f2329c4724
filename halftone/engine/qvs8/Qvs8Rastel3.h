// Rastel3 data of the 16-colour build: the job's LUT, SML and dither data of
// one or two intents written into one SLUT block, which is all the job keeps.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8Read.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

namespace zr::hte {

struct QvsRastel3Data {
  uint8_t* slut;
  uint32_t size;
};

// lutType and rebuildCount are the colour conversion's (3D: 3 and 64, 4D: 4
// and 32). Null on failure (details 7151, 7152 for the duty factor, and those
// of the builders).
QvsRastel3Data* QVSBuildRASTEL3Data(_QVS_INSTANCE* in, const QvsReadController* rc, uint32_t lutType,
                                    uint32_t rebuildCount, const CgrClrMgr* colours, MgrMemMgr* mem);
// 0 and the block, or 7101 for a missing argument or block.
uint32_t QVSGetSlut(const QvsRastel3Data* r3, uint8_t** slut, int32_t* size);

}  // namespace zr::hte
