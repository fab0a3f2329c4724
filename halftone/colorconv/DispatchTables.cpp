#include "halftone/colorconv/DispatchTables.h"

#include <array>
#include <cstddef>

#include "halftone/colorconv/DispatchTableBuild.h"

void Cnv_ColorConvertDummy(const ColorCvtLutInfo* const*, const void*, IntIntermediateData*, std::uint32_t,
                           std::int32_t, std::int32_t, std::uint32_t, ColorCvtInputLines*, const std::uint8_t* const*,
                           std::int32_t, std::int32_t, std::int32_t) {}

void Cnv_ColorConvertDummyWp(const ColorCvtLutInfo* const*, const void*, IntIntermediateData*, std::uint32_t,
                             std::int32_t, std::int32_t, std::uint32_t, ColorCvtInputLines*,
                             const std::uint8_t* const*, std::int32_t, std::int32_t, std::int32_t) {}

namespace {
using namespace cnv::dispatch;

// In CnvTableId order. The descriptors are constant data of the table
// sources, so only their addresses are taken here.
using TableList = std::array<const CnvDispatchTable*, kCnvTableCount>;
constexpr TableList kTables = {
    &kColor3D,
    &kColor16B3D,
    &kColor3DPatternD,
    &kColor3DWprint,
    &kColor4D,
    &kColor16B4D,
    &kColor4DPatternD,
    &kColor4DUnderWhite,
    &kColor4DUnderWhitePatternD,
    &kColor3DUserSpec,
    &kColor16B3DUserSpec,
    &kColor3DUserSpecPatternD,
    &kColor4DUserSpec,
    &kColor16B4DUserSpec,
    &kColor4DUserSpecPatternD,
    &kColor4DUserSpecUnderWhite,
    &kColor4DUserSpecUnderWhitePatternD,
};

// The 16-colour build: the same tables and members, its plain and user-colour
// tables without the rows for 13 to 15 inks and its 16-bit tables empty.
constexpr TableList With16ColourRows(TableList t) {
  t[static_cast<std::size_t>(CnvTableId::Color3DFuncTable)] = &kColor3D16;
  t[static_cast<std::size_t>(CnvTableId::Color16B3DFuncTable)] = &kColor16B3D16;
  t[static_cast<std::size_t>(CnvTableId::Color3DUserSpecFuncTable)] = &kColor3DUserSpec16;
  t[static_cast<std::size_t>(CnvTableId::Color16B3DUserSpecFuncTable)] = &kColor16B3DUserSpec16;
  t[static_cast<std::size_t>(CnvTableId::Color4DFuncTable)] = &kColor4D16;
  t[static_cast<std::size_t>(CnvTableId::Color16B4DFuncTable)] = &kColor16B4D16;
  t[static_cast<std::size_t>(CnvTableId::Color4DUserSpecFuncTable)] = &kColor4DUserSpec16;
  t[static_cast<std::size_t>(CnvTableId::Color16B4DUserSpecFuncTable)] = &kColor16B4DUserSpec16;
  return t;
}
constexpr TableList kTables16 = With16ColourRows(kTables);

}  // namespace

const CnvDispatchTable* Cnv_GetDispatchTable(CnvTableId id) { return Cnv_GetDispatchTableOf(CnvBuild::Colors32, id); }

const CnvDispatchTable* Cnv_GetDispatchTableOf(CnvBuild build, CnvTableId id) {
  const auto i = static_cast<std::uint32_t>(id);
  if (i >= kCnvTableCount) return nullptr;
  return build == CnvBuild::Colors16 ? kTables16[i] : kTables[i];
}

const ColorCvtFuncEntry* const* Cnv_GetFuncTables(CnvBuild build) {
  static const auto tables = [] {
    std::array<std::array<const ColorCvtFuncEntry*, kCnvTableCount>, 2> t{};
    for (std::uint32_t i = 0; i < kCnvTableCount; ++i) {
      t[0][i] = kTables[i]->rows;
      t[1][i] = kTables16[i]->rows;
    }
    return t;
  }();
  return tables[build == CnvBuild::Colors16 ? 1 : 0].data();
}

const ColorCvtFuncEntry* Cnv_GetFuncTable(CnvTableId id) {
  const CnvDispatchTable* t = Cnv_GetDispatchTable(id);
  return t == nullptr ? nullptr : t->rows;
}

const char* Cnv_GetKernelName(ColorCvtKernel kernel) {
  if (kernel == nullptr) return nullptr;
  for (const CnvDispatchTable* t : kTables) {
    for (std::uint32_t r = 0; r < t->rowCount; ++r) {
      const ColorCvtFuncEntry& row = t->rows[r];
      if (row.expandH2NxV2 == kernel) return t->names[r].expandH2NxV2;
      if (row.normal == kernel) return t->names[r].normal;
      if (row.reduceH == kernel) return t->names[r].reduceH;
    }
  }
  return nullptr;
}
