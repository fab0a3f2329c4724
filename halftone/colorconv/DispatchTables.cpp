#include "halftone/colorconv/DispatchTables.h"

#include <array>
#include <cstddef>
#include <utility>

#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/ExpandWalk.h"
#include "halftone/colorconv/NormalWalk.h"
#include "halftone/colorconv/ReduceWalk.h"

void Cnv_ColorConvertDummy(const ColorCvtLutInfo* const*, const void*, IntIntermediateData*, std::uint32_t,
                           std::int32_t, std::int32_t, std::uint32_t, ColorCvtInputLines*, const std::uint8_t* const*,
                           std::int32_t, std::int32_t, std::int32_t) {}

void Cnv_ColorConvertDummyWp(const ColorCvtLutInfo* const*, const void*, IntIntermediateData*, std::uint32_t,
                             std::int32_t, std::int32_t, std::uint32_t, ColorCvtInputLines*,
                             const std::uint8_t* const*, std::int32_t, std::int32_t, std::int32_t) {}

namespace {
using namespace cnv;

template <std::uint32_t... N>
using InkList = std::integer_sequence<std::uint32_t, N...>;
using Inks1And4To16 = InkList<1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;
using Inks4To16 = InkList<4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;
using Inks1And4To12 = InkList<1, 4, 5, 6, 7, 8, 9, 10, 11, 12>;
using Inks4To12 = InkList<4, 5, 6, 7, 8, 9, 10, 11, 12>;
// The 16-colour build converts CMYK to 4..12 and 16 inks only.
using Inks4To12And16 = InkList<4, 5, 6, 7, 8, 9, 10, 11, 12, 16>;

// Slot sources: a family member, the same for user-colour rows (whose E and N
// slots hold the Normal member), or a fixed do-nothing kernel.
template <class Walk>
struct FromFamily {
  template <class Dim, class Ink, class Opt, std::uint32_t N>
  static constexpr ColorCvtKernel kernel = Member<Dim, Ink, Walk, Opt, N>::kernel;
  template <class Dim, class Ink, class Opt, std::uint32_t N>
  static constexpr const char* Name() {
    return !Member<Dim, Ink, Walk, Opt, N>::kExists ? nullptr : kKernelName<Dim, Ink, Walk, Opt, N>.text.data();
  }
};
struct Dummy {
  template <class, class, class, std::uint32_t>
  static constexpr ColorCvtKernel kernel = &Cnv_ColorConvertDummy;
  template <class, class, class, std::uint32_t>
  static constexpr const char* Name() { return "Cnv_ColorConvertDummy"; }
};
struct DummyWp {
  template <class, class, class, std::uint32_t>
  static constexpr ColorCvtKernel kernel = &Cnv_ColorConvertDummyWp;
  template <class, class, class, std::uint32_t>
  static constexpr const char* Name() { return "Cnv_ColorConvertDummyWp"; }
};

// The 1-ink row of the pattern-dither tables, whose kernels are all null.
enum class LeadingNullRow { No, Yes };

template <class Dim, class Ink, class Opt, class E, class Nm, class R, LeadingNullRow Lead, std::uint32_t... N>
struct Table {
  static constexpr std::size_t kLead = Lead == LeadingNullRow::Yes ? 1 : 0;
  static constexpr std::size_t kRows = kLead + sizeof...(N);
  using Rows = std::array<ColorCvtFuncEntry, kRows + 1>;
  using Names = std::array<CnvRowNames, kRows + 1>;

