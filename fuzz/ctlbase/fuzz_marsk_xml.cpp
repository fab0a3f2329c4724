// The flat XML document's readers over any text, with names taken from the
// input too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "printerctl/ZRMarskCommon/ZRMarskXml.h"

// Reads one document by name, round-trips a copy through the encoder and decoder, and writes last,
// so the reads see the input unaltered; no result is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  // The first line, cut to 16 bytes, stays in the text too: "ab\n<x>" gives "ab", a leading
  // newline an empty name.
  const std::string name = cut == std::string::npos ? "item" : text.substr(0, cut).substr(0, 16);
  ZRMarskXml doc(text);
  doc.GetElement<int>(name);
  doc.GetElement<float>(name);
  doc.GetElement<unsigned long>(name);
  doc.GetElement<std::string>(name);
  doc.GetArrayElement(name, "item");
  doc.GetArrayElement("list", name);
  std::string copy = text;
  ZRMarskXml::EncodeSafeXmlString(copy);
  ZRMarskXml::DecodeSafeXmlString(copy);
  doc.SetElement(name, "v");
  return 0;
}
