// The writer each spool type gets: level 3 for 5, the print files for 6 and
// 7, the level-2 writer for every other value (it hands ink amounts and
// planes to the host for 2 and 3).
#include <gtest/gtest.h>

#include <memory>

#include "render/jobctl/PrintData.h"
#include "render/writer/DtfFilePrintData.h"
#include "render/writer/Rastel2PrintData.h"
#include "render/writer/Rastel3PrintData.h"
#include "render/writer/UvFilePrintData.h"

namespace {

enum class Kind { Rastel2, Rastel3, DtfFile, UvFile };

Kind KindOf(CPrintData* w) {
  if (dynamic_cast<CRastel3Writer*>(w) != nullptr) return Kind::Rastel3;
  if (dynamic_cast<CDtfFilePrintData*>(w) != nullptr) return Kind::DtfFile;
  if (dynamic_cast<CUvFilePrintData*>(w) != nullptr) return Kind::UvFile;
  EXPECT_NE(dynamic_cast<CRastel2PrintData*>(w), nullptr) << "a writer of no known kind";
  return Kind::Rastel2;
}

TEST(WriterFactory, SpoolTypeTable) {
  const struct {
    int spool_type;
    Kind kind;
  } cases[] = {{-1, Kind::Rastel2}, {0, Kind::Rastel2}, {1, Kind::Rastel2},  {2, Kind::Rastel2},
               {3, Kind::Rastel2},  {4, Kind::Rastel2}, {5, Kind::Rastel3},  {6, Kind::DtfFile},
               {7, Kind::UvFile},   {8, Kind::Rastel2}, {255, Kind::Rastel2}};
  int listed[] = {0, 5, 6};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spool_type);
    // The listed types do not choose the writer.
    for (int n : {0, 3}) {
      std::unique_ptr<CPrintData> w(CPrintData::Create(c.spool_type, n, n == 0 ? nullptr : listed));
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(KindOf(w.get()), c.kind);
    }
  }
}

}  // namespace
