// Writer of print-mode index texts for tests and sample resources.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace zr::testkit {

struct IndexText {
  std::vector<std::string> preamble{"print-mode index"};
  std::string opening = "//0001";
  std::string afterOpening = "columns and modes follow";
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> modes;  // one line each, fields in column order
  std::string closing = "//";
  std::vector<std::string> halftoneNames;
  std::vector<std::string> mediaNames;  // a leading number, when wanted, is the first entry
  std::vector<std::string> colorDocTypes;
  std::vector<std::string> monoDocTypes;
  // Names per line of the continued records (the line then ends in '@'); 0: one line.
  size_t namesPerLine = 0;
  std::vector<std::string> trailer;
  std::string eol = "\r\n";

  std::string Build() const;
};

// The 22 column names in their usual order.
std::vector<std::string> StandardIndexColumns();

// A print-mode line in the order of `columns` from named values; other columns
// read "-" (a field that is not a number, so the value is absent).
std::vector<std::string> IndexModeLine(const std::map<std::string, std::string>& values,
                                       const std::vector<std::string>& columns);

}  // namespace zr::testkit
