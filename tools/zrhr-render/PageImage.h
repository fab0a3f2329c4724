// Page images for the host stand-in: PNG (through libpng) and binary PNM
// (P5 grey, P6 RGB), 8 or 16 bits per sample, held as interleaved samples.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct PageImage {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB
  int bits = 8;      // 8 or 16; 16-bit samples are stored big-endian first byte high
  std::vector<uint8_t> data;  // rows of width * channels * bits / 8 bytes

  int BytesPerPixel() const { return channels * bits / 8; }
  size_t RowBytes() const { return static_cast<size_t>(width) * BytesPerPixel(); }
};

// Returns an empty string on success, else a message.
std::string LoadPageImage(const std::string& path, PageImage& out);

// A page image read from the top a few rows at a time, as RGB of 8 or 16
// bits a sample (16-bit samples big-endian), so that only the rows asked for
// are held: PNG of 8 or 16 bits a sample not interlaced through our own
// decoder (its one zlib stream in pieces on a few threads), other PNGs
// through libpng's row reading, PNM straight from the file. An interlaced
// PNG cannot be read by rows and is read whole.
// How a PNG of the reader's own road (non-interlaced 8- or 16-bit grey,
// grey + alpha, RGB or RGBA) is decoded.
struct PageReadOptions {
  int threads = 0;         // decoding threads; 0: the processors', at most 8
  size_t piece_bytes = 0;  // compressed bytes decoded as one piece; 0: about 2 MB of rows each
  // Open reads and checks the header only (size, depth, layout); no rows
  // can be read then, and the data after the header is not looked at.
  bool header_only = false;
};

class PageReader {
 public:
  PageReader();
  explicit PageReader(const PageReadOptions& options);
  ~PageReader();
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // Reads the header; an empty string on success, else a message (the page
  // size limit among them).
  std::string Open(const std::string& path);
  // Reads the next `rows` rows into `out` (rows x RowBytes()); an empty
  // string on success, else a message.
  std::string ReadRows(int rows, uint8_t* out);
  // Whether the rows can be had in place (ViewRows) instead of read: an
  // 8-bit RGB PNM, its file mapped.
  bool CanView();
  // The next `rows` rows where they are in the mapped file (RowBytes()
  // apart; writing to them changes only this process's copy); null when
  // the page cannot be viewed or has fewer rows left.
  uint8_t* ViewRows(int rows);
  // Empty while every row viewed was there; else why not: a file cut short
  // while it is mapped reads as zeros past its new end, and this says so.
  std::string ViewError() const;

  int width() const { return width_; }
  int height() const { return height_; }
  int bits() const { return bits_; }
  size_t RowBytes() const { return static_cast<size_t>(width_) * 3 * static_cast<size_t>(bits_ / 8); }

 private:
  struct Png;
  void Close();
  std::string ReadPnmRows(int rows, uint8_t* out);

  PageReadOptions options_;
  int width_ = 0, height_ = 0, bits_ = 8;
  int next_ = 0;       // the next row to read
  int pnm_channels_ = 0;  // PNM: 1 grey or 3 RGB; 0 for PNG
  FILE* file_ = nullptr;
  Png* png_ = nullptr;
  PageImage whole_;  // an interlaced PNG, read whole
  bool is_whole_ = false;
  struct View;
  View* view_ = nullptr;   // the mapped file, once CanView made it
  size_t pnm_rows_at_ = 0;  // PNM: where the rows start in the file
  bool view_tried_ = false;
};
std::string ParsePnm(const uint8_t* bytes, size_t size, PageImage& out);
// Writes 8-bit rows (1 channel grey or 3 channels RGB) as a PNG; an empty
// string on success, else a message. `filters` is the rows' filters as
// libpng's PNG_FILTER_* mask; 0 leaves them to libpng's own choice.
std::string SavePng(const std::string& path, int width, int height, int channels, const uint8_t* rows,
                    int filters = 0);
// The same, each row filled by `fill` (row y into a buffer of width x
// channels bytes) as it is written, so only one row is held.
std::string SavePng(const std::string& path, int width, int height, int channels,
                    const std::function<void(int y, uint8_t* row)>& fill, int filters = 0);
