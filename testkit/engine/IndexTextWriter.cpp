/*
 * Composes a print-mode index as one string, record after record in a fixed order, each line
 * closed by the configured line ending. Words are joined by single spaces with no quoting, so a
 * name that contains a space reads as two. Mode lines are written as given; IndexModeLine is the
 * way to get one that matches the columns.
 */
#include "testkit/engine/IndexTextWriter.h"

#include <algorithm>

namespace zr::testkit {

namespace {

std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// Five names at two per line become "a b@", "c d@" and "e": the mark says that the record goes on,
// so the last line must not carry it.
void WriteNames(std::string& out, const std::vector<std::string>& names, size_t perLine,
                const std::string& eol) {
  // An empty list also ends up here and writes a blank line, which keeps the records after it in
  // their places.
  if (perLine == 0 || names.size() <= perLine) {
    out += Join(names, 0, names.size()) + eol;
    return;
  }
  for (size_t i = 0; i < names.size(); i += perLine) {
    const size_t to = std::min(names.size(), i + perLine);
    out += Join(names, i, to);
    out += to < names.size() ? "@" + eol : eol;
  }
}

}  // namespace

std::string IndexText::Build() const {
  std::string out;
  for (const auto& line : preamble) out += line + eol;
  out += opening + eol;
  out += afterOpening + eol;
  out += Join(columns, 0, columns.size()) + eol;
  for (const auto& mode : modes) out += Join(mode, 0, mode.size()) + eol;
  out += closing + eol;
  out += Join(halftoneNames, 0, halftoneNames.size()) + eol;
  WriteNames(out, mediaNames, namesPerLine, eol);
  WriteNames(out, colorDocTypes, namesPerLine, eol);
  WriteNames(out, monoDocTypes, namesPerLine, eol);
  for (const auto& line : trailer) out += line + eol;
  return out;
}

std::vector<std::string> StandardIndexColumns() {
  return {"CMM-ID", "INK-ID", "CorrectExe-ID", "cSMB-ID", "mSMB-ID", "SMB-ID", "bSMB-ID", "ubec_dither",
          "ubec_vinfo", "ink_set", "Micro", "Halftone", "media", "H-RES", "V-RES", "DocType",
          "subType", "OUT_BIT", "cDbG0", "cDbG255", "mDbg0", "mDbg255"};
}

std::vector<std::string> IndexModeLine(const std::map<std::string, std::string>& values,
                                       const std::vector<std::string>& columns) {
  std::vector<std::string> line;
  for (const auto& c : columns) {
    auto it = values.find(c);
    // The placeholder keeps later fields under their own columns. Names in `values` that match no
    // column are dropped.
    line.push_back(it == values.end() ? "-" : it->second);
  }
  return line;
}

}  // namespace zr::testkit
