// Page images for the host stand-in: PNG (through libpng) and binary PNM
// (P5 grey, P6 RGB), 8 or 16 bits per sample, held as interleaved samples.
#pragma once
#include <cstdint>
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
std::string ParsePnm(const uint8_t* bytes, size_t size, PageImage& out);
// Writes 8-bit rows (1 channel grey or 3 channels RGB) as a PNG; an empty
// string on success, else a message.
std::string SavePng(const std::string& path, int width, int height, int channels, const uint8_t* rows);
