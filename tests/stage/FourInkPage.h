// The page most stage suites start from: one 64 x 512 image converted to
// four inks (201 to 204) printed as one output group, on a holder that reads
// the suite's parameter store.
#pragma once

#include "render/pagerecords/CorvelStructCTRL.h"
#include "testkit/stage/StageSetup.h"
#include "tests/pagerecords/PageFixture.h"

namespace zr::stagetest {

inline void FourInkPage(zr::testkit::FakePrtInfoSet& store, CCorvelStructCTRL& holder, zr::pagetest::Page& page) {
  holder.SetPrtInfoSet(&store);
  holder.SetOutputMode(0);
  page.images[0].image_size_x = 64;
  page.images[0].image_size_y = 512;
  page.convs.clear();
  page.conv_inks.clear();
  page.customs.clear();
  page.AddConv(0, {201, 202, 203, 204});
  page.AddGroup({201, 202, 203, 204}, {0});
}

}  // namespace zr::stagetest
