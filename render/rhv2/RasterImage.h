// A raster image of 8-bit samples as the Rastel3 page encoder hands it to the
// strip encoder: a view of rows, or the owner of a converted buffer.
#pragma once
#include <cstdint>
#include <exception>

namespace htm2 {

class Exception : public std::exception {
 public:
  explicit Exception(int32_t reason) : m_reason(reason) {}
  int32_t Reason() const { return m_reason; }
  const char* what() const noexcept override { return "htm2 exception"; }

 private:
  int32_t m_reason;
};
class LogicError : public Exception {
 public:
  using Exception::Exception;
};
class RuntimeError : public Exception {
 public:
  using Exception::Exception;
};

class RasterImage {
 public:
  enum PixelFormat : int32_t {
    kCmyk = 0,
    kRgb4 = 1,    // RGB in four bytes
    kOneByte = 2,
    kInkFirst = 101,  // 101 .. 200: format - 100 ink channels
    kInkLast = 200,
  };

  RasterImage() = default;
  RasterImage(uint8_t* data, int32_t size, int32_t width, int32_t height, int32_t bytesPerLine, int32_t format) {
    Set(data, size, width, height, bytesPerLine, format);
  }
  virtual ~RasterImage() = default;

  void Set(uint8_t* data, int32_t size, int32_t width, int32_t height, int32_t bytesPerLine, int32_t format) {
    m_data = data;
    m_size = size;
    m_width = width;
    m_height = height;
    m_bytesPerLine = bytesPerLine;
    m_format = format;
    SetBytesPerPixel(-1);
  }
  // n < 0 derives the size from the format.
  void SetBytesPerPixel(int32_t n) { m_bytesPerPixel = n >= 0 ? n : BytesPerPixelOf(m_format); }

  // Bytes of one pixel of a format; formats 6 to 100 have none.
  static int32_t BytesPerPixelOf(int32_t format) {
    if (format == 0 || format == 1) return 4;
    if (format == 2) return 1;
    if (format == 3 || format == 4) return 8;
    if (format == 5) return 2;
    if (format >= 101 && format <= 200) return format - 100;
    if (format >= 201) return format - 200;
    throw LogicError(0);
  }

  uint8_t* Image() const { return m_data; }
  int32_t Height() const { return m_height; }
  int32_t Width() const { return m_width; }
  int32_t Size() const { return m_size; }
  int32_t BytesPerLine() const { return m_bytesPerLine; }
  int32_t BytesPerPixel() const { return m_bytesPerPixel; }
  int32_t Format() const { return m_format; }

 private:
  int32_t m_height = 0;
  int32_t m_width = 0;
  int32_t m_size = 0;
  int32_t m_bytesPerLine = 0;
  int32_t m_bytesPerPixel = 0;
  int32_t m_format = 0;
  uint8_t* m_data = nullptr;
};

}  // namespace htm2
