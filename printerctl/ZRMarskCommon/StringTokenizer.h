// Splits a text at a delimiter string (matched as a whole substring).
#pragma once
#include <string>

namespace ZRMarsk {

class StringTokenizer {
 public:
  StringTokenizer() = default;
  StringTokenizer(const std::string& text, const std::string& delimiter) : text_(text), delimiter_(delimiter) {}

  std::string nextToken() {
    if (text_.empty() || delimiter_.empty()) return {};
    const auto p = text_.find(delimiter_);
    if (p == std::string::npos) {
      std::string all;
      all.swap(text_);
      return all;
    }
    std::string token = text_.substr(0, p);
    text_.erase(0, p + delimiter_.size());
    return token;
  }
  bool hasMoreTokens() const { return !text_.empty() && !delimiter_.empty(); }
  int countTokens() const {
    StringTokenizer copy(*this);
    int n = 0;
    while (copy.hasMoreTokens()) {
      copy.nextToken();
      ++n;
    }
    return n;
  }
  void set(const std::string& text, const std::string& delimiter) {
    text_ = text;
    delimiter_ = delimiter;
  }
  const std::string& getString() const { return text_; }

 private:
  std::string text_;
  std::string delimiter_;
};

}  // namespace ZRMarsk
