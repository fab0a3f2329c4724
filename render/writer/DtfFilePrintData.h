// The DTF print-file writer (spool type 6). Between the command resource's
// job, page and end phases it writes the raster body: for every raster line
// of the page and every ink, a 12-byte line record carrying the ink's file
// code and then, when the line has dots, its bit-data records (one one-bit
// record, or a high-bit and a low-bit record for two-bit data). Pixels go
// least significant bit first into little-endian 32-bit words.
//
// Stacked multi-level pages (three or more layers per band) are joined back
// into one two-bit image at the print resolution before they are written.
#pragma once
#include <cstdint>
#include <vector>

#include "render/mlht/MlhtConverter.h"
#include "render/writer/PrintFileData.h"

class CDtfFilePrintData : public CPrintFileData {
 public:
  CDtfFilePrintData() = default;
  ~CDtfFilePrintData() override = default;

  using CPrintFileData::CreatePrintData;
  int StartJob() override;
  int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void* reserved,
                int page_value) override;
  int EndPage(int terminate, int page_value) override;
  int EndJob() override;
  int CreatePrintData(CHTOutputSet& set, int ink_num, int* ink_codes, int flush) override;

  // The job comment (UTF-8) as UTF-16 units and their count in the size
  // parameters; anything missing leaves both as they are.
  int SetCommentLength();
  // Writes lines [start, start + lines) of the record for the inks of the
  // list, after line records for the lines no band covered above start.
  int SpoolPrintData(const HT_DO_OUTPUT_ST* rec, int start, int lines, int ink_num, const int* ink_codes);
  // Line records for every line from the next one to the page's height.
  int SpoolPrintData_End();
  // The file code of an ink: its position in the list looked up in the
  // file's code table; -1 when it has none.
  int ConvertInkCode(const int* ink_codes, int ink_num, int code);

  // Bit-data records of one line of `bytes` bytes: one record for one-bit
  // data (`high` only), the high-bit and low-bit records for two-bit data.
  // Each is a complete record (header and words); an all-zero record is
  // left empty.
  static void GetHalftoneBitData(const uint8_t* line, unsigned int bytes, int bits, std::vector<uint8_t>& high,
                                 std::vector<uint8_t>& low);
  static void GetHalftoneBitDataFsd(const uint8_t* line, unsigned int bytes, std::vector<uint8_t>& record);
  static void GetHalftoneBitDataVsd(const uint8_t* line, unsigned int bytes, std::vector<uint8_t>& high,
                                    std::vector<uint8_t>& low);

 private:
  int SpoolJoined(CHTOutputSet& set, int ink_num, int* ink_codes);
  int SendLineRecord(int32_t code);

  // The page's height for the bottom fill when this page's start set it in
  // the size parameters (stacked and multi-level pages); -1 otherwise.
  int32_t m_announcedHeight = -1;
  std::vector<int32_t> m_codeTable;  // the file code table, read at page start
  CMlhtConverter m_mlht;
  std::vector<uint8_t> m_joined;
  std::vector<uint8_t> m_high, m_low;
};
