// Splits a text at a delimiter string (matched as a whole substring). The
// remaining text is the copy past a read position, so taking every token
// of a text costs time in proportion to its length.
#pragma once
#include <string>

namespace ZRMarsk {

class StringTokenizer {
 public:
  StringTokenizer() = default;
  StringTokenizer(const std::string& text, const std::string& delimiter) : text_(text), delimiter_(delimiter) {}

  std::string nextToken() {
    if (!hasMoreTokens()) return {};
    const auto p = text_.find(delimiter_, pos_);
    if (p == std::string::npos) {
      std::string rest = text_.substr(pos_);
      Clear();
      return rest;
    }
    std::string token = text_.substr(pos_, p - pos_);
    pos_ = p + delimiter_.size();
    if (pos_ >= text_.size()) Clear();
    return token;
  }
  bool hasMoreTokens() const { return pos_ < text_.size() && !delimiter_.empty(); }
  int countTokens() const {
    if (!hasMoreTokens()) return 0;
    int n = 0;
    for (std::size_t at = pos_; at < text_.size(); ++n) {
      const auto p = text_.find(delimiter_, at);
      if (p == std::string::npos) return n + 1;
      at = p + delimiter_.size();
    }
    return n;
  }
  void set(const std::string& text, const std::string& delimiter) {
    text_ = text;
    delimiter_ = delimiter;
    pos_ = 0;
  }
  std::string getString() const { return text_.substr(pos_); }

 private:
  void Clear() {
    text_.clear();
    pos_ = 0;
  }
  std::string text_;
  std::string delimiter_;
  std::size_t pos_ = 0;
};

}  // namespace ZRMarsk
