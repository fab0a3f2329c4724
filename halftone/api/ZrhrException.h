// The halftone frame's exception: a domain error whose message is the code's
// name and which carries the 32-bit result code. It never leaves an exported
// function; the catcher turns it back into its code.
#pragma once
#include <cstdint>
#include <stdexcept>

class ZrhrException : public std::domain_error {
 public:
  explicit ZrhrException(uint32_t code) : std::domain_error(CodeName(code)), code_(code) {}
  uint32_t GetCode() const noexcept { return code_; }
  static const char* CodeName(uint32_t code) noexcept;

 private:
  uint32_t code_;
};

inline const char* ZrhrException::CodeName(uint32_t code) noexcept {
  switch (code) {
    case 0x00000000: return "ZRHR_NO_ERR";
    case 0x03000000: return "ZRHR_ERR_MISMATCH";
    case 0x04000000: return "ZRHR_ERR_INPUT";
    case 0x05000000: return "ZRHR_ERR_INKSET";
    case 0x09000000: return "ZRHR_ERR_MEMORY";
    case 0x09100000: return "ZRHR_ERR_MEMORY";
    case 0x0A000000: return "ZRHR_ERR_PARAM";
    case 0x0C000000: return "ZRHR_ERR_RESOURCE";
    case 0x7F000000: return "ZRHR_ERR_INTERNAL";
    default:
      return (code & 0xFFF00000u) == 0x7F100000u ? "ZRHR_ERR_ENGINE" : "ZRHR_ERR_UNKNOWN";
  }
}
