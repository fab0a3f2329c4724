// SML data of the 16-colour build's command data: for each output colour and
// input gradation the rate of each dot size (up to six), read and checked
// from the print mode's SML resource, and the ink-weight tables through which
// the job corrects it (calibration table, multi-duty factors, run-time BRS).
#pragma once
#include <cstdint>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/SmlRes.h"
#include "halftone/engine/qvs8/Qvs8Read.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

namespace zr::hte {

inline constexpr int kQvsDotKinds = 6;
inline constexpr uint32_t kQvsSmlMaxValue = 4080;

struct QvsSmlColor {
  uint32_t grad_num;
  uint32_t dot_num;               // 1 to 6
  int32_t weight[kQvsDotKinds];   // unused kinds 0
  uint32_t* rate;                 // grad_num rows of dot_num rates (each 0 to 4080, rows summing to at most 4080)
};

struct QvsSmlData {
  QvsSmlColor color[kQvsColors];  // by output colour order
};

// Ink-weight tables of each colour: 0 base, 1 corrected, 2 spare. The
// selectors name the current and the target table (2 corrected, 3 spare).
struct QvsSmlCorrect {
  uint32_t* table[kQvsColors][3];
  uint32_t current[kQvsColors];
  uint32_t target[kQvsColors];
  uint32_t flags;  // bit 0 a base table decreases, bit 1 a base value reaches 2^22
  uint32_t grad_num;
  const QvsSmlData* sml;
  const CgrClrMgr* colours;
};

// Details of the SML checks.
inline constexpr uint32_t kQvsSmlGradZero = 6751;
inline constexpr uint32_t kQvsSmlGradMismatch = 6752;
inline constexpr uint32_t kQvsSmlMax = 6753;
inline constexpr uint32_t kQvsSmlDots = 6754;
inline constexpr uint32_t kQvsSmlWeightOrder = 6755;
inline constexpr uint32_t kQvsSmlZeroWeightRates = 6756;
inline constexpr uint32_t kQvsSmlDoubleGamma = 6758;
inline constexpr uint32_t kQvsSmlBaseTable = 6852;

// gradNum 0 takes the resource's count. Null on failure.
QvsSmlData* QVSCreateRASTEL2SmlData(const RscSmlParser* p, uint32_t gradNum, const CgrClrMgr* colours,
                                    MgrMemMgr* mem);
uint32_t QVSDeleteRASTEL2SmlData(QvsSmlData* d, MgrMemMgr* mem);  // 6701 for none

// The printer's correction: its identifiers (the printer-id record) and the
// correction mode of the job in the configuration, with the rate resource
// that turns an identifier into a multiplier.
struct QvsSmlPrinterCorrection {
  const uint8_t* printer_id;
  const uint8_t* block;  // Rsc_SearchCorrectMode's block, or null
  uint32_t id_size;      // 1 or 2
  const RscRateParser* rate;
};
inline constexpr uint32_t kQvsSmlCrctId = 6851;
inline constexpr uint32_t kQvsSmlCrctIdCount = 6857;

// The calibration table (or null) corrects the tables; `calibSize` bytes of
// it. Without one, the printer's correction (or null) does.
QvsSmlCorrect* QVSCreateRASTEL2SmlCorrectData(const QvsSmlData* sml, const uint8_t* calib, uint32_t calibSize,
                                              const CgrClrMgr* colours, MgrMemMgr* mem,
                                              const QvsSmlPrinterCorrection* printer = nullptr);
uint32_t QVSDeleteRASTEL2SmlCorrectData(QvsSmlCorrect* c, MgrMemMgr* mem);  // 6801 for none
// Table 1 (base) or 2 (corrected) from unit weights: 0, 1 for another table.
uint32_t MakeDefaultInkWeightTable(QvsSmlCorrect* c, int32_t table, const QvsSmlData* sml, uint32_t colourNum);

// One rate per output colour in 1/1024: target = current x rate.
uint32_t QVSControlInkWeightRASTEL2SmlByRate(QvsSmlCorrect* c, const uint32_t* rates);
// A 256-entry correction curve for the colour `code`.
uint32_t QVSControlInkWeightRASTEL2SmlByIndex(QvsSmlCorrect* c, const uint32_t* table, uint32_t code);
uint32_t QVSSetBrsExcutedInkWeight(QvsSmlCorrect* c, const uint32_t* table, uint32_t code);

// 0 good (also for none), 1 for a colour count outside 1 to 16 or a value above 4096.
uint32_t QVSCheckMDFParam(const uint32_t* values, const CgrClrMgr* colours);

// 0 same dot kinds, weights, gradations and rates; 1 otherwise.
uint32_t QVSCheckSameRASTEL2SmlDataEveryColor(const QvsSmlData* d, int32_t i, int32_t j);

}  // namespace zr::hte
