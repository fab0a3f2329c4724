// RHv2 strip encoder: one strip of a Rastel3 print object (up to 8 rows of
// 8-bit samples) becomes a header, the size tables of its groups of four
// channels and the coded row planes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/rhv2/RasterImage.h"

namespace htm2 {

class RHv2Encoder {
 public:
  RHv2Encoder() = default;
  virtual ~RHv2Encoder() = default;

  // Set by the print object for six-channel images: ink images get type 3.
  void SetAlternativeInk(bool on) { m_alternativeInk = on; }

  // Writes the strip to out, which holds GetPrepareMemSize(image) bytes, and
  // its byte count to size. typeExtra is added to type 33 of one-byte images.
  // 0; 0x0A000000 for a null output, an empty or inconsistent image or a
  // pixel format other than 0, 1, 2 and 101 to 199; 0x09000000 without work
  // memory; 0x7F000000 when the row coder fails.
  virtual int Encode(const RasterImage& image, unsigned char* out, int typeExtra, int& size);

  // The most bytes Encode can write for the image (0 for an image it refuses).
  static int64_t GetPrepareMemSize(const RasterImage& image);

  // Encode's output for a run of consecutive rows of an image.
  struct Part {
    const unsigned char* data = nullptr;
    int rows = 0;
  };
  // Joins the outputs of Encode for consecutive row runs of image (top to
  // bottom, at most kJoinMax, rows adding up to the image's) into what Encode
  // gives for the whole image: rows are coded independently, so only the
  // header's row count, the order of the size tables and the order of the
  // data change. out holds GetPrepareMemSize(image) bytes. 0, or 0x0A000000
  // for parts that do not make up the image.
  static constexpr int kJoinMax = 8;
  static int Join(const RasterImage& image, const Part* parts, int n, unsigned char* out, int& size);

  // Join a piece at a time, as parts come in: Join's output is the header,
  // then each group's size tables part by part, then the data of each
  // group part by part; a part's tables and data go in as soon as it and
  // every part before it are there (the first `ready` parts; data of a
  // later group only once all are). `state` carries the progress from call
  // to call on one `out`, and `size` gets the byte count with the last
  // piece; the bytes are Join's, however the parts come in. 0, or
  // 0x0A000000 as Join.
  struct Joining {
    int piece = 0;    // the next piece of data: its group is piece / n, its part piece % n
    int64_t at = 0;   // where that piece goes
    bool done = false;
  };
  static int JoinSome(const RasterImage& image, const Part* parts, int n, int ready, unsigned char* out,
                      Joining& state, int& size);

 protected:
  // Every work buffer goes through here, so that a test can refuse memory.
  virtual bool Allocate(std::vector<uint8_t>& buffer, std::size_t size);

 private:
  bool m_alternativeInk = false;
  // Kept from call to call: an encoder codes strip after strip.
  std::vector<uint8_t> m_work, m_group;
};

}  // namespace htm2
