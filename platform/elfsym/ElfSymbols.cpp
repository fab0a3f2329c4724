/*
 * Finds out which names an ELF shared object defines by parsing its bytes. DefinedSymbols reads
 * the whole file into memory and hands it to DefinedSymbolsInImage, which checks the ELF header,
 * walks the section headers to the dynamic symbol table and compares each defined symbol with the
 * wanted names. Table positions taken from the file go through InRange before ReadAt uses them,
 * because ReadAt checks nothing itself.
 */
#include "platform/elfsym/ElfSymbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace zr::elf {
namespace {

// 512 MiB (536,870,912 bytes). The file is held in memory whole, so this also bounds the buffer.
constexpr std::size_t kMaxFile = 512u << 20;

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#else
constexpr unsigned kMachine = EM_NONE;
#endif

#if __SIZEOF_POINTER__ == 8
using Ehdr = Elf64_Ehdr;
using Shdr = Elf64_Shdr;
using Sym = Elf64_Sym;
constexpr unsigned char kClass = ELFCLASS64;
inline unsigned char SymBind(unsigned char info) { return ELF64_ST_BIND(info); }
#else
using Ehdr = Elf32_Ehdr;
using Shdr = Elf32_Shdr;
using Sym = Elf32_Sym;
constexpr unsigned char kClass = ELFCLASS32;
inline unsigned char SymBind(unsigned char info) { return ELF32_ST_BIND(info); }
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

// Subtracts rather than adds, because offset + length could wrap around to a small number. With
// size 100, offset 90 and length 20, the test is 20 <= 10 and fails.
bool InRange(std::uint64_t offset, std::uint64_t length, std::size_t size) {
  return offset <= size && length <= size - offset;
}

// Copies the bytes out because a file offset need not be aligned for T. The caller must have
// checked the range.
template <typename T>
T ReadAt(const std::uint8_t* data, std::uint64_t offset) {
  T v;
  std::memcpy(&v, data + offset, sizeof v);
  return v;
}

}  // namespace

ElfResult DefinedSymbolsInImage(const std::uint8_t* data, std::size_t size, const std::vector<std::string>& names,
                                std::vector<bool>& found) {
  // Sized before the first return, so found matches names in length even on failure. After
  // Malformed it may already hold some true entries; only Ok makes it complete.
  found.assign(names.size(), false);
  if (size < sizeof(Ehdr)) return ElfResult::NotLoadable;
  const Ehdr eh = ReadAt<Ehdr>(data, 0);
  // The structs are read in native layout without byte swapping, so word size and byte order must
  // match this build. ET_DYN also covers position-independent executables.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != kClass ||
      eh.e_ident[EI_DATA] != kData || eh.e_type != ET_DYN || eh.e_machine != kMachine)
    return ElfResult::NotLoadable;
  // The loop steps by sizeof(Shdr), so the file's entry size must be the same. A library stripped
  // of its section headers ends here too.
  if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0) return ElfResult::Malformed;
  const std::uint64_t shTable = eh.e_shoff;
  if (!InRange(shTable, static_cast<std::uint64_t>(eh.e_shnum) * sizeof(Shdr), size)) return ElfResult::Malformed;

  bool sawDynsym = false;
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const Shdr sh = ReadAt<Shdr>(data, shTable + static_cast<std::uint64_t>(i) * sizeof(Shdr));
    if (sh.sh_type != SHT_DYNSYM) continue;
    sawDynsym = true;
    // sh_link is the index of the string table's header and must be below e_shnum before it is
    // used to locate that header.
    if (sh.sh_entsize != sizeof(Sym) || !InRange(sh.sh_offset, sh.sh_size, size) || sh.sh_link >= eh.e_shnum)
      return ElfResult::Malformed;
    const Shdr str = ReadAt<Shdr>(data, shTable + static_cast<std::uint64_t>(sh.sh_link) * sizeof(Shdr));
    if (str.sh_type != SHT_STRTAB || !InRange(str.sh_offset, str.sh_size, size)) return ElfResult::Malformed;
    const char* strings = reinterpret_cast<const char*>(data + str.sh_offset);
    const std::uint64_t count = sh.sh_size / sizeof(Sym);
    // Entry 0 is the reserved null symbol in ELF. The division above drops an incomplete last
    // entry.
    for (std::uint64_t k = 1; k < count; ++k) {
      const Sym sym = ReadAt<Sym>(data, sh.sh_offset + k * sizeof(Sym));
      // An undefined symbol is one the library imports, not one it provides.
      if (sym.st_shndx == SHN_UNDEF) continue;
      const unsigned char bind = SymBind(sym.st_info);
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      if (sym.st_name >= str.sh_size) return ElfResult::Malformed;
      // The name must end inside the string table.
      const std::size_t room = static_cast<std::size_t>(str.sh_size - sym.st_name);
      const void* nul = std::memchr(strings + sym.st_name, '\0', room);
      if (nul == nullptr) return ElfResult::Malformed;
      const std::string_view name(strings + sym.st_name, static_cast<const char*>(nul) - (strings + sym.st_name));
      // Runs through the whole list without stopping at a match, so a name asked for twice is
      // marked in both places.
      for (std::size_t n = 0; n < names.size(); ++n)
        if (!found[n] && name == names[n]) found[n] = true;
    }
  }
  return sawDynsym ? ElfResult::Ok : ElfResult::Malformed;
}

ElfResult DefinedSymbols(const std::string& path, const std::vector<std::string>& names, std::vector<bool>& found) {
  found.assign(names.size(), false);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular-file test below
  // then turns it away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ElfResult::NotReadable;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > kMaxFile) {
    close(fd);
    return ElfResult::NotReadable;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    // A return of 0 means the file became shorter than fstat reported; it counts as a read error,
    // so a partial image is not parsed.
    if (n <= 0) {
      close(fd);
      return ElfResult::NotReadable;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return DefinedSymbolsInImage(bytes.data(), bytes.size(), names, found);
}

}  // namespace zr::elf
