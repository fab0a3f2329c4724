/*
 * Wraps a binary input stream and a binary output stream behind 64-bit counts and offsets. Each
 * stream is allocated in the constructor without throwing and may be null, so the methods test it
 * before use. Opening for reading also measures the file and leaves the position at its start;
 * after a Read, ReadSize tells how many bytes really arrived.
 */
#include "printerctl/ZRMarskCommon/ZRMarskFile.h"

#include <new>

ZRMarskFileIn::ZRMarskFileIn() : stream_(new (std::nothrow) std::ifstream) {}
ZRMarskFileIn::~ZRMarskFileIn() = default;

bool ZRMarskFileIn::Open(const std::string& path) {
  if (!stream_) return false;
  stream_->open(path, std::ios::in | std::ios::binary);
  if (!stream_->is_open()) return false;
  size_ = GetSize();
  return true;
}

bool ZRMarskFileIn::Read(void* buffer, std::int64_t count) {
  if (!stream_) return false;
  // A skipped read leaves ReadSize at the count of the read before it.
  if (count > 0 && buffer != nullptr) stream_->read(static_cast<char*>(buffer), count);
  return true;
}

std::int64_t ZRMarskFileIn::ReadSize() { return stream_ ? static_cast<std::int64_t>(stream_->gcount()) : 0; }

bool ZRMarskFileIn::IsOpen() { return stream_ && stream_->is_open(); }

void ZRMarskFileIn::Close() {
  if (IsOpen()) stream_->close();
}

std::int64_t ZRMarskFileIn::GetSize() {
  if (!IsOpen()) return 0;
  // An earlier read past the end leaves failure bits that would make tellg return -1. Measuring
  // also moves the read position back to the start.
  stream_->clear();
  stream_->seekg(0, std::ios::end);
  const std::streamoff end = stream_->tellg();
  stream_->seekg(0, std::ios::beg);
  return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

void ZRMarskFileIn::Seek(std::int64_t offset) {
  if (!IsOpen()) return;
  // Without this, a seek after a read that hit the end would do nothing.
  stream_->clear();
  stream_->seekg(offset, std::ios::beg);
}

std::int64_t ZRMarskFileIn::Tell() {
  if (!IsOpen()) return 0;
  const std::streamoff pos = stream_->tellg();
  return pos < 0 ? 0 : static_cast<std::int64_t>(pos);
}

ZRMarskFile::ZRMarskFile() : stream_(new (std::nothrow) std::ofstream) {}
ZRMarskFile::~ZRMarskFile() = default;

bool ZRMarskFile::Open(const std::string& path) {
  if (!stream_) return false;
  // An existing file is emptied as soon as it is opened.
  stream_->open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  return stream_->is_open();
}

bool ZRMarskFile::Write(const void* bytes, std::int64_t count) {
  if (!stream_) return false;
  if (count > 0 && bytes != nullptr) stream_->write(static_cast<const char*>(bytes), count);
  return true;
}

void ZRMarskFile::Close() {
  if (stream_ && stream_->is_open()) stream_->close();
}
