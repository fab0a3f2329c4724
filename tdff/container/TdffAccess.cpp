/*
 * Moves typed values between host memory and a container held in a file or a memory buffer.
 * ReadValue and WriteValue choose a converter by type code; the converters handle byte order,
 * invert text and pass raw bytes to the Read and Write of the file or memory stream. Transfers
 * start at the current position and advance it, so fields must be handled in storage order or
 * after a Seek. A transfer made of several parts that fails midway leaves the earlier parts done.
 */
#include "tdff/container/TdffAccess.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "tdff/support/OSFile.h"

ZR_TDFF_BEGIN

namespace {
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// COSFile moves int-sized chunks; larger requests are split.
constexpr unsigned int kFileChunk = 1u << 30;

// Byte size of count elements of width bytes, or 0 with *ok false when it
// does not fit 32 bits.
unsigned int Bytes(unsigned int count, unsigned int width, bool* ok) {
  const std::uint64_t n = static_cast<std::uint64_t>(count) * width;
  *ok = n <= kMax32;
  return *ok ? static_cast<unsigned int>(n) : 0u;
}

// Reads count unsigned words of sizeof(T) bytes in the stream's byte order
// and delivers them in host order. The bytes land in dst first and are then
// assembled in place, whatever the host's own order.
template <class T>
int ReadWords(CTdffAccess* s, T* dst, unsigned int count) {
  if (dst == nullptr) return TDFF_ERR_PARAM;
  constexpr unsigned int W = sizeof(T);
  bool ok = false;
  const unsigned int n = Bytes(count, W, &ok);
  if (!ok) return TDFF_ERR_PARAM;
  unsigned char* raw = reinterpret_cast<unsigned char*>(dst);
  const int rc = s->Read(raw, n);
  if (rc != 0) return rc;
  const bool big = s->IsBigEndian();
  for (unsigned int i = 0; i < count; ++i) {
    // Each word is collected in v before dst[i] overwrites the same bytes, which is what makes
    // converting in place work. For the big-endian bytes 0x12 0x34, k = 0 takes 0x34 and k = 1
    // takes 0x12 shifted by 8, giving 0x1234.
    const unsigned char* p = raw + static_cast<std::size_t>(W) * i;
    unsigned int v = 0;
    for (unsigned int k = 0; k < W; ++k) v |= static_cast<unsigned int>(p[big ? W - 1 - k : k]) << (8 * k);
    dst[i] = static_cast<T>(v);
  }
  return 0;
}

// Writes count words, most significant byte first for a big-endian stream;
// the caller's array is not changed. Stops at the first failing element.
template <class T>
int WriteWords(CTdffAccess* s, const T* src, unsigned int count) {
  if (src == nullptr) return TDFF_ERR_PARAM;
  constexpr unsigned int W = sizeof(T);
  const bool big = s->IsBigEndian();
  for (unsigned int i = 0; i < count; ++i) {
    unsigned char b[W];
    // Bytes are placed by significance, so the host's order plays no part: on a big-endian stream
    // 0x1234 puts 0x34 in b[1] and 0x12 in b[0].
    for (unsigned int k = 0; k < W; ++k) b[big ? W - 1 - k : k] = static_cast<unsigned char>(src[i] >> (8 * k));
    const int rc = s->Write(b, W);
    if (rc != 0) return rc;
  }
  return 0;
}
}  // namespace

// ---------------------------------------------------------------- creation

CTdffAccess* CTdffAccess::Open(const char* path, signed char mode, unsigned short endian) {
  if (path == nullptr) return nullptr;
  CTdffFile* f = new (std::nothrow) CTdffFile();
  if (f == nullptr) return nullptr;
  // A stream is returned even if the file did not open; IsOpen tells, and Read and Write then
  // return TDFF_ERR_FILE_OPEN. Null means a null path or no memory.
  if (f->Open(path, mode) == 0) f->SetEndian(endian);
  return f;
}

CTdffAccess* CTdffAccess::Open(unsigned char* buffer, unsigned int size, signed char mode,
                               unsigned short endian) {
  if (buffer == nullptr) return nullptr;
  CTdffMemory* m = new (std::nothrow) CTdffMemory();
  if (m == nullptr) return nullptr;
  if (m->Open(buffer, size) == 0) m->SetEndian(endian);
  m->SetMode(mode);
  return m;
}

void CTdffAccess::Close(CTdffAccess* stream) { delete stream; }

