// Files a service reads or deletes on a user's behalf in folders other
// users may write: the file is opened once, without following a link at
// its name and without blocking (a FIFO or a device never holds the
// caller), and kept only when the descriptor is a regular file of the
// user with a single name. Everything after the check reads through that
// descriptor, so nothing swapped in at the name afterwards is read.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace zr::ownfile {

enum class Check {
  Ok,
  Missing,  // nothing at the name
  Refused,  // something is there, but not a regular file of the user with one name
};

// An open descriptor, closed with the object.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

struct Opened {
  Check check = Check::Missing;
  Fd fd;            // open for reading (blocking again) when check is Ok
  struct stat st {};  // what the descriptor is, when check is Ok
  std::string why;  // what is wrong, when it is not Ok
};

// Opens path for reading as described above; owner is the user the file
// must belong to.
Opened OpenOwnFile(const std::string& path, uid_t owner);

// The same test by name, without opening (the link at the name is not
// followed): for deciding whether a name may be deleted.
Check CheckOwnFile(const std::string& path, uid_t owner, std::string* why = nullptr);

// Deletes path only when it passes CheckOwnFile and, when given, is still
// the file described by same (device and inode); true when it was deleted.
bool UnlinkOwnFile(const std::string& path, uid_t owner, const struct stat* same = nullptr);

}  // namespace zr::ownfile