  static constexpr Rows MakeRows() {
    Rows rows{};
    std::size_t i = 0;
    if (kLead) rows[i++] = {1, nullptr, nullptr, nullptr};
    ((rows[i++] = {N, E::template kernel<Dim, Ink, Opt, N>, Nm::template kernel<Dim, Ink, Opt, N>,
                   R::template kernel<Dim, Ink, Opt, N>}),
     ...);
    rows[i] = {kCnvTableEnd, nullptr, nullptr, nullptr};
    return rows;
  }
  static constexpr Names MakeNames() {
    Names names{};
    std::size_t i = 0;
    if (kLead) names[i++] = {nullptr, nullptr, nullptr};
    ((names[i++] = {E::template Name<Dim, Ink, Opt, N>(), Nm::template Name<Dim, Ink, Opt, N>(),
                    R::template Name<Dim, Ink, Opt, N>()}),
     ...);
    names[i] = {nullptr, nullptr, nullptr};
    return names;
  }
  static constexpr Rows kRowData = MakeRows();
  static constexpr Names kNameData = MakeNames();
};

template <class Dim, class Ink, class Opt, class E, class Nm, class R, LeadingNullRow Lead, class List>
struct TableFor;
template <class Dim, class Ink, class Opt, class E, class Nm, class R, LeadingNullRow Lead, std::uint32_t... N>
struct TableFor<Dim, Ink, Opt, E, Nm, R, Lead, InkList<N...>> {
  using type = Table<Dim, Ink, Opt, E, Nm, R, Lead, N...>;
};

using E_ = FromFamily<WalkExpandH2NxV2>;
using N_ = FromFamily<WalkNormal>;
using R_ = FromFamily<WalkReduceH>;
constexpr auto kNo = LeadingNullRow::No;
constexpr auto kYes = LeadingNullRow::Yes;

// Plain tables: E / N / R of one family.
template <class Dim, class Ink, class Opt, LeadingNullRow Lead, class List>
using Plain = typename TableFor<Dim, Ink, Opt, E_, N_, R_, Lead, List>::type;
// User-colour tables: the Normal member in E and N, nothing on halving.
template <class Dim, class Ink, class Opt, LeadingNullRow Lead, class List>
using User = typename TableFor<Dim, Ink, Opt, N_, N_, Dummy, Lead, List>::type;

using T3D = Plain<Dim3D, Ink8, OptPlain, kNo, Inks1And4To16>;
using T16B3D = Plain<Dim3D, Ink16, OptPlain, kNo, Inks1And4To16>;
using T3DPd = Plain<Dim3D, Ink8, OptPd, kYes, Inks4To12>;
using T3DWp = TableFor<Dim3D, Ink8, OptWp, E_, N_, DummyWp, kNo, Inks1And4To12>::type;
using T4D = Plain<Dim4D, Ink8, OptPlain, kNo, Inks4To16>;
using T16B4D = Plain<Dim4D, Ink16, OptPlain, kNo, Inks4To16>;
using T4DPd = Plain<Dim4D, Ink8, OptPd, kNo, Inks4To12>;
using T4DUw = TableFor<Dim4D, Ink8, OptUnderWhite, E_, N_, Dummy, kNo, Inks4To12>::type;
using T4DUwPd = TableFor<Dim4D, Ink8, OptUnderWhitePd, E_, N_, Dummy, kNo, Inks4To12>::type;
using T3DUser = User<Dim3D, Ink8, OptUser, kNo, Inks1And4To16>;
using T16B3DUser = User<Dim3D, Ink16, OptUser, kNo, Inks1And4To16>;
using T3DUserPd = User<Dim3D, Ink8, OptUserPd, kYes, Inks4To12>;
using T4DUser = User<Dim4D, Ink8, OptUser, kNo, Inks4To16>;
using T16B4DUser = User<Dim4D, Ink16, OptUser, kNo, Inks4To16>;
using T4DUserPd = User<Dim4D, Ink8, OptUserPd, kNo, Inks4To12>;
using T4DUserUw = User<Dim4D, Ink8, OptUserUnderWhite, kNo, Inks4To12>;
using T4DUserUwPd = User<Dim4D, Ink8, OptUserUnderWhitePd, kNo, Inks4To12>;

template <class T>
constexpr CnvDispatchTable Describe(const char* name) {
  return {name, T::kRowData.data(), T::kNameData.data(), static_cast<std::uint32_t>(T::kRows)};
}

// In CnvTableId order.
constexpr CnvDispatchTable kTables[kCnvTableCount] = {
    Describe<T3D>("Color3DFuncTable"),
    Describe<T16B3D>("Color16B3DFuncTable"),
    Describe<T3DPd>("Color3DPatternDFuncTable"),
    Describe<T3DWp>("Color3DWprintFuncTable"),
    Describe<T4D>("Color4DFuncTable"),
    Describe<T16B4D>("Color16B4DFuncTable"),
    Describe<T4DPd>("Color4DPatternDFuncTable"),
    Describe<T4DUw>("Color4DUnderWhiteFuncTable"),
    Describe<T4DUwPd>("Color4DUnderWhitePatternDFuncTable"),
    Describe<T3DUser>("Color3DUserSpecFuncTable"),
    Describe<T16B3DUser>("Color16B3DUserSpecFuncTable"),
    Describe<T3DUserPd>("Color3DUserSpecPatternDFuncTable"),
    Describe<T4DUser>("Color4DUserSpecFuncTable"),
    Describe<T16B4DUser>("Color16B4DUserSpecFuncTable"),
    Describe<T4DUserPd>("Color4DUserSpecPatternDFuncTable"),
    Describe<T4DUserUw>("Color4DUserSpecUnderWhiteFuncTable"),
    Describe<T4DUserUwPd>("Color4DUserSpecUnderWhitePatternDFuncTable"),
};

// The 16-colour build: the same tables and members, its CMYK tables without
// the rows for 13 to 15 inks.
using T4D16 = Plain<Dim4D, Ink8, OptPlain, kNo, Inks4To12And16>;
using T16B4D16 = Plain<Dim4D, Ink16, OptPlain, kNo, Inks4To12And16>;
using T4DUser16 = User<Dim4D, Ink8, OptUser, kNo, Inks4To12And16>;
using T16B4DUser16 = User<Dim4D, Ink16, OptUser, kNo, Inks4To12And16>;

constexpr CnvDispatchTable kTables16[kCnvTableCount] = {
    kTables[0],
    kTables[1],
    kTables[2],
    kTables[3],
    Describe<T4D16>("Color4DFuncTable"),
    Describe<T16B4D16>("Color16B4DFuncTable"),
    kTables[6],
    kTables[7],
    kTables[8],
    kTables[9],
    kTables[10],
    kTables[11],
    Describe<T4DUser16>("Color4DUserSpecFuncTable"),
    Describe<T16B4DUser16>("Color16B4DUserSpecFuncTable"),
    kTables[14],
    kTables[15],
    kTables[16],
};

static_assert(T3D::kRows == 14 && T4D::kRows == 13 && T3DPd::kRows == 10 && T3DWp::kRows == 10 &&
              T4DUw::kRows == 9);
static_assert(T3D::kRowData[T3D::kRows].inkCount == kCnvTableEnd);

}  // namespace

