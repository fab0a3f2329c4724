#include "halftone/colorconv/DispatchTables.h"

#include <array>
#include <cstddef>

#include "halftone/colorconv/DispatchTableBuild.h"

// A library whose engines write no 16-bit ink quantities (the older
// generation's) builds this file with ZR_CNV_INK16 set to 0: the 32-colour
// build's 16-bit tables are then the empty ones, and nothing names their
// members, which stay out of that library.
#ifndef ZR_CNV_INK16
#define ZR_CNV_INK16 1
#endif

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
// The 32-colour build's 16-bit tables: 3D, 4D, 3D user colour, 4D user colour.
#if ZR_CNV_INK16
constexpr const CnvDispatchTable* k16B[4] = {&kColor16B3D, &kColor16B4D, &kColor16B3DUserSpec,
                                             &kColor16B4DUserSpec};
#else
constexpr const CnvDispatchTable* k16B[4] = {&kColor16B3D16, &kColor16B4D16, &kColor16B3DUserSpec16,
                                             &kColor16B4DUserSpec16};
#endif
constexpr TableList kTables = {
    &kColor3D,
    k16B[0],
    &kColor3DPatternD,
    &kColor3DWprint,
    &kColor4D,
    k16B[1],
    &kColor4DPatternD,
    &kColor4DUnderWhite,
    &kColor4DUnderWhitePatternD,
    &kColor3DUserSpec,
    k16B[2],
    &kColor3DUserSpecPatternD,
    &kColor4DUserSpec,
    k16B[3],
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

// The older generation's 16-colour build: its own pattern-dither members.
constexpr TableList WithOlderPatternDither(TableList t) {
  t[static_cast<std::size_t>(CnvTableId::Color3DPatternDFuncTable)] = &kColor3DPatternDOlder;
  t[static_cast<std::size_t>(CnvTableId::Color3DUserSpecPatternDFuncTable)] = &kColor3DUserSpecPatternDOlder;
  t[static_cast<std::size_t>(CnvTableId::Color4DPatternDFuncTable)] = &kColor4DPatternDOlder;
  t[static_cast<std::size_t>(CnvTableId::Color4DUnderWhitePatternDFuncTable)] = &kColor4DUnderWhitePatternDOlder;
  t[static_cast<std::size_t>(CnvTableId::Color4DUserSpecPatternDFuncTable)] = &kColor4DUserSpecPatternDOlder;
  t[static_cast<std::size_t>(CnvTableId::Color4DUserSpecUnderWhitePatternDFuncTable)] =
      &kColor4DUserSpecUnderWhitePatternDOlder;
  return t;
}
constexpr TableList kTables16Older = WithOlderPatternDither(kTables16);

constexpr const TableList& TablesOf(CnvBuild build) {
  return build == CnvBuild::Colors16 ? kTables16 : build == CnvBuild::Colors16Older ? kTables16Older : kTables;
}

}  // namespace

const CnvDispatchTable* Cnv_GetDispatchTable(CnvTableId id) { return Cnv_GetDispatchTableOf(CnvBuild::Colors32, id); }

const CnvDispatchTable* Cnv_GetDispatchTableOf(CnvBuild build, CnvTableId id) {
  const auto i = static_cast<std::uint32_t>(id);
  if (i >= kCnvTableCount) return nullptr;
  return TablesOf(build)[i];
}

const ColorCvtFuncEntry* const* Cnv_GetFuncTables(CnvBuild build) {
  static const auto tables = [] {
    std::array<std::array<const ColorCvtFuncEntry*, kCnvTableCount>, 3> t{};
    for (CnvBuild b : {CnvBuild::Colors32, CnvBuild::Colors16, CnvBuild::Colors16Older})
      for (std::uint32_t i = 0; i < kCnvTableCount; ++i) t[static_cast<std::size_t>(b)][i] = TablesOf(b)[i]->rows;
    return t;
  }();
  const auto b = static_cast<std::size_t>(build);
  return tables[b < tables.size() ? b : 0].data();
}

const ColorCvtFuncEntry* Cnv_GetFuncTable(CnvTableId id) {
  const CnvDispatchTable* t = Cnv_GetDispatchTable(id);
  return t == nullptr ? nullptr : t->rows;
}

const char* Cnv_GetKernelName(ColorCvtKernel kernel) {
  if (kernel == nullptr) return nullptr;
  // Every 16-colour table is a 32-colour one but the older pattern-dither ones.
  for (const TableList* list : {&kTables, &kTables16Older}) {
    for (const CnvDispatchTable* t : *list) {
      for (std::uint32_t r = 0; r < t->rowCount; ++r) {
        const ColorCvtFuncEntry& row = t->rows[r];
        if (row.expandH2NxV2 == kernel) return t->names[r].expandH2NxV2;
        if (row.normal == kernel) return t->names[r].normal;
        if (row.reduceH == kernel) return t->names[r].reduceH;
      }
    }
  }
  return nullptr;
}
