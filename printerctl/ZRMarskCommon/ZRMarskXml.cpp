/*
 * Keeps a flat document as one string, text_. The setters wrap a value in its tags and hand it to
 * Append, which places it just before the closing root tag, while the getters search the same
 * string for tags. Values go in as they stand, so applying the SafeXmlString helpers is left to
 * the caller.
 */
#include "printerctl/ZRMarskCommon/ZRMarskXml.h"

#include <fstream>

#include "printerctl/ZRMarskCommon/StdUtil.h"

const char* const ZRMarskXml::kPayloadTag = "payload";

// An empty document gets its root here. Otherwise the text is cut at the first closing root tag,
// which also drops whatever followed it, and the root is closed again after the new element.
void ZRMarskXml::Append(const std::string& element) {
  std::string doc;
  if (text_.empty()) {
    doc = OpeningTag(kPayloadTag);
  } else {
    const auto end = text_.find(ClosingTag(kPayloadTag));
    doc = end == std::string::npos ? text_ : text_.substr(0, end);
  }
  doc += element;
  doc += ClosingTag(kPayloadTag);
  text_ = std::move(doc);
}

// Setting a name that is already present adds a second element, and since lookup takes the first
// match, the older value is still the one read.
void ZRMarskXml::SetElement(const std::string& name, const std::string& value) {
  Append(OpeningTag(name) + value + ClosingTag(name));
}
void ZRMarskXml::SetElement(const std::string& name, const char* value) {
  SetElement(name, std::string(value != nullptr ? value : ""));
}
void ZRMarskXml::SetElement(const std::string& name, int value) { SetElement(name, std::to_string(value)); }
void ZRMarskXml::SetElement(const std::string& name, long value) { SetElement(name, std::to_string(value)); }
void ZRMarskXml::SetElement(const std::string& name, unsigned int value) {
  SetElement(name, std::to_string(value));
}

bool ZRMarskXml::Content(const std::string& name, std::string& content) const {
  const std::string open = OpeningTag(name);
  const auto at = text_.find(open);
  if (at == std::string::npos) return false;
  const auto start = at + open.size();
  const auto close = text_.find(ClosingTag(name));
  if (close == std::string::npos || close < start) content = text_.substr(start);
  else content = text_.substr(start, close - start);
  return true;
}

void ZRMarskXml::SetArrayElement(const std::string& arrayName, const std::deque<std::string>& items,
                                 const std::string& itemName) {
  std::string element = OpeningTag(arrayName);
  for (const std::string& item : items) element += OpeningTag(itemName) + item + ClosingTag(itemName);
  element += ClosingTag(arrayName);
  Append(element);
}

std::deque<std::string> ZRMarskXml::GetArrayElement(const std::string& arrayName,
                                                    const std::string& itemName) const {
  std::deque<std::string> items;
  const std::string content = GetElement<std::string>(arrayName);
  if (content.empty()) return items;
  const std::string open = OpeningTag(itemName);
  const std::string close = ClosingTag(itemName);
  std::size_t pos = 0;
  // With item tags of 3 and 4 characters around "a" and then "b", the first round takes one
  // character at 3 and moves pos to 8, the second takes one at 11. Adding at the front leaves "b"
  // before "a".
  for (;;) {
    const auto o = content.find(open, pos);
    const auto c = content.find(close, pos);
    if (o == std::string::npos || c == std::string::npos) break;
    const auto start = o + open.size();
    // A closing tag before the item's start, or right at it, ends the list.
    if (c <= start) break;
    items.push_front(content.substr(start, c - start));
    pos = c + close.size();
  }
  return items;
}

void ZRMarskXml::WriteXML(const std::string& path) const {
  std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.is_open()) return;
  out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
}

ZRMarskXml ZRMarskXml::ReadXML(const std::string& path) {
  ZRMarskXml doc;
  std::ifstream in(path);
  if (!in.is_open()) return doc;
  std::string line;
  while (std::getline(in, line)) {
    // getline has already removed the line feed, so the lines are joined with nothing between
    // them.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    doc.text_ += line;
  }
  return doc;
}

std::string& ZRMarskXml::EncodeSafeXmlString(std::string& text) {
  using ZRMarsk::StdUtil::StringReplace;
  // The ampersand goes first; later it would also hit the ampersands that the other replacements
  // bring in.
  StringReplace(text, "&", "&amp;");
  StringReplace(text, ">", "&gt;");
  StringReplace(text, "<", "&lt;");
  StringReplace(text, "\"", "&quot;");
  StringReplace(text, "'", "&apos;");
  StringReplace(text, "\r", "&#xA;");
  StringReplace(text, " ", "&#160;");
  return text;
}

std::string& ZRMarskXml::DecodeSafeXmlString(std::string& text) {
  using ZRMarsk::StdUtil::StringReplace;
  StringReplace(text, "&gt;", ">");
  StringReplace(text, "&lt;", "<");
  StringReplace(text, "&quot;", "\"");
  StringReplace(text, "&apos;", "'");
  StringReplace(text, "&#160;", " ");
  StringReplace(text, "&#xA;", "\r");
  StringReplace(text, "\xC2\xA0", " ");
  // The ampersand comes last, so that the encoded form of the literal text "&lt;" decodes to that
  // text and not to "<".
  StringReplace(text, "&amp;", "&");
  return text;
}
