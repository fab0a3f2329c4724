// UBEC data of the 16-colour build: per block of 8 or 16 pixels of a dither,
// how an 8-bit input level is encoded into one of 32 or 64 states, which
// dot-count triple (large, medium, small) each state means, how such a triple
// is laid out as a 2-bit-per-pixel pattern in rank order, and where each rank
// sits in the block. Built from the UBEC dither data and the SML data of each
// halftone colour; serialised for the RH block.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8DthData.h"
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"

namespace zr::hte {

struct QvsUbecTable {
  uint8_t* enc;       // levels entries per block: highest input level of each state
  uint16_t* predec;   // levels entries per block: combination number of each state
  uint32_t* postdec;  // post_entries 2-bit-per-pixel patterns
  uint8_t* order;     // 8 bytes per block: the ranks, packed
  uint32_t block_w, block_h, blocks_x, blocks_y, shift_h, shift_v;
  uint32_t post_entries;  // 256 for 8-element blocks, 1024 for 16
  uint32_t levels;        // 32 or 64
};

struct QvsUbecData {
  QvsUbecTable* table[kQvsColors];  // by halftone colour index
};

struct QvsUbecDataMgr {
  uint32_t area_num;
  uint32_t table_num;
  QvsUbecData* data[kQvsAreas];
};

inline constexpr int kQvsUbecMaxStates = 56;
inline constexpr uint32_t kQvsUbecAreas = 7551;
inline constexpr uint32_t kQvsUbecDbgTables = 7651;
inline constexpr uint32_t kQvsUbecStates = 7652;  // a block needs more states than the list holds
inline constexpr uint32_t kQvsUbecTables = 8501;
inline constexpr uint32_t kQvsUbecWidth = 8502;
inline constexpr uint32_t kQvsUbecHeight = 8503;

// The table of one colour: `sml` holds cumulative rates (one or three dot
// kinds, at least 256 gradations); dec and enc are the double-gamma decode
// (256) and encode (257) tables. Null on failure.
QvsUbecTable* QVSBuildUBECTable(const QvsUbecDthData* dth, const QvsSmlColor& sml, uint32_t encodeStep,
                                const uint32_t* dec, const uint32_t* enc, MgrMemMgr* mem);

// Rates made cumulative from the largest dot down (nothing for one kind).
uint32_t QVSAddRateSmlDataEveryColor(QvsSmlColor* c);
// Six dot kinds to three: the upper colour keeps the first three rates, the
// lower colour the rest; fewer than four kinds stay.
uint32_t QVSSplitRASTEL2SmlDataEveryColor(QvsSmlColor* c, uint32_t upper);

// The intent info an instance hands the UBEC builders: the older generation
// keeps none, so a LUT without its debug tables is reported whatever the intent.
int32_t QVSUbecIntentInfo(const _QVS_INSTANCE* in);
QvsUbecDataMgr* QVSCreateRASTEL2UBECDataMgr(const uint32_t* dec, const uint32_t* enc, const QvsSmlDataMgr* sml,
                                            const QvsDthDataMgr* dth, int32_t intentInfo, uint32_t encodeStep,
                                            uint32_t smlCalib, uint32_t tableType, const CgrClrMgr* colours,
                                            MgrMemMgr* mem);
QvsUbecData* QVSCreateRASTEL2UBECData(const uint32_t* dec, const uint32_t* enc, const QvsSmlDataMgr* sml,
                                      const QvsDthDataMgr* dth, int32_t intentInfo, uint32_t encodeStep,
                                      uint32_t smlCalib, uint32_t tableType, int32_t area, uint32_t* counter,
                                      const CgrClrMgr* colours, MgrMemMgr* mem);
QvsUbecData* QVSGetRASTEL2UBECDataMgrUBECInfo(const QvsUbecDataMgr* m, int32_t area);

// Serialisers of the RH block. Info: up to four distinct tables for the
// colours (8501 for a fifth), each colour's slot told its table index.
uint32_t QVSGetUBECInfo(const QvsUbecTable* list[4], uint8_t* count, uint8_t* slotIndex, const uint8_t* slots,
                        const QvsUbecTable* const* tables, int32_t colours);
uint32_t QVSGetUBECPram(uint16_t blocksX[4], uint16_t blocksY[4], uint8_t blockW[4], uint8_t blockH[4],
                        uint16_t shiftH[4], const QvsUbecTable* const* tables, int32_t count);
// Each returns the byte size and writes little-endian only when `dst` is given.
uint32_t QVSGetUBECEncTableData(uint8_t* dst, const QvsUbecTable* t);
uint32_t QVSGetUBECPreDecTableData(uint8_t* dst, const QvsUbecTable* t);
uint32_t QVSGetUBECPostDecTableData(uint8_t* dst, const QvsUbecTable* t);
uint32_t QVSGetUBECOrderTableData(uint8_t* dst, const QvsUbecTable* t);

}  // namespace zr::hte