int CTdffAccess::CheckExtent(std::uint64_t position, std::uint64_t n) {
  unsigned int length = 0;
  const int rc = GetLength(&length);
  if (rc != 0) return rc;
  // Testing position first keeps length - position from wrapping. With length 100 and position 90,
  // n = 10 passes and n = 11 does not.
  if (position > length || n > length - position) return EndOfDataCode();
  return 0;
}

// ---------------------------------------------------------------- typed reads

int CTdffAccess::ReadInt8(unsigned char* dst, unsigned int n) {
  if (dst == nullptr) return TDFF_ERR_PARAM;
  return Read(dst, n);
}

int CTdffAccess::ReadStr(unsigned char* dst, unsigned int n) {
  const int rc = ReadInt8(dst, n);
  if (rc == 0 && n >= 2) {
    // Text is stored with its bits inverted except for the last byte, so 'A' (0x41) lies in the
    // stream as 0xBE. For n = 4 three bytes are flipped and the fourth is delivered as stored.
    for (unsigned int i = 0; i + 1 < n; ++i) dst[i] = static_cast<unsigned char>(~dst[i]);
  }
  return rc;
}

int CTdffAccess::ReadInt16(unsigned short* dst, unsigned int count) { return ReadWords(this, dst, count); }

int CTdffAccess::ReadInt32(unsigned int* dst, unsigned int count) { return ReadWords(this, dst, count); }

