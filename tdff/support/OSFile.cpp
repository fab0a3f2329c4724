#include "tdff/support/OSFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
const char* const kModes[16] = {nullptr, "r",   "w",   "r+",  "w+",  "a+",  "rb",  "wb",
                                "rb+",   "wb+", "ab+", "rt",  "wt",  "rt+", "wt+", "at+"};

// Opens with open(2), never blocking in the open (O_NONBLOCK: a FIFO or a
// device named as a file would hold the caller for good), and keeps only a
// regular file; then wraps the descriptor in a stdio stream with the same
// mode string. Private files (logs, dumps in shared folders) must further
// be our own with a single name, are never reached through a symbolic
// link and are created owner-only: a file planted by another user or a
// hard link into someone's home is refused. Truncation waits until the
// file has passed these checks.
FILE* OpenChecked(const char* path, const char* mode, bool owned) {
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (owned ? O_NOFOLLOW : 0);
  const bool plus = std::strchr(mode, '+') != nullptr;
  bool truncate = false;
  const char* fdmode = nullptr;
  switch (mode[0]) {
    case 'r':
      flags |= plus ? O_RDWR : O_RDONLY;
      fdmode = plus ? "r+" : "r";
      break;
    case 'w':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      truncate = true;
      fdmode = plus ? "w+" : "w";
      break;
    case 'a':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      fdmode = plus ? "a+" : "a";
      break;
    default:
      return nullptr;
  }
  int fd = ::open(path, flags, owned ? 0600 : 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            (!owned || (st.st_uid == ::geteuid() && st.st_nlink == 1));
  if (ok) {
    const int status = ::fcntl(fd, F_GETFL);
    ok = status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
  }
  if (ok && truncate) ok = ::ftruncate(fd, 0) == 0;
  if (!ok) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, fdmode);
  if (f == nullptr) ::close(fd);
  return f;
}
}  // namespace

const char* COSFile::ModeString(int mode) {
  if (mode < 1 || mode > 15) return nullptr;
  return kModes[mode];
}

COSFile::COSFile(const char* path, signed char mode) : mode_(mode), path_(path) {}

COSFile::~COSFile() { Close(); }

int COSFile::Open() {
  if (path_ == nullptr) return 0;
  Close();
  const char* m = ModeString(mode_);
  if (m == nullptr) return 0;
  // Only regular files open; a FIFO or a device answers 0 at once.
  stream_ = OpenChecked(path_, m, private_);
  return stream_ != nullptr ? 1 : 0;
}

int COSFile::Read(unsigned char* buffer, int n) {
  if (buffer == nullptr || stream_ == nullptr || n < 1) return 0;
  if (((kReadModes >> mode_) & 1u) == 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(n), stream_));
}

int COSFile::Write(unsigned char* buffer, int n) {
  if (buffer == nullptr || stream_ == nullptr || n < 1) return 0;
  if (((kWriteModes >> mode_) & 1u) == 0) return 0;
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(n), stream_));
}

int COSFile::FilePuts(const signed char* text, int /*length*/) {
  if (text == nullptr || stream_ == nullptr) return 0;
  return std::fputs(reinterpret_cast<const char*>(text), stream_);
}

int COSFile::Tell() {
  if (stream_ == nullptr) return -1;
  long pos = std::ftell(stream_);
  if (pos < 0 || pos > 0x7FFFFFFFL) return -1;
  return static_cast<int>(pos);
}

int COSFile::Seek(int offset, int whence) {
  if (stream_ == nullptr) return -1;
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (whence < 0 || whence > 2) return -1;
  return std::fseek(stream_, offset, kWhence[whence]) == 0 ? 0 : -1;
}

int COSFile::Flush() {
  if (stream_ == nullptr) return -1;
  return std::fflush(stream_) == 0 ? 0 : -1;
}

void COSFile::Close() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

unsigned int COSFile::GetLength(const char* path) {
  // Only regular files have a length; opening a FIFO would block.
  if (path == nullptr) return 0;
  FILE* f = OpenChecked(path, "rb", false);
  if (f == nullptr) return 0;
  unsigned int len = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long pos = std::ftell(f);
    if (pos > 0) len = static_cast<unsigned int>(static_cast<unsigned long>(pos) & 0xFFFFFFFFul);
  }
  std::fclose(f);
  return len;
}

int CheckFileAndFolder(const char* path) {
  if (path == nullptr) return 0;
  struct stat st {};
  if (::stat(path, &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return 1;
  if (S_ISDIR(st.st_mode)) return 2;
  return 0;
}

int IsOwnFolder(const char* path) {
  if (path == nullptr) return 0;
  struct stat st {};
  if (::stat(path, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() ? 1 : 0;
}

int IsFile(const char* path) { return CheckFileAndFolder(path) == 1 ? 1 : 0; }
int IsFolder(const char* path) { return CheckFileAndFolder(path) == 2 ? 1 : 0; }

void DumpFile2(const char* path, const unsigned char* data, int n) {
  if (path == nullptr || data == nullptr || n < 1) return;
  COSFile f(path, 10);
  f.SetPrivate(true);
  if (!f.Open()) return;
  f.Write(const_cast<unsigned char*>(data), n);
  f.Close();
}
