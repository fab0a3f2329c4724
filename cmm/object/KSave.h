// Ink-preserving rewrites of a sampled CMYK -> CMYK link: the black of the
// input is carried into the output and no node passes the ink total of the
// output profile's separation table. Also the sub-objects an ink-preserving
// object carries (the output profile's CMYK -> PCS link, the proof chains).
#pragma once
#include <cstdint>

#include "cmm/object/CmObject.h"
#include "cmm/object/InverseSearch.h"

int32_t al_get_duty(const ConnectParam* chain, DutyParam* out);
// The output table's XYZ (1.15 fixed point) turned into 16-bit Lab in
// place; any other table is left as it is.
int32_t al_convert_xyz2lab(LinkObject* output, int32_t labVersion);
int32_t al_k_save_lut_sp1(const LinkObject* output, LinkObject* link, const DutyParam* duty);
// Method 2 needs the link on the coarse sampling grid (9 points per
// channel) and the output table on the medium one (17), -1600 otherwise;
// -1800 when a step could not be done, in which case the link must not be
// used. It leaves the link on the medium grid.
int32_t al_k_save_lut_sp2(const LinkObject* output, LinkObject* link, const DutyParam* duty);
int32_t lc_replace_cmy2k(const LinkObject* output, LinkObject* link);
int32_t lc_replace_cmyk(const LinkObject* output, LinkObject* link, const DutyParam* duty);
// The coarse link regridded on the medium grid (9 to 17 points).
int32_t al_restruct_obj_4ch9gTo4ch17g(LinkObject* link);

// The object layer's entries: method 1 or 2 (0 and others: 2); a link
// whose ink total is 0 is left as it is (0).
int32_t PVKOB_CreateKSaveLut(uint32_t method, LinkObject* source, LinkObject* link, uint32_t adjust[5],
                             int32_t version);
int32_t PVKOB_GetDutyParam(const ConnectParam* chain, uint32_t adjust[5]);
int32_t PVKOB_CreatePureColorSaveLut(uint32_t bits, LinkObject* source, LinkObject* link, int32_t version);

// Attaches a (the output profile's CMYK -> PCS link), b (its chain) and c
// (both profiles' chain) to the object, building the K-save and pure-colour
// tables the adjustment bits ask for (bit 0 K preservation, 0x10/0x20/0x40
// pure colours). Every sub-object not attached is released.
int32_t mg_k_save(uint32_t method, CMObj* a, CMObj* b, CMObj* c, CMObj* object, uint32_t bits);
