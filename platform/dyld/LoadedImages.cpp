/*
 * Turns code addresses and library handles into file paths by asking the dynamic loader.
 * Dyld_ForEachImage hands each loaded image to a callback as a small record. Dyld_PathOfHandle
 * uses that walk with MatchHandle to find a code address in the handle's image and passes it to
 * Dyld_PathOfAddress, so both routes normally name an image the same way.
 */
#include "platform/dyld/LoadedImages.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

namespace {

// Carries the caller's callback and context through the one void pointer that dl_iterate_phdr
// passes on.
struct WalkContext {
  int (*visit)(const DYLD_IMAGE_INFO&, void*);
  void* context;
};

int VisitPhdr(struct dl_phdr_info* info, size_t, void* data) {
  auto* walk = static_cast<WalkContext*>(data);
  DYLD_IMAGE_INFO image{};
  image.name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  image.slide = static_cast<std::uintptr_t>(info->dlpi_addr);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Program headers hold addresses before loading, so the load bias is added: bias
    // 0x7f0000000000 and p_vaddr 0x1000 give 0x7f0000001000.
    const auto where = reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr);
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && image.code_start == nullptr) {
      image.code_start = where;
    } else if (ph.p_type == PT_DYNAMIC) {
      image.dynamic = where;
    }
  }
  // A non-zero result stops dl_iterate_phdr and becomes the result of Dyld_ForEachImage.
  return walk->visit(image, walk->context);
}

std::string MainProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
  // may be incomplete and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

// found is separate from code_start because an image without an executable segment can match and
// still leave code_start null.
struct HandleMatch {
  const struct link_map* map;
  const void* code_start;
  bool found;
};

int MatchHandle(const DYLD_IMAGE_INFO& image, void* data) {
  auto* match = static_cast<HandleMatch*>(data);
  // The dynamic section is unique to an image; images without one are told
  // apart by load bias and name.
  const bool same = match->map->l_ld != nullptr
                        ? image.dynamic == match->map->l_ld
                        : image.slide == match->map->l_addr &&
                              std::string(image.name) == (match->map->l_name ? match->map->l_name : "");
  if (!same) return 0;
  match->code_start = image.code_start;
  match->found = true;
  return 1;
}

}  // namespace

int Dyld_ForEachImage(int (*visit)(const DYLD_IMAGE_INFO& image, void* context), void* context) {
  if (visit == nullptr) return 0;
  WalkContext walk{visit, context};
  return ::dl_iterate_phdr(VisitPhdr, &walk);
}

std::string Dyld_PathOfAddress(const void* address) {
  if (address == nullptr) return {};
  Dl_info info{};
  struct link_map* map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  // The loader records the main program under an empty name and reports it
  // as the program was invoked, which may be a relative path.
  if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) return MainProgramPath();
  return info.dli_fname != nullptr ? std::string(info.dli_fname) : std::string();
}

std::string Dyld_PathOfHandle(void* handle) {
  if (handle == nullptr) return {};
  struct link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  HandleMatch match{map, nullptr, false};
  Dyld_ForEachImage(MatchHandle, &match);
  if (!match.found) return {};
  if (match.code_start != nullptr) {
    std::string path = Dyld_PathOfAddress(match.code_start);
    if (!path.empty()) return path;
  }
  // Reached when the image has no executable segment or the address lookup gave no path; the link
  // map's own name then serves.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return MainProgramPath();
  return map->l_name;
}
