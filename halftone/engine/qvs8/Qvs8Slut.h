// The SLUT block of the 16-colour build's Rastel3 data: little-endian
// sections {u32 identifier, u32 content size, content padded to 4 bytes},
// closed by {0, 0}. Each writer takes a cursor that may be unset: then it only
// counts, so that one pass sizes the block and a second fills it.
#pragma once
#include <cstdint>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/qvs8/Qvs8DthData.h"
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"

namespace zr::hte {

// Write position; null only counts.
struct QvsCursor {
  uint8_t* p;
  uint32_t Le4(uint32_t v);
  uint32_t Le2(uint32_t v);
  uint32_t One(uint32_t v);
  uint32_t Zero(uint32_t n);
};

inline constexpr uint32_t kQvsSlutEnd = 0;
inline constexpr uint32_t kQvsSlutGrid = 0x20001;
inline constexpr uint32_t kQvsSlutDitherCount = 0x40000;
inline constexpr uint32_t kQvsSlutDitherMatrix = 0x40010;

// Identifiers by colour code; false for a code the block has no section for.
struct QvsSlutIds {
  uint32_t sml;
  uint32_t index[3];  // dither index of areas 0, 1, 2
  uint32_t offset;
};
bool QVSSlutIds(uint32_t code, QvsSlutIds* out);

uint32_t QVSWriteSlutHeader(QvsCursor& c, uint32_t id, uint32_t size);

// A LUT section's source: the rebuilt LUT (3D or 4D, packed four colours to a
// word, byte k of a group at bit 0, 16, 8, 24) or the XMTP LUT (32-bit values
// of which the low 16 bits are written).
struct QvsSlutLut {
  uint32_t type;  // 3, 4 or 17
  uint32_t intent;
  uint32_t colours;
  uint32_t output_type;
  uint32_t grid_num;
  const uint32_t* values;
};
uint32_t QVSGetSlutLut(QvsCursor& c, const QvsSlutLut& lut);
// Grid positions of the rebuilt LUT (count at most 64), or 0 to 255 for XMTP.
uint32_t QVSGetSlutGrid(QvsCursor& c, uint32_t type, const uint32_t* positions, uint32_t count);

// The correction mode of the job (null block when none) for the SML sections.
struct QvsSlutCorrection {
  const uint8_t* block;
  uint32_t id_size;  // 1 or 2
  const RscRateParser* rate;
};
// One SML section per output colour of the SML data manager; 0 on failure.
uint32_t QVSGetSlutSmlFmt2(QvsCursor& c, const QvsSmlDataMgr* sml, bool xmtp, const QvsSlutCorrection& corr,
                           const CgrClrMgr* colours);
// Dither count, matrices, per-colour indexes of areas 0 to 2, then offsets.
uint32_t QVSGetSlutDither(QvsCursor& c, const QvsDthDataMgr* dth, const CgrClrMgr* colours);
uint32_t QVSGetSlutDitherOffset(QvsCursor& c, const QvsDthDataMgr* dth, const CgrClrMgr* colours);

// Level positions (8 fraction bits) where the base ink-weight table of a
// colour reaches its current table, for 256 levels.
uint32_t QVSGetSDMSmlIndexTable(const QvsSmlDataMgr* m, uint32_t* dst, uint32_t code);

// The whole block from its sources: LUTs of one or two intents (two only as
// 3D), the grid, intent 0's SML and dither data; its size, 0 on failure.
struct QvsSlutSources {
  QvsSlutLut lut[2];
  int32_t intents;
  const uint32_t* grid;
  uint32_t grid_count;
  const QvsSmlDataMgr* sml;
  QvsSlutCorrection corr;
  const QvsDthDataMgr* dth;
};
uint32_t CreateSlutResource(uint8_t* buffer, const QvsSlutSources& src, const CgrClrMgr* colours);

}  // namespace zr::hte
