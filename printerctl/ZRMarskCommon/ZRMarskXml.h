// A small flat XML document: named values inside one <payload> root, found
// by searching the text for literal tags. It is no general XML parser and
// serves small documents: every read scans from the start, every append
// rebuilds the text.
#pragma once
#include <deque>
#include <sstream>
#include <string>
#include <type_traits>

class ZRMarskXml {
 public:
  static const char* const kPayloadTag;

  ZRMarskXml() = default;
  explicit ZRMarskXml(const char* text) : text_(text != nullptr ? text : "") {}
  explicit ZRMarskXml(const std::string& text) : text_(text) {}
  explicit ZRMarskXml(const std::stringstream& stream) : text_(stream.str()) {}
  ZRMarskXml(const ZRMarskXml&) = default;
  ZRMarskXml& operator=(const ZRMarskXml&) = default;

  void Clear() { text_.clear(); }
  const std::string& xmlString() const { return text_; }

  void SetElement(const std::string& name, const std::string& value);
  void SetElement(const std::string& name, const char* value);
  void SetElement(const std::string& name, int value);
  void SetElement(const std::string& name, long value);
  void SetElement(const std::string& name, unsigned int value);

  // The first element of that name, converted; the type's initial value when
  // there is none or it is empty.
  template <typename T>
  T GetElement(const std::string& name) const {
    std::string content;
    if (!Content(name, content) || content.empty()) return InitValue<T>();
    return ConvertString<T>(content);
  }

  void SetArrayElement(const std::string& arrayName, const std::deque<std::string>& items,
                       const std::string& itemName);
  // Items of the first array of that name, last item first; an empty item
  // ends the list.
  std::deque<std::string> GetArrayElement(const std::string& arrayName, const std::string& itemName) const;

  void WriteXML(const std::string& path) const;
  static ZRMarskXml ReadXML(const std::string& path);

  static std::string OpeningTag(const std::string& name) { return "<" + name + ">"; }
  static std::string ClosingTag(const std::string& name) { return "</" + name + ">"; }

  template <typename T>
  static T InitValue() {
    if constexpr (std::is_same_v<T, std::string>) return std::string();
    else return T(0);
  }

  template <typename T>
  static T ConvertString(const std::string& text) {
    if (text.empty()) return InitValue<T>();
    if constexpr (std::is_same_v<T, std::string>) {
      return text;
    } else {
      std::istringstream in(text);
      T value = 0;
      if (!(in >> value)) return InitValue<T>();
      return value;
    }
  }

  static std::string& EncodeSafeXmlString(std::string& text);
  static std::string& DecodeSafeXmlString(std::string& text);

 private:
  void Append(const std::string& element);
  bool Content(const std::string& name, std::string& content) const;
  std::string text_;
};
