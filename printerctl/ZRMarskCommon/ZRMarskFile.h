// File reader and writers of the utility library. Failures are reported only
// through the boolean results; the objects never throw.
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

class ZRMarskFileIn {
 public:
  ZRMarskFileIn();
  virtual bool Open(const std::string& path);
  virtual bool Read(void* buffer, std::int64_t count);
  virtual std::int64_t ReadSize();
  virtual bool IsOpen();
  virtual void Close();
  virtual std::int64_t GetSize();
  virtual void Seek(std::int64_t offset);
  virtual std::int64_t Tell();
  ~ZRMarskFileIn();

  // Size recorded when the file was opened.
  std::int64_t FileSize() const { return size_; }

 private:
  std::int64_t size_ = 0;
  std::unique_ptr<std::ifstream> stream_;
};

// Writer of one file; created or truncated, binary.
class ZRMarskFile {
 public:
  ZRMarskFile();
  virtual bool Open(const std::string& path);
  virtual bool Write(const void* bytes, std::int64_t count);
  virtual void Close();
  ~ZRMarskFile();

 private:
  std::unique_ptr<std::ofstream> stream_;
};

// The second name of the same writer.
class ZRMarskFileOut : public ZRMarskFile {};
