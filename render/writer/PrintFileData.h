// What the two print-file writers (spool types 6 and 7) share. Neither drives
// a printer: both turn the halftone stage's planes into the body of a file
// that the host receives through its command callback, between the job, page
// and end phases of the command resource. Both keep the raster line they
// write next, so that lines no band covered are still written, and both take
// only halftoned bands from the stage (pre-halftoned host data is refused).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/pagerecords/BuildVariant.h"
#include "render/writer/PrintDataBase.h"

class CPrintFileData : public CPrintDataBase {
 public:
  using CPrintDataBase::CreatePrintData;
#if !ZR_RDQ3
  // Host data given already halftoned has no place in a print file. (In the
  // Q3 family band records are how the stage hands its planes over; host
  // data given halftoned never reaches a writer there.)
  int CreatePrintData(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int) override {
    return ZRHR_ERR_ARGUMENT;
  }
#endif
  int DeleteInstance() override;

  // The raster line of the page the body reaches next.
  int NextLine() const { return m_nextLine; }

 protected:
  // One chunk to the host; 0x0D000000 when it is refused.
  int SendChunk(const void* data, size_t size);
  // The API-entry marker; 0x0D000000 when the output refuses it.
  int EnterApi();
  // The marker before a band's data, and the inks the band is written in
  // (*ink_num, *ink_codes: the writer's own list as given). The Q3 family
  // writes the print-file ink table (2345) in its order instead: 0x7F000000
  // without one.
  int EnterBand(int* ink_num, const int** ink_codes);
  // Sets an int parameter; the store's code.
  int WriteInt(PARAM_ID id, int32_t value);
  // The page's first image, null when the page has none or its resolution
  // cannot divide.
  const ZRHR_IMAGE_INFO* FirstImage() const;
  // Index of the plane of `code` in the record, -1 without one.
  static int PlaneOf(const HT_DO_OUTPUT_ST& rec, int32_t code);
  // Bytes of one plane line, 0 for a record without planes.
  static int PlaneLineBytes(const HT_DO_OUTPUT_ST& rec);
  static const uint8_t* PlaneLine(const HT_DO_OUTPUT_ST& rec, int plane, int line) {
    return rec.outputData + int64_t{line} * PlaneLineBytes(rec) + int64_t{plane} * rec.inkOffset;
  }
  // A band record the writer can read: non-null data, a plane count within
  // bounds, no negative sizes.
  static bool RecordUsable(const HT_DO_OUTPUT_ST& rec);

  int32_t m_nextLine = 0;
#if ZR_RDQ3
  std::vector<int32_t> m_inkTable;  // 2345, as the band read it
#endif
};
