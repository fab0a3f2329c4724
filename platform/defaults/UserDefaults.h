// User defaults: one property list per domain, kept in
// $XDG_CONFIG_HOME/zrprint/<domain>.plist (~/.config when the variable is
// unset or not absolute). A domain is loaded when the object is made; changes
// stay in memory until Synchronize writes the whole list atomically.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/plist/Plist.h"

namespace zr::defaults {

// The folder that holds the domains' lists.
std::string DefaultsFolder();
// Creates each missing folder of path with mode 0700; true when path is a
// folder afterwards.
bool MakeFolders(const std::string& path);

class UserDefaults {
 public:
  // A domain name is one path component: letters, digits, ".", "-", "_",
  // and not starting with a dot. Anything else is refused (Valid() false),
  // so no name can reach outside the folder.
  explicit UserDefaults(const std::string& domain);
  // The same in an explicit folder (tests, the simulated system).
  UserDefaults(const std::string& folder, const std::string& domain);

  bool Valid() const { return valid_; }
  const std::string& Folder() const { return folder_; }
  const std::string& Path() const { return path_; }

  const zr::plist::Value* Get(const std::string& key) const;
  void Set(const std::string& key, zr::plist::Value value);
  void Remove(const std::string& key);

  // The largest list read and written (one bound, so whatever is written
  // reads back); takes effect at the next Reload or Synchronize.
  void SetMaxBytes(std::size_t bytes) { maxBytes_ = bytes; }
  std::size_t MaxBytes() const { return maxBytes_; }

  // Writes the domain's list; false when it could not be written (the file
  // on disk is then unchanged), would be larger than MaxBytes, or the
  // domain is invalid.
  bool Synchronize();
  // Reads the list again, dropping unsaved changes. A missing file is an
  // empty domain; a file that is there but cannot be read as a list also
  // reads as empty and marks the domain damaged: Synchronize then refuses
  // to write over it until it has been set aside.
  void Reload();
  bool Damaged() const { return damaged_; }
  // The caller found the content is not what it saved: treated as damaged.
  void MarkDamaged() { damaged_ = valid_; }
  // Renames a damaged list to a name of its own beside it
  // (<domain>.plist.damaged-<date>-<n>), which is returned; empty when it
  // could not be moved (the domain then stays damaged).
  std::string SetAside();
  // Removes temporaries of this domain's list that killed writers left,
  // older than the given age (zr::plist::RemoveStaleTemporaries).
  int RemoveStaleTemporaries(std::int64_t olderThanSeconds) const;

 private:
  void Init(const std::string& folder, const std::string& domain);
  bool valid_ = false;
  bool damaged_ = false;
  std::string folder_;
  std::string path_;
  std::size_t maxBytes_ = zr::plist::kMaxFileBytes;
  zr::plist::Dictionary values_;
};

}  // namespace zr::defaults
