// The UV print-file writer (spool type 7). Its body has no record headers:
// every raster line of the page, top to bottom, holds one fixed-length record
// of halftone bytes per output ink, in the writer's output order; lines and
// inks without data are zero records. The file's header comes from the
// command resource, which refers to the sizes this writer publishes.
//
// Before the stage starts a page, the writer folds all output groups into
// one that holds every ink of the print mode, finds which special inks are
// really printed (colour inks, ink 218 and the varnish, ink 217) and fixes
// the output order from them.
#pragma once
#include <cstdint>
#include <vector>

#include "render/writer/PrintFileData.h"

class CUvFilePrintData : public CPrintFileData {
 public:
  static constexpr int32_t kInk218 = 218;
  static constexpr int32_t kVarnish = 217;
  static constexpr int kConvMax = 10;

  CUvFilePrintData() = default;
  ~CUvFilePrintData() override = default;

  using CPrintFileData::CreatePrintData;
  int PreStartPage(CCorvelStructCTRL* holder) override;
  int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void* reserved,
                int page_value) override;
  int EndPage(int terminate, int page_value) override;
  int EndJob() override;
  int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) override;

  // Which of colour inks, ink 218 and the varnish the page prints, and the
  // output order that follows; also collects each conversion's inks.
  int SetExistDataFrag(CCorvelStructCTRL* holder);
  // A page whose only ink with a duty is the varnish.
  bool IsVarnishOnly();
  int SetOutInkOrder();
  // Publishes the body size (height x line length x output inks + header).
  int SetDataSize(int height, int line_bytes);
  int FillBottomBlankData();
  int SpoolPrintData(const HT_DO_OUTPUT_ST* rec, int start, int lines, int ink_num, const int* ink_codes);

  bool ColorPresent() const { return m_colorPresent != 0; }
  bool Ink218Present() const { return m_ink218Present != 0; }
  bool VarnishPresent() const { return m_varnishPresent != 0; }
  const std::vector<int32_t>& OutInkOrder() const { return m_outOrder; }

 private:
  // The record length (parameter 2347) and a zero record of it.
  int ZeroRecord(int32_t* line);
  // Sends `count` lines of `inks` zero records.
  int SendZeroLines(int64_t count, int inks);

  int32_t m_height = 0;
  int32_t m_lineBytes = 0;
  std::vector<int32_t> m_allInks;                  // the merged group's inks
  std::vector<std::vector<int32_t>> m_convInks;    // per conversion, its printed inks
  int32_t m_colorPresent = 0, m_ink218Present = 0, m_varnishPresent = 0;
  std::vector<int32_t> m_outOrder;
  std::vector<uint8_t> m_zeros;  // one zero record
};