int CTdffAccess::ReadDate(VALUEDATE* dst, unsigned int count) {
  if (dst == nullptr || count != 1) return TDFF_ERR_PARAM;
  for (unsigned short& f : dst->field) {
    const int rc = ReadInt16(&f, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

int CTdffAccess::ReadEntry(int* tag, unsigned int* type, unsigned int* count, VALUEOFFSET* value) {
  if (tag != nullptr) {
    unsigned int t = 0;
    const int rc = ReadInt32(&t, 1);
    if (rc != 0) return rc;
    *tag = static_cast<int>(t);
  }
  for (unsigned int* field : {type, count, static_cast<unsigned int*>(value)}) {
    // A null pointer means the word is neither read nor skipped: the stream stays in front of it.
    // A null value thus leaves the position at the value word, while a null type or count makes
    // the next field take that word.
    if (field == nullptr) continue;
    const int rc = ReadInt32(field, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

int CTdffAccess::ReadValue(void* dst, unsigned int type, unsigned int count) {
  if (count == 0) return 0;
  if (dst == nullptr) return TDFF_ERR_PARAM;
  switch (type) {
    case TDFF_TYPE_UINT8:
    case TDFF_TYPE_SINT8:
    case TDFF_TYPE_OFFSET:
    case TDFF_TYPE_UNDEFINE:
      return ReadInt8(static_cast<unsigned char*>(dst), count);
    case TDFF_TYPE_UINT16:
    case TDFF_TYPE_SINT16:
      return ReadInt16(static_cast<unsigned short*>(dst), count);
    case TDFF_TYPE_UINT32:
    case TDFF_TYPE_SINT32:
      return ReadInt32(static_cast<unsigned int*>(dst), count);
    case TDFF_TYPE_URATIONAL32:
    case TDFF_TYPE_SRATIONAL32: {
      bool ok = false;
      // A rational is two 32-bit words. A count of 0x80000000 would double to 2^32 and wrap to 0,
      // so Bytes reports it as not fitting.
      const unsigned int words = Bytes(count, 2, &ok);
      return ok ? ReadInt32(static_cast<unsigned int*>(dst), words) : static_cast<int>(TDFF_ERR_PARAM);
    }
    case TDFF_TYPE_STR:
      return ReadStr(static_cast<unsigned char*>(dst), count);
    case TDFF_TYPE_DATE:
      // Count 0 has already returned at the top, so exactly one date gets through.
      return count < 2 ? ReadDate(static_cast<VALUEDATE*>(dst), count) : static_cast<int>(TDFF_ERR_PARAM);
    default:
      return TDFF_ERR_PARAM;
  }
}

// ---------------------------------------------------------------- typed writes

int CTdffAccess::WriteInt8(const unsigned char* src, unsigned int n) {
  if (src == nullptr) return TDFF_ERR_PARAM;
  return Write(src, n);
}

int CTdffAccess::WriteStr(const unsigned char* src, unsigned int n) {
  if (src == nullptr) return TDFF_ERR_PARAM;
  // The older generation writes the count it is given: none for 0.
  if (ZR_TDFFQ3 && n == 0) return Write(src, 0);
  return TdffGuard([&]() -> int {
    std::size_t len = n;
    if (n == 0) {
      len = std::strlen(reinterpret_cast<const char*>(src)) + 1;
      if (len > kMax32) return TDFF_ERR_PARAM;
    }
    // The loop stops one byte short of the zero-filled copy, so the last byte written is 0
    // whatever src holds there, and src itself stays unchanged. For "abc" with count 0, len is 4.
    // The allocation can throw, hence the TdffGuard around it.
    std::vector<unsigned char> tmp(len, 0);
    for (std::size_t i = 0; i + 1 < len; ++i) tmp[i] = static_cast<unsigned char>(~src[i]);
    return Write(tmp.data(), static_cast<unsigned int>(len));
  });
}

int CTdffAccess::WriteInt16(const unsigned short* src, unsigned int count) {
  return WriteWords(this, src, count);
}

int CTdffAccess::WriteInt32(const unsigned int* src, unsigned int count) { return WriteWords(this, src, count); }

int CTdffAccess::WriteDate(const VALUEDATE* src, unsigned int count) {
  if (src == nullptr || count != 1) return TDFF_ERR_PARAM;
  for (const unsigned short& f : src->field) {
    const int rc = WriteInt16(&f, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

int CTdffAccess::WriteEntry(int tag, unsigned int type, unsigned int count, const VALUEOFFSET* value) {
  const unsigned int fields[3] = {static_cast<unsigned int>(tag), type, count};
  const int rc = WriteInt32(fields, 3);
  if (rc != 0 || value == nullptr) return rc;
  return WriteInt32(value, 1);
}

int CTdffAccess::WriteValue(const void* src, unsigned int type, unsigned int count) {
  if (count == 0) return 0;
  if (src == nullptr) return TDFF_ERR_PARAM;
  switch (type) {
    case TDFF_TYPE_UINT8:
    case TDFF_TYPE_SINT8:
    case TDFF_TYPE_OFFSET:
    case TDFF_TYPE_UNDEFINE:
      return WriteInt8(static_cast<const unsigned char*>(src), count);
    case TDFF_TYPE_UINT16:
    case TDFF_TYPE_SINT16:
      return WriteInt16(static_cast<const unsigned short*>(src), count);
    case TDFF_TYPE_UINT32:
    case TDFF_TYPE_SINT32:
      return WriteInt32(static_cast<const unsigned int*>(src), count);
    case TDFF_TYPE_URATIONAL32:
    case TDFF_TYPE_SRATIONAL32: {
      bool ok = false;
      const unsigned int words = Bytes(count, 2, &ok);
      return ok ? WriteInt32(static_cast<const unsigned int*>(src), words) : static_cast<int>(TDFF_ERR_PARAM);
    }
    case TDFF_TYPE_STR:
      return WriteStr(static_cast<const unsigned char*>(src), count);
    case TDFF_TYPE_DATE:
      return count < 2 ? WriteDate(static_cast<const VALUEDATE*>(src), count) : static_cast<int>(TDFF_ERR_PARAM);
    default:
      return TDFF_ERR_PARAM;
  }
}

// ---------------------------------------------------------------- file stream

CTdffFile::~CTdffFile() { Close(); }

int CTdffFile::Open(const char* path, signed char mode) {
  if (path == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    // The current file is given up before the new one is tried, so a failed Open leaves the stream
    // closed.
    Close();
    m_path = path;
    m_file = new (std::nothrow) COSFile(m_path.c_str(), mode);
    if (m_file == nullptr) return TDFF_ERR_ALLOC_MEM;
    // COSFile signals failure with 0 here, the reverse of this class. Resetting m_file afterwards
    // is what makes IsOpen return 0.
    if (m_file->Open() == 0) {
      delete m_file;
      m_file = nullptr;
      return TDFF_ERR_FILE_OPEN;
    }
    return 0;
  });
}

void CTdffFile::Close() {
  delete m_file;
  m_file = nullptr;
}

int CTdffFile::IsOpen() { return m_file != nullptr && m_file->IsOpen() ? 1 : 0; }

// Every byte asked for must arrive: a short read means the data ended early,
// and treating the rest of the destination as read would hand out bytes that
// never came from the file.
int CTdffFile::Read(unsigned char* dst, unsigned int n) {
  if (!IsOpen()) return TDFF_ERR_FILE_OPEN;
  while (n > 0) {
    // A chunk of at most 2^30 bytes fits the int that COSFile takes: 0x90000000 bytes go as two
    // full chunks and one of 0x10000000. If a later chunk fails, the earlier ones have already
    // been delivered.
    const unsigned int chunk = n < kFileChunk ? n : kFileChunk;
    const int got = m_file->Read(dst, static_cast<int>(chunk));
    if (got != static_cast<int>(chunk)) return TDFF_ERR_FILE_READ;
    dst += chunk;
    n -= chunk;
  }
  return 0;
}

// The flush runs on each successful call, even for zero bytes, so WriteWords flushes a file once
// per element.
int CTdffFile::Write(const unsigned char* src, unsigned int n) {
  if (!IsOpen()) return TDFF_ERR_FILE_OPEN;
  while (n > 0) {
    const unsigned int chunk = n < kFileChunk ? n : kFileChunk;
    const int put = m_file->Write(const_cast<unsigned char*>(src), static_cast<int>(chunk));
    if (put != static_cast<int>(chunk)) return TDFF_ERR_FILE_WRITE;
    src += chunk;
    n -= chunk;
  }
  // A full disk may only show when buffered bytes reach the file.
  return m_file->Flush() == 0 ? 0 : static_cast<int>(TDFF_ERR_FILE_WRITE);
}

int CTdffFile::Seek(unsigned int position) {
  if (!IsOpen()) return TDFF_ERR_FILE_OPEN;
  // The offset is passed on as a signed int, so larger positions are refused before the cast could
  // turn them negative.
  if (position > 0x7FFFFFFFu) return TDFF_ERR_FILE;
  return m_file->Seek(static_cast<int>(position), 0) == 0 ? 0 : static_cast<int>(TDFF_ERR_FILE);
}

unsigned int CTdffFile::Tell() {
  // The same value results when a -1 from COSFile is converted below, so callers need one test for
  // both.
  if (!IsOpen()) return 0xFFFFFFFFu;
  return static_cast<unsigned int>(m_file->Tell());
}

int CTdffFile::GetLength(unsigned int* length) {
  if (length == nullptr) return TDFF_ERR_PARAM;
  if (!IsOpen()) return TDFF_ERR_FILE_OPEN;
  const int here = m_file->Tell();
  if (here < 0 || m_file->Seek(0, 2) != 0) return TDFF_ERR_FILE;
  const int end = m_file->Tell();
  // The length is found by going to the end and back. The seek back is evaluated first so that the
  // caller's position is restored even when end is negative.
  if (m_file->Seek(here, 0) != 0 || end < 0) return TDFF_ERR_FILE;
  *length = static_cast<unsigned int>(end);
  return 0;
}

// ---------------------------------------------------------------- memory stream

int CTdffMemory::Open(unsigned char* buffer, unsigned int size) {
  // Cleared first, so a refused call leaves no earlier buffer attached. The buffer is only
  // borrowed: Close drops the pointer without freeing it.
  m_buffer = nullptr;
  m_size = 0;
  if (buffer == nullptr || size == 0) return TDFF_ERR_PARAM;
  m_buffer = buffer;
  m_size = size;
  return 0;
}

void CTdffMemory::Close() {
  m_buffer = nullptr;
  m_size = 0;
  m_position = 0;
}

int CTdffMemory::Read(unsigned char* dst, unsigned int n) {
  if (n == 0) return 0;
  // The sum is taken in 64 bits, since position 10 plus 0xFFFFFFFF would wrap to 9 in 32 bits and
  // pass. A refused read copies nothing and keeps the position.
  if (m_buffer == nullptr || static_cast<std::uint64_t>(m_position) + n > m_size)
    return TDFF_ERR_MEMORY_ACCESS;
  std::memcpy(dst, m_buffer + m_position, n);
  m_position += n;
  return 0;
}

int CTdffMemory::Write(const unsigned char* src, unsigned int n) {
  if (n == 0) return 0;
  // The buffer does not grow: a write fits as a whole or changes nothing.
  if (m_buffer == nullptr || static_cast<std::uint64_t>(m_position) + n > m_size)
    return TDFF_ERR_MEMORY_ACCESS;
  std::memcpy(m_buffer + m_position, src, n);
  m_position += n;
  return 0;
}

int CTdffMemory::Seek(unsigned int position) {
  // Standing exactly at the end is allowed; a read of one byte or more then fails there.
  if (position > m_size) return TDFF_ERR_MEMORY_ACCESS;
  m_position = position;
  return 0;
}

int CTdffMemory::GetLength(unsigned int* length) {
  if (length == nullptr) return TDFF_ERR_PARAM;
  *length = m_size;
  return 0;
}

ZR_TDFF_END
