// The seventeen dispatch tables from which the converter takes its kernel
// pairs when a job is created. Rows stand in ascending ink count and end with
// a kCnvTableEnd row; a slot is null where its family has no member (yet).
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorCvtKernel.h"

enum class CnvTableId : std::uint32_t {
  Color3DFuncTable,
  Color16B3DFuncTable,
  Color3DPatternDFuncTable,
  Color3DWprintFuncTable,
  Color4DFuncTable,
  Color16B4DFuncTable,
  Color4DPatternDFuncTable,
  Color4DUnderWhiteFuncTable,
  Color4DUnderWhitePatternDFuncTable,
  Color3DUserSpecFuncTable,
  Color16B3DUserSpecFuncTable,
  Color3DUserSpecPatternDFuncTable,
  Color4DUserSpecFuncTable,
  Color16B4DUserSpecFuncTable,
  Color4DUserSpecPatternDFuncTable,
  Color4DUserSpecUnderWhiteFuncTable,
  Color4DUserSpecUnderWhitePatternDFuncTable,
};
constexpr std::uint32_t kCnvTableCount = 17;

// Kernel names of one row, slot by slot (E, N, R); null for an empty slot.
struct CnvRowNames {
  const char* expandH2NxV2;
  const char* normal;
  const char* reduceH;
};

struct CnvDispatchTable {
  const char* name;                // "Color3DFuncTable", ...
  const ColorCvtFuncEntry* rows;   // including the end row
  const CnvRowNames* names;        // one per row, end row included
  std::uint32_t rowCount;          // without the end row
};

// The engine builds: 32 colours, and 16 colours (whose plain and user-colour
// tables have no rows for 13 to 15 inks and whose 16-bit tables are empty;
// every other row names the same members), and the older generation's 16
// colours: the 16-colour tables, whose pattern-dither rows name that
// generation's members (their reuse test has no uniform term) in the same
// rows and slots.
enum class CnvBuild { Colors32, Colors16, Colors16Older };

// Null for an id outside the seventeen. Without a build: the 32-colour build.
const CnvDispatchTable* Cnv_GetDispatchTable(CnvTableId id);
const CnvDispatchTable* Cnv_GetDispatchTableOf(CnvBuild build, CnvTableId id);
// The rows of all seventeen tables of a build, in CnvTableId order, as
// Cnvs_CreateColorCvtWithTables takes them.
const ColorCvtFuncEntry* const* Cnv_GetFuncTables(CnvBuild build);
// The rows of a table, as the converter reads them.
const ColorCvtFuncEntry* Cnv_GetFuncTable(CnvTableId id);
// The generated name of any kernel in the tables of any build ("Cnv_ColorConvertDummy" for
// the do-nothing kernels); null for a pointer that is in no table.
const char* Cnv_GetKernelName(ColorCvtKernel kernel);
