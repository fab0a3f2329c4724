/*
 * Builds the Rastel3 block and walks its sections to check their order and the size of the LUT
 * section. One test calls the builder directly, for one and for two intents, through a job that
 * also owns the read controller; the other goes through the public job start. Both then fetch the
 * block and hand it to a small section reader that does not depend on the code under test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Rastel3.h"
#include "halftone/engine/qvs8/Qvs8Slut.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

// Identifiers of the block's sections in order, read apart from the writer.
std::vector<uint32_t> Sections(const uint8_t* b, uint32_t size) {
  // Assembles a little-endian word byte by byte, so the result depends neither on the host's byte
  // order nor on alignment.
  auto u32 = [b](uint32_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  };
  std::vector<uint32_t> ids;
  // The bound guarantees that a whole 8-byte header can be read. A section's length leaves its
  // header out: a first section of 1048592 bytes puts the next header at 1048600.
  for (uint32_t at = 0; at + 8 <= size;) {
    const uint32_t id = u32(at), n = u32(at + 4);
    ids.push_back(id);
    // The closing pair of zeros is recorded before the loop ends, so a last identifier of 0 tells
    // the caller that the walk reached the terminator.
    if (id == 0 && n == 0) break;
    at += 8 + n;
  }
  return ids;
}

struct Rastel3Job : Q8Job {
  Rastel3Job(bool twoIntents) {
    UseRhResources(host, halftone);
    if (twoIntents) option.intchg_intent_type = kText;
  }
  const QvsRastel3Data* Build(uint32_t lutType, uint32_t count) {
    if (Create(0) != 0) return nullptr;
    MgrMemMgr* mem = Inst()->mem_mgr;
    colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 3, mem);
    rc = QVSCreateResReadController(&Inst()->cb, mem);
    // The controller is already stored in the member, so the destructor releases it even when a
    // step here fails.
    if (rc == nullptr || QVSFindPrintMode(rc, &Inst()->halftone, Inst()->mdf_intent) != 0 ||
        QVSReadAllResource(rc, colours) != 0) {
      return nullptr;
    }
    return QVSBuildRASTEL3Data(Inst(), rc, lutType, count, colours, mem);
  }
  // Runs before the Q8Job part is destroyed, so the controller is released ahead of whatever the
  // base tears down.
  ~Rastel3Job() {
    if (rc != nullptr) QVSDeleteResReadController(rc);
  }
  CgrClrMgr* colours = nullptr;
  QvsReadController* rc = nullptr;
};

TEST(Qvs8Rastel3Test, OneAndTwoIntents) {
  for (bool two : {false, true}) {
    Rastel3Job job(two);
    const QvsRastel3Data* r3 = job.Build(3, 64);
    ASSERT_NE(r3, nullptr) << two << " " << DetailNow();
    uint8_t* block = nullptr;
    int32_t size = 0;
    ASSERT_EQ(QVSGetSlut(r3, &block, &size), 0u);
    const std::vector<uint32_t> ids = Sections(block, static_cast<uint32_t>(size));
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(ids[0], 0x10u);
    EXPECT_EQ(ids[1], two ? 0x11u : kQvsSlutGrid);
    EXPECT_EQ(ids.back(), 0u);
    // LUT section: header, then 16 bytes, then 64^3 points of 4 inks.
    EXPECT_EQ(block[4] | block[5] << 8 | block[6] << 16, 16u + 64 * 64 * 64 * 4);
  }
  // A second job, because the 4D request needs two intents and a build of its own.
  Rastel3Job four(true);
  EXPECT_EQ(four.Build(4, 32), nullptr) << "two intents with a 4D LUT";
  EXPECT_EQ(QVSGetSlut(nullptr, nullptr, nullptr), 7101u);
}

// Through the job start: the block takes the conversion's 3D LUT on 64 points.
TEST(Qvs8Rastel3Test, JobStartBuildsTheBlock) {
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  ASSERT_EQ(job.Create(2), 0u);
  ASSERT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
  unsigned char* block = nullptr;
  int32_t size = 0;
  ASSERT_EQ(QVS_GetSlut(job.handle, &block, &size), 0u);
  const std::vector<uint32_t> ids = Sections(block, static_cast<uint32_t>(size));
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids[0], 0x10u);
  EXPECT_EQ(ids[1], kQvsSlutGrid);
  // The length is 16 + 1048576 = 1048592, or 0x100010, so the three low bytes of the field are
  // enough to compare it.
  EXPECT_EQ(block[4] | block[5] << 8 | block[6] << 16, 16u + 64 * 64 * 64 * 4);
  EXPECT_EQ(ids.back(), 0u);
  // Bands need the Rastel2 data: a Rastel3-only job has no halftone controller.
  EXPECT_EQ(job.Inst()->ht_ctrl, nullptr);
}

}  // namespace
}  // namespace zr::hte::q8test
