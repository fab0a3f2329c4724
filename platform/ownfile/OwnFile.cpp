/*
 * Decides whether a file is a regular file of a given user under a single name, and keeps it open
 * or deletes it only then. Judge holds that rule; OpenOwnFile applies it to the descriptor it has
 * already opened, while CheckOwnFile and UnlinkOwnFile apply it to whatever the name holds at that
 * moment.
 */
#include "platform/ownfile/OwnFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zr::ownfile {
namespace {

// st must come from lstat or fstat; stat follows links, so the first test could never fire.
Check Judge(const struct stat& st, uid_t owner, std::string* why) {
  auto refuse = [why](const char* text) {
    if (why != nullptr) *why = text;
    return Check::Refused;
  };
  if (S_ISLNK(st.st_mode)) return refuse("is a symbolic link");
  if (!S_ISREG(st.st_mode)) return refuse("is not a regular file");
  if (st.st_uid != owner) return refuse("belongs to another user");
  // A second name is a hard link: it may be anybody's file under a name
  // the user never gave it.
  if (st.st_nlink != 1) return refuse("has more than one name");
  return Check::Ok;
}

}  // namespace

void Fd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so a later Reset or the destructor cannot close a number that
  // has since been reused.
  fd_ = -1;
}

Opened OpenOwnFile(const std::string& path, uid_t owner) {
  Opened o;
  if (path.empty()) {
    o.why = "has no name";
    return o;
  }
  // O_NOFOLLOW concerns only the last part of the path. O_NOCTTY keeps a terminal found there from
  // becoming the controlling one.
  o.fd = Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!o.fd) {
    // Saved first, since later calls may change errno.
    const int error = errno;
    // ENOTDIR means a parent in the path is no folder, so nothing can exist at the name.
    o.check = error == ENOENT || error == ENOTDIR ? Check::Missing : Check::Refused;
    o.why = error == ENOENT || error == ENOTDIR ? "does not exist"
            : error == ELOOP                    ? "is a symbolic link"
                                                : "cannot be opened";
    return o;
  }
  if (::fstat(o.fd.get(), &o.st) != 0) {
    o.fd.Reset();
    o.check = Check::Refused;
    o.why = "cannot be examined";
    return o;
  }
  o.check = Judge(o.st, owner, &o.why);
  if (o.check == Check::Ok) {
    // A regular file: reads need not be non-blocking (they never wait).
    const int flags = ::fcntl(o.fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(o.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      o.check = Check::Refused;
      o.why = "cannot be read";
    }
  }
  // Closes the descriptor after a refusal, so fd is open exactly when check is Ok.
  if (o.check != Check::Ok) o.fd.Reset();
  return o;
}

Check CheckOwnFile(const std::string& path, uid_t owner, std::string* why) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    // The empty path is tested first because lstat was not called for it and errno would be left
    // over from something else.
    const bool missing = path.empty() || errno == ENOENT || errno == ENOTDIR;
    if (why != nullptr) *why = missing ? "does not exist" : "cannot be examined";
    return missing ? Check::Missing : Check::Refused;
  }
  return Judge(st, owner, why);
}

bool UnlinkOwnFile(const std::string& path, uid_t owner, const struct stat* same) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || Judge(st, owner, nullptr) != Check::Ok) return false;
  // Inode numbers repeat across file systems, so the device must match too.
  if (same != nullptr && (st.st_dev != same->st_dev || st.st_ino != same->st_ino)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace zr::ownfile
