/*
 * Gives the print-file writers their common output and record handling: spooler replies become
 * result codes, and band records are checked and measured. PlaneLine in the header trusts a
 * record's pointer and sizes, so RecordUsable belongs before it.
 */
#include "render/writer/PrintFileData.h"

#include <climits>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "render/params/IPrtInfoSet.h"

int CPrintFileData::DeleteInstance() {
  const int r = CPrintDataBase::DeleteInstance();
  if (r == ZRHR_OK) ReleaseObjects();
  return r;
}

int CPrintFileData::SendChunk(const void* data, size_t size) {
  if (size == 0) return ZRHR_OK;
  // The spooler takes an int length, so a larger size is refused before the cast below could
  // change it; an empty chunk succeeds even without a spooler.
  if (!m_spooler || size > static_cast<size_t>(INT_MAX)) return kOutputRefused;
  auto* bytes = static_cast<signed char*>(const_cast<void*>(data));
  return m_spooler->SendRASTELData(bytes, static_cast<int>(size)) != 0 ? ZRHR_OK : kOutputRefused;
}

int CPrintFileData::EnterApi() { return m_spooler && m_spooler->SetEnterApiMaker() == 1 ? ZRHR_OK : kOutputRefused; }

int CPrintFileData::EnterBand(int* ink_num, const int** ink_codes) {
#if ZR_RDQ3
  constexpr PARAM_ID kIdInkTable = 2345;
  // Kept in a member because *ink_codes points into it; the next EnterBand replaces the table and
  // ends that pointer's life.
  m_inkTable = ReadInts(kIdInkTable);
  if (m_inkTable.empty()) return Fail(ZRHR_ERR_INTERNAL, "Print file ink table is missing\n");
  *ink_num = static_cast<int>(m_inkTable.size());
  *ink_codes = m_inkTable.data();
#else
  (void)ink_num;
  (void)ink_codes;
#endif
  return EnterApi();
}

int CPrintFileData::WriteInt(PARAM_ID id, int32_t value) {
  if (m_prt == nullptr) return ZRHR_ERR_INTERNAL;
  return m_prt->SetValue(id, &value, 1, 0);
}

const ZRHR_IMAGE_INFO* CPrintFileData::FirstImage() const {
  if (m_holder == nullptr || m_holder->GetImageNum() < 1) return nullptr;
  const ZRHR_IMAGE_INFO* im = m_holder->GetImageInfo();
  return im->image_res_x > 0 && im->image_res_y > 0 ? im : nullptr;
}

int CPrintFileData::PlaneOf(const HT_DO_OUTPUT_ST& rec, int32_t code) {
  for (int k = 0; k < rec.inkNum && k < HT_MAX_INK; ++k)
    if (rec.inkCode[k] == code) return k;
  return -1;
}

int CPrintFileData::PlaneLineBytes(const HT_DO_OUTPUT_ST& rec) {
  // outputLineSize covers one line of all planes together: 400 bytes with 4 inks give 100 per
  // plane.
  return rec.inkNum > 0 ? rec.outputLineSize / rec.inkNum : 0;
}

bool CPrintFileData::RecordUsable(const HT_DO_OUTPUT_ST& rec) {
  return rec.outputData != nullptr && rec.inkNum >= 0 && rec.inkNum <= HT_MAX_INK && rec.outputLineSize >= 0 &&
         rec.outputLineNum >= 0 && rec.inkOffset >= 0;
}
