// How the dispatch tables are built from the kernel families, for the table
// sources only (never installed). Each table source instantiates the members of
// a few tables and defines their descriptors; DispatchTables.cpp only takes
// their addresses. Kernels are spread over several sources so they compile in
// parallel: instantiating all of them in one file made it the longest step of
// a cold build.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/ExpandWalk.h"
#include "halftone/colorconv/KernelTraits.h"
#include "halftone/colorconv/NormalWalk.h"
#include "halftone/colorconv/ReduceWalk.h"

namespace cnv::dispatch {

template <std::uint32_t... N>
using InkList = std::integer_sequence<std::uint32_t, N...>;
using Inks1And4To16 = InkList<1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;
using Inks4To16 = InkList<4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;
using Inks1And4To12 = InkList<1, 4, 5, 6, 7, 8, 9, 10, 11, 12>;
using Inks4To12 = InkList<4, 5, 6, 7, 8, 9, 10, 11, 12>;
// The 16-colour build converts to 4..12 and 16 inks only (RGB also to 1),
// and to 8-bit ink amounts only: its 16-bit tables have no rows.
using Inks4To12And16 = InkList<4, 5, 6, 7, 8, 9, 10, 11, 12, 16>;
using Inks1And4To12And16 = InkList<1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16>;
using NoInks = InkList<>;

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
inline constexpr auto kNo = LeadingNullRow::No;
inline constexpr auto kYes = LeadingNullRow::Yes;

// Plain tables: E / N / R of one family.
template <class Dim, class Ink, class Opt, LeadingNullRow Lead, class List>
using Plain = typename TableFor<Dim, Ink, Opt, E_, N_, R_, Lead, List>::type;
// User-colour tables: the Normal member in E and N, nothing on halving.
template <class Dim, class Ink, class Opt, LeadingNullRow Lead, class List>
using User = typename TableFor<Dim, Ink, Opt, N_, N_, Dummy, Lead, List>::type;

// The pattern-dither tables' shapes, over the option: both generations' members
// fill the same rows and slots (the older generation's reuse test has no
// uniform term), so each shape is written once for both.
template <class Opt>
using Pd3D = Plain<Dim3D, Ink8, Opt, kYes, Inks4To12>;
template <class Opt>
using Pd4D = Plain<Dim4D, Ink8, Opt, kNo, Inks4To12>;
template <class Opt>
using UnderWhitePd4D = typename TableFor<Dim4D, Ink8, Opt, E_, N_, Dummy, kNo, Inks4To12>::type;
template <class Opt>
using UserPd3D = User<Dim3D, Ink8, Opt, kYes, Inks4To12>;
template <class Opt>
using UserPd4D = User<Dim4D, Ink8, Opt, kNo, Inks4To12>;

template <class T>
constexpr CnvDispatchTable Describe(const char* name) {
  return {name, T::kRowData.data(), T::kNameData.data(), static_cast<std::uint32_t>(T::kRows)};
}

// The descriptors, each defined (constant-initialised) by one table source.
// Tables named ...16 are the 16-colour build's plain and user-colour tables
// (fewer rows, and none at all for 16-bit ink amounts); it shares every other
// table with the 32-colour build. Tables named ...Older are the pattern-dither
// tables of the older generation's 16-colour build.
extern const CnvDispatchTable kColor3D;
extern const CnvDispatchTable kColor16B3D;
extern const CnvDispatchTable kColor3DPatternD;
extern const CnvDispatchTable kColor3DWprint;
extern const CnvDispatchTable kColor4D;
extern const CnvDispatchTable kColor16B4D;
extern const CnvDispatchTable kColor4DPatternD;
extern const CnvDispatchTable kColor4DUnderWhite;
extern const CnvDispatchTable kColor4DUnderWhitePatternD;
extern const CnvDispatchTable kColor3DUserSpec;
extern const CnvDispatchTable kColor16B3DUserSpec;
extern const CnvDispatchTable kColor3DUserSpecPatternD;
extern const CnvDispatchTable kColor4DUserSpec;
extern const CnvDispatchTable kColor16B4DUserSpec;
extern const CnvDispatchTable kColor4DUserSpecPatternD;
extern const CnvDispatchTable kColor4DUserSpecUnderWhite;
extern const CnvDispatchTable kColor4DUserSpecUnderWhitePatternD;
extern const CnvDispatchTable kColor3D16;
extern const CnvDispatchTable kColor16B3D16;
extern const CnvDispatchTable kColor3DUserSpec16;
extern const CnvDispatchTable kColor16B3DUserSpec16;
extern const CnvDispatchTable kColor4D16;
extern const CnvDispatchTable kColor16B4D16;
extern const CnvDispatchTable kColor4DUserSpec16;
extern const CnvDispatchTable kColor16B4DUserSpec16;
// The older generation's 16-colour build: the 16-colour tables with its own
// pattern-dither members.
extern const CnvDispatchTable kColor3DPatternDOlder;
extern const CnvDispatchTable kColor3DUserSpecPatternDOlder;
extern const CnvDispatchTable kColor4DPatternDOlder;
extern const CnvDispatchTable kColor4DUnderWhitePatternDOlder;
extern const CnvDispatchTable kColor4DUserSpecPatternDOlder;
extern const CnvDispatchTable kColor4DUserSpecUnderWhitePatternDOlder;

}  // namespace cnv::dispatch
