// The container in which the halftone stage hands a band's planes to the
// print-data writer. The output records point into buffers the stage owns;
// the set never owns plane memory.
#pragma once
#include <cstdint>
#include <vector>

#include "halftone/api/HTIF_Records.h"

class CHTOutputLayerElement {
 public:
  virtual ~CHTOutputLayerElement() = default;
  std::vector<HT_DO_OUTPUT_ST> conv_output;   // one per conversion
  std::vector<HT_DO_OUTPUT_ST> group_output;  // one per output group: what the writers print
  std::vector<uint8_t*> group_line;           // as many as group_output (stacked stage)
  // The band's place in every record: its first page line and line count
  // (the records' inks and line sizes are the assembly's).
  void PlaceBand(int32_t v_pos, int32_t lines) {
    for (std::vector<HT_DO_OUTPUT_ST>* records : {&group_output, &conv_output})
      for (HT_DO_OUTPUT_ST& o : *records) {
        o.vPos = v_pos;
        o.outputLineNum = lines;
      }
  }
};

class CHTOutputSet {
 public:
  virtual ~CHTOutputSet() = default;
  int32_t v_pos = 0;     // vertical position of the band's first output line
  int32_t line_num = 0;  // output lines the set holds; 0: nothing to write
  std::vector<CHTOutputLayerElement> layers;

  bool HasLines() const { return line_num != 0; }
};
