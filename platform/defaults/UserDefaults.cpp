/*
 * Holds one domain's settings in a dictionary and moves them to and from a single property-list
 * file. Both constructors end in Init, which fixes the path and loads the file through Reload;
 * Get, Set and Remove then touch only the dictionary, and Synchronize writes it out whole. Two
 * flags steer this: an invalid domain never touches the disk, and a damaged one is not written
 * until SetAside has moved the bad file away or a Reload succeeds.
 */
#include "platform/defaults/UserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zr::defaults {
namespace {

// A 200-byte name still fits the usual 255-byte limit on file names after SetAside's longest
// suffix: 200 + 6 for .plist + 9 for .damaged- + 14 for the stamp + 6 for -moved = 235.
bool ValidDomain(const std::string& d) {
  if (d.empty() || d.size() > 200 || d[0] == '.') return false;
  for (char c : d) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // Starts at 1 so that the leading slash is not taken for an empty folder name: "/a/b" makes "/a"
  // at pos 2 and "/a/b" at pos 4.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // mkdir also reports EEXIST when a plain file has the name, so the last word belongs to stat,
  // which accepts a link to a folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DefaultsFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.config";
  }
  return base + "/zrprint";
}

UserDefaults::UserDefaults(const std::string& domain) { Init(DefaultsFolder(), domain); }

UserDefaults::UserDefaults(const std::string& folder, const std::string& domain) { Init(folder, domain); }

void UserDefaults::Init(const std::string& folder, const std::string& domain) {
  valid_ = ValidDomain(domain) && !folder.empty();
  if (!valid_) return;
  folder_ = folder;
  path_ = folder + "/" + domain + ".plist";
  Reload();
}

void UserDefaults::Reload() {
  values_.clear();
  damaged_ = false;
  if (!valid_) return;
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone is not mistaken for an empty
  // domain.
  if (lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return;  // nothing saved yet
  std::optional<zr::plist::Value> root = zr::plist::ReadFile(path_, nullptr, maxBytes_);
  if (root && root->IsDictionary()) values_ = std::move(root->AsDictionary());
  else damaged_ = true;
}

std::string UserDefaults::SetAside() {
  if (!valid_ || !damaged_) return {};
  char stamp[32];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = path_ + ".damaged-" + stamp + "-" + std::to_string(n);
    // link() never replaces an earlier copy; the damaged name then goes.
    if (link(path_.c_str(), aside.c_str()) == 0) {
      // If the old name cannot be removed, both names remain and the domain stays damaged.
      if (unlink(path_.c_str()) != 0) return {};
      damaged_ = false;
      return aside;
    }
    // Only a taken name is worth another number; other errors would repeat for each n.
    if (errno != EEXIST) break;
  }
  // A symbolic link or a file link() cannot take: move it by name instead,
  // never over anything.
  const std::string aside = path_ + ".damaged-" + stamp + "-moved";
  struct stat st {};
  if (lstat(aside.c_str(), &st) != 0 && errno == ENOENT && rename(path_.c_str(), aside.c_str()) == 0) {
    damaged_ = false;
    return aside;
  }
  return {};
}

// The pointer leads into values_ and must not be kept across a Reload or a Remove of its key.
const zr::plist::Value* UserDefaults::Get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void UserDefaults::Set(const std::string& key, zr::plist::Value value) {
  values_.insert_or_assign(key, std::move(value));
}

void UserDefaults::Remove(const std::string& key) { values_.erase(key); }

bool UserDefaults::Synchronize() {
  // MakeFolders comes last, so an invalid or damaged domain creates no folders.
  if (!valid_ || damaged_ || !MakeFolders(folder_)) return false;
  std::string bytes;
  // A list larger than the reader takes would be set aside as damaged at
  // the next start: it is not written at all.
  if (!zr::plist::Serialize(zr::plist::Value(values_), bytes) || bytes.size() > maxBytes_) return false;
  return zr::plist::WriteFileAtomic(path_, bytes);
}

int UserDefaults::RemoveStaleTemporaries(std::int64_t olderThanSeconds) const {
  if (!valid_) return 0;
  return zr::plist::RemoveStaleTemporaries(path_, geteuid(), olderThanSeconds);
}

}  // namespace zr::defaults
