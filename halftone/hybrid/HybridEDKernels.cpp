// The 32 members and the four dispatch tables, generated from one row list:
// a row names its section, depth, dot set and layout, and the kernel, the
// key columns and the member's name all come from that one row.
#include "halftone/hybrid/HybridEDKernel.h"

namespace zr::hte {
namespace {

// AllEDOnly differs from HybridED only at layout 1x1.
constexpr BzhFilter FilterOf(bool allEd, uint32_t key) {
  // Evaluated at compile time as a template argument. Key 4, the 1x2 layout, takes the default
  // arm, and allEd matters only for key 1.
  switch (key) {
    case 1: return allEd ? BzhFilter::F1x1AllED : BzhFilter::F1x1;
    case 2: return BzhFilter::F2x1;
    case 3: return BzhFilter::F4x1;
    default: return BzhFilter::F1x2;
  }
}

}  // namespace

// KEY feeds both the key column and FilterOf, so a row cannot list one layout and run another's
// weights. The dot set column is 0 because Bzh_FindFunc ignores it at one bit.
#define ZR_BZH_ROW1(SEC, ALLED, KEY, LAY) \
  {0, KEY, &bzh::Kernel<1, 0, FilterOf(ALLED, KEY)>, "Bzh_Binarize" #SEC "In8BitOut1Bit_" #LAY}
// DS fills the dot set column and is also the kernel's K, which picks the diffused amount and
// makes K + 1 the code of the diffused dot.
#define ZR_BZH_ROW2(SEC, ALLED, DS, DSN, KEY, LAY) \
  {DS, KEY, &bzh::Kernel<2, DS, FilterOf(ALLED, KEY)>, "Bzh_Binarize" #SEC "In8BitOut2Bit_" #LAY "_" #DSN}
#define ZR_BZH_TABLE1(SEC, ALLED)                                                                     \
  {ZR_BZH_ROW1(SEC, ALLED, 1, 1x1), ZR_BZH_ROW1(SEC, ALLED, 2, 2x1), ZR_BZH_ROW1(SEC, ALLED, 3, 4x1), \
   ZR_BZH_ROW1(SEC, ALLED, 4, 1x2), {0, 0, nullptr, nullptr}}
#define ZR_BZH_DOTSET(SEC, ALLED, DS, DSN)                                               \
  ZR_BZH_ROW2(SEC, ALLED, DS, DSN, 1, 1x1), ZR_BZH_ROW2(SEC, ALLED, DS, DSN, 2, 2x1), \
      ZR_BZH_ROW2(SEC, ALLED, DS, DSN, 3, 4x1), ZR_BZH_ROW2(SEC, ALLED, DS, DSN, 4, 1x2)
// Twelve rows, three dot sets by four layouts. The closing row ends the search by its key 0, so an
// added row needs a nonzero key.
#define ZR_BZH_TABLE2(SEC, ALLED)                                                     \
  {ZR_BZH_DOTSET(SEC, ALLED, 0, SML), ZR_BZH_DOTSET(SEC, ALLED, 1, ML), ZR_BZH_DOTSET(SEC, ALLED, 2, L), \
   {2, 0, nullptr, nullptr}}

//                                       section              all-ED
const BzhFuncEntry HybridEDFuncTableOut1bit[] = ZR_BZH_TABLE1(HybridED, false);
const BzhFuncEntry HybridEDAllEDOnlyFuncTableOut1bit[] = ZR_BZH_TABLE1(HybridEDAllEDOnly, true);
const BzhFuncEntry HybridEDFuncTableOut2bit[] = ZR_BZH_TABLE2(HybridED, false);
const BzhFuncEntry HybridEDAllEDOnlyFuncTableOut2bit[] = ZR_BZH_TABLE2(HybridEDAllEDOnly, true);

#undef ZR_BZH_ROW1
#undef ZR_BZH_ROW2
#undef ZR_BZH_TABLE1
#undef ZR_BZH_DOTSET
#undef ZR_BZH_TABLE2

// 1200 by 600 gives quotient 2 and key 2, 2400 by 600 key 3, 600 by 1200 key 4. The result 0
// matches no row in Bzh_FindFunc; testing for zero first keeps the divisions defined.
uint32_t Bzh_LayoutKey(uint32_t a, uint32_t b) {
  if (a < 1 || b < 1) return 0;
  if (a <= b) {
    const uint32_t q = b / a;
    return q == 1 ? 1 : q == 2 ? 4 : 0;
  }
  const uint32_t q = a / b;
  return q == 2 ? 2 : q == 4 ? 3 : 0;
}

// A type other than 6 falls to the all-ED tables, so the type has to be checked beforehand.
const BzhFuncEntry* Bzh_FuncTable(uint32_t htType, uint32_t bitPerColor) {
  const bool hybrid = htType == 6;
  if (bitPerColor == 1) return hybrid ? HybridEDFuncTableOut1bit : HybridEDAllEDOnlyFuncTableOut1bit;
  if (bitPerColor == 2) return hybrid ? HybridEDFuncTableOut2bit : HybridEDAllEDOnlyFuncTableOut2bit;
  return nullptr;
}

const BzhFuncEntry* Bzh_FindFunc(const BzhFuncEntry* table, uint32_t bitPerColor, uint32_t dotSet,
                                 uint32_t layoutKey) {
  if (table == nullptr) return nullptr;
  // The row returned lies in the static table and is not the caller's to free.
  for (const BzhFuncEntry* row = table; row->layoutKey != 0; ++row)
    if (row->layoutKey == layoutKey && (bitPerColor == 1 || row->dotSet == dotSet)) return row;
  return nullptr;
}

}  // namespace zr::hte
