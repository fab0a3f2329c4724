// Reads the dynamic symbol table of a shared-library file without loading
// it: which of a set of names the file defines. Loading a library runs its
// initialisers, so a library whose path comes from outside is only ever
// inspected this way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zr::elf {

enum class ElfResult {
  Ok,
  NotReadable,   // missing, not a regular file, too large, read error
  NotLoadable,   // not an ELF shared object of this machine and byte order
  Malformed,     // headers or tables outside the file
};

// Sets found[i] when names[i] is a defined (not undefined) global or weak
// symbol in the file's dynamic symbol table.
ElfResult DefinedSymbols(const std::string& path, const std::vector<std::string>& names,
                         std::vector<bool>& found);

// The same over bytes already in memory (the fuzz target's entry).
ElfResult DefinedSymbolsInImage(const std::uint8_t* data, std::size_t size,
                                const std::vector<std::string>& names, std::vector<bool>& found);

}  // namespace zr::elf
