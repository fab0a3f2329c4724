// Byte streams of the container: one abstract stream with the typed reads and
// writes of the file format, over a file (CTdffFile) or over a caller's
// fixed-size buffer (CTdffMemory). Directory classes and the document use
// only this interface, so every operation works the same on files and on
// memory images.
//
// All members that can fail return a TDFF_ERR_CODE (0 on success) and never
// throw. Values are handed to and from callers in host byte order; the
// stream's byte-order mark decides the order in the stream.
#pragma once
#include <cstdint>
#include <string>

#include "tdff/container/TdffTypes.h"

class COSFile;

ZR_TDFF_BEGIN

class CTdffAccess {
 public:
  virtual ~CTdffAccess() = default;
  CTdffAccess(const CTdffAccess&) = delete;
  CTdffAccess& operator=(const CTdffAccess&) = delete;

  // Opens a file stream (mode is a COSFile mode number: 6 reads, 7 writes and
  // truncates). Null only for a null path or when no object can be made; a
  // file that cannot be opened still gives a stream whose every read, write
  // and seek fails with TDFF_ERR_FILE_OPEN. endian is set when the open worked.
  static CTdffAccess* Open(const char* path, signed char mode, unsigned short endian);
  // Opens a stream over size bytes at buffer (not copied, not owned). Null for
  // a null buffer or when no object can be made; a zero size gives a stream
  // whose reads and writes of one byte or more fail with TDFF_ERR_MEMORY_ACCESS.
  static CTdffAccess* Open(unsigned char* buffer, unsigned int size, signed char mode,
                           unsigned short endian);
  // Deletes a stream made by Open (a file stream closes its file); null is ignored.
  static void Close(CTdffAccess* stream);

  void SetEndian(unsigned short mark) { m_endian = mark; }
  unsigned short GetEndian() const { return m_endian; }
  // Multi-byte values are big-endian only under the mark 0x1111.
  bool IsBigEndian() const { return m_endian == TDFF_ENDIAN_BIG; }

  // Raw stream operations. Read and Write move exactly n bytes or fail; a
  // request of 0 bytes succeeds without effect. Seek positions from the start.
  // Tell gives the position; callers treat a value >= 2^31 as failure.
  virtual void Close() = 0;
  virtual int IsOpen() = 0;
  virtual int Read(unsigned char* dst, unsigned int n) = 0;
  virtual int Write(const unsigned char* src, unsigned int n) = 0;
  virtual int Seek(unsigned int position) = 0;
  virtual unsigned int Tell() = 0;
  // Number of bytes the stream holds (file length or buffer size).
  virtual int GetLength(unsigned int* length) = 0;
  // The code a read past the end of the data gives on this kind of stream.
  virtual int EndOfDataCode() const = 0;

  // 0 when n bytes from position lie inside the stream's data, else the
  // stream's end-of-data code (or the failure of asking for the length).
  int CheckExtent(std::uint64_t position, std::uint64_t n);

  // Typed reads. Counts are in elements; byte sizes are computed without
  // 32-bit wrap and a size that does not fit 32 bits is TDFF_ERR_PARAM.
  int ReadInt8(unsigned char* dst, unsigned int n);
  // Reads n bytes and complements the first n - 1 of them (stored strings).
  int ReadStr(unsigned char* dst, unsigned int n);
  int ReadInt16(unsigned short* dst, unsigned int count);
  int ReadInt32(unsigned int* dst, unsigned int count);
  // count must be 1.
  int ReadDate(VALUEDATE* dst, unsigned int count);
  // The four fields of a directory entry; a null pointer skips its field
  // without consuming its bytes (so a null value reads only 12 bytes).
  int ReadEntry(int* tag, unsigned int* type, unsigned int* count, VALUEOFFSET* value);
  // count elements of a type code; count 0 reads nothing, even into null.
  int ReadValue(void* dst, unsigned int type, unsigned int count);

  // Typed writes, the mirror images of the reads. WriteStr with n 0 writes
  // the text's length plus one bytes; the last byte written is always 0.
  int WriteInt8(const unsigned char* src, unsigned int n);
  int WriteStr(const unsigned char* src, unsigned int n);
  int WriteInt16(const unsigned short* src, unsigned int count);
  int WriteInt32(const unsigned int* src, unsigned int count);
  int WriteDate(const VALUEDATE* src, unsigned int count);
  // Writes tag, type and count, then the value field when value is not null.
  int WriteEntry(int tag, unsigned int type, unsigned int count, const VALUEOFFSET* value);
  int WriteValue(const void* src, unsigned int type, unsigned int count);

 protected:
  CTdffAccess() = default;

 private:
  unsigned short m_endian = 0;
};

// A stream over a file through COSFile. Positions are limited to 2^31 - 1.
class CTdffFile final : public CTdffAccess {
 public:
  CTdffFile() = default;
  ~CTdffFile() override;
  int Open(const char* path, signed char mode);
  void Close() override;
  int IsOpen() override;
  int Read(unsigned char* dst, unsigned int n) override;
  int Write(const unsigned char* src, unsigned int n) override;
  int Seek(unsigned int position) override;
  unsigned int Tell() override;
  int GetLength(unsigned int* length) override;
  int EndOfDataCode() const override { return TDFF_ERR_FILE_READ; }

 private:
  COSFile* m_file = nullptr;
  std::string m_path;  // COSFile keeps only a pointer to its path text
};

// A stream over a caller's buffer of fixed size; never frees the buffer.
class CTdffMemory final : public CTdffAccess {
 public:
  CTdffMemory() = default;
  ~CTdffMemory() override { Close(); }
  int Open(unsigned char* buffer, unsigned int size);
  void SetMode(signed char mode) { m_mode = mode; }
  void Close() override;
  int IsOpen() override { return m_buffer != nullptr ? 1 : 0; }
  int Read(unsigned char* dst, unsigned int n) override;
  int Write(const unsigned char* src, unsigned int n) override;
  int Seek(unsigned int position) override;
  unsigned int Tell() override { return m_position; }
  int GetLength(unsigned int* length) override;
  int EndOfDataCode() const override { return TDFF_ERR_MEMORY_ACCESS; }

 private:
  signed char m_mode = 0;  // recorded only; restricts nothing
  unsigned char* m_buffer = nullptr;
  unsigned int m_size = 0;
  unsigned int m_position = 0;
};

ZR_TDFF_END