const CnvDispatchTable* Cnv_GetDispatchTable(CnvTableId id) { return Cnv_GetDispatchTableOf(CnvBuild::Colors32, id); }

const CnvDispatchTable* Cnv_GetDispatchTableOf(CnvBuild build, CnvTableId id) {
  const auto i = static_cast<std::uint32_t>(id);
  if (i >= kCnvTableCount) return nullptr;
  return build == CnvBuild::Colors16 ? &kTables16[i] : &kTables[i];
}

const ColorCvtFuncEntry* const* Cnv_GetFuncTables(CnvBuild build) {
  static const auto tables = [] {
    std::array<std::array<const ColorCvtFuncEntry*, kCnvTableCount>, 2> t{};
    for (std::uint32_t i = 0; i < kCnvTableCount; ++i) {
      t[0][i] = kTables[i].rows;
      t[1][i] = kTables16[i].rows;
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
  for (const CnvDispatchTable& t : kTables) {
    for (std::uint32_t r = 0; r < t.rowCount; ++r) {
      const ColorCvtFuncEntry& row = t.rows[r];
      if (row.expandH2NxV2 == kernel) return t.names[r].expandH2NxV2;
      if (row.normal == kernel) return t.names[r].normal;
      if (row.reduceH == kernel) return t.names[r].reduceH;
    }
  }
  return nullptr;
}
