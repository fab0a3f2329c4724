// The library's exception family; the exported functions turn the code of a
// caught exception into their result.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace selvik {

class Except : public std::exception {
 public:
  // The text is taken literally (braces included) and logged at level error.
  Except(std::uint32_t code, std::string message);
  ~Except() override = default;
  const char* what() const noexcept override { return message_.c_str(); }
  std::uint32_t code() const noexcept { return code_; }

 private:
  std::string message_;
  std::uint32_t code_;
};

class InvalidResource : public Except {
 public:
  static constexpr std::uint32_t kCode = 1;
  template <typename... Args>
  explicit InvalidResource(std::string_view format, const Args&... args)
      : Except(kCode, fmt::format(fmt::runtime(format), args...)) {}
};

class InvalidArgument : public Except {
 public:
  static constexpr std::uint32_t kCode = 2;
  template <typename... Args>
  explicit InvalidArgument(std::string_view format, const Args&... args)
      : Except(kCode, fmt::format(fmt::runtime(format), args...)) {}
};

}  // namespace selvik
