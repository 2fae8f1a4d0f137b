// Build step: renames the placeholder symbol of the finished library to the
// decorated export name, in its dynamic and static symbol tables, and
// rebuilds the SysV symbol hash for the new name. Both names have the same
// length, so only string bytes and hash words change.
//
// usage: vex_rename_export LIBRARY
// Exit status 0 when the library carries the decorated name afterwards (also
// when it did already), 1 otherwise, with the reason on standard error.
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/unix/decorated_export.h"

namespace {

// Leaves out the terminating NUL. The comparisons below add 1 to take it in, so a longer name that
// merely begins with the same text does not match.
constexpr std::size_t NAME_LENGTH = sizeof VEX_PREREAD_PLACEHOLDER_NAME - 1;

struct Elf32 {
  using Ehdr = Elf32_Ehdr;
  using Shdr = Elf32_Shdr;
  using Sym = Elf32_Sym;
};
struct Elf64 {
  using Ehdr = Elf64_Ehdr;
  using Shdr = Elf64_Shdr;
  using Sym = Elf64_Sym;
};

// The SysV ELF hash of a symbol name.
std::uint32_t ElfHash(const char* name) {
  std::uint32_t h = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = (h << 4) + *p;
    // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28 and
    // the next shift by four loses nothing. "ab" folds nothing: 0x61, then 0x610 + 0x62 = 0x672.
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// Hands out typed pointers into the file's bytes after a bounds check. They point into the
// caller's vector, which must not change size while one is in use.
class Image {
 public:
  explicit Image(std::vector<char>& bytes) : bytes_(bytes) {}
  template <typename T>
  T* At(std::uint64_t offset, std::uint64_t count = 1) {
    // The offset is tested first so that the subtraction cannot wrap.
    if (offset > bytes_.size() || count * sizeof(T) > bytes_.size() - offset) return nullptr;
    return reinterpret_cast<T*>(bytes_.data() + offset);
  }

 private:
  std::vector<char>& bytes_;
};

enum class Outcome { Renamed, AlreadyRenamed, Failed };

// Renames in one symbol table; counts the entries renamed and found decorated.
template <typename E>
bool RenameInTable(Image& image, const typename E::Shdr& table, const typename E::Shdr& strings,
                   int& renamed, int& decorated, std::string& error) {
  const std::uint64_t count = table.sh_size / sizeof(typename E::Sym);
  auto* symbols = image.At<typename E::Sym>(table.sh_offset, count);
  char* text = image.At<char>(strings.sh_offset, strings.sh_size);
  if (symbols == nullptr || text == nullptr) {
    error = "symbol table outside the file";
    return false;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t name = symbols[i].st_name;
    // The comparisons read NAME_LENGTH + 1 bytes, so the terminator's place must lie inside the
    // string table too. With a length of 25 and a table of 100 bytes, offset 74 would be the last
    // one looked at.
    if (name + NAME_LENGTH >= strings.sh_size) continue;
    // Tested before the renaming, so one entry does not count as both. A second entry with the
    // same string offset finds the new name here and raises decorated, which Rename refuses in the
    // dynamic table.
    if (std::memcmp(text + name, VEX_PREREAD_DECORATED_NAME, NAME_LENGTH + 1) == 0) ++decorated;
    if (std::memcmp(text + name, VEX_PREREAD_PLACEHOLDER_NAME, NAME_LENGTH + 1) != 0) continue;
    // A name that shares these bytes (a suffix of the placeholder) would
    // change with it.
    for (std::uint64_t j = 0; j < count; ++j) {
      const std::uint64_t other = symbols[j].st_name;
      if (other > name && other <= name + NAME_LENGTH) {
        error = "another symbol name shares the placeholder's bytes";
        return false;
      }
    }
    std::memcpy(text + name, VEX_PREREAD_DECORATED_NAME, NAME_LENGTH);
    ++renamed;
  }
  return true;
}

// Fills the existing buckets and chains anew from the names in dynstr, so it has to run after the
// renaming. The table keeps its size.
template <typename E>
bool RebuildHash(Image& image, const typename E::Shdr& hash, const typename E::Shdr& dynsym,
                 const typename E::Shdr& dynstr, std::string& error) {
  if (hash.sh_entsize != sizeof(std::uint32_t)) {
    error = "unexpected hash entry size";
    return false;
  }
  auto* words = image.At<std::uint32_t>(hash.sh_offset, 2);
  if (words == nullptr) {
    error = "hash section outside the file";
    return false;
  }
  const std::uint32_t buckets = words[0];
  const std::uint32_t chains = words[1];
  const std::uint64_t symbolCount = dynsym.sh_size / sizeof(typename E::Sym);
  // 2ull makes the sum 64 bits wide; two large 32-bit counts could otherwise wrap to a small one.
  auto* table = image.At<std::uint32_t>(hash.sh_offset, 2ull + buckets + chains);
  auto* symbols = image.At<typename E::Sym>(dynsym.sh_offset, symbolCount);
  const char* text = image.At<char>(dynstr.sh_offset, dynstr.sh_size);
  // Zero buckets would mean a division by zero below, and chain is indexed by symbol number, so it
  // needs exactly one word per dynamic symbol.
  if (buckets == 0 || chains != symbolCount || table == nullptr || symbols == nullptr ||
      text == nullptr) {
    error = "hash section does not fit the dynamic symbols";
    return false;
  }
  std::uint32_t* bucket = table + 2;
  std::uint32_t* chain = bucket + buckets;
  std::memset(bucket, 0, sizeof(std::uint32_t) * (buckets + chains));
  // Index 0 is the reserved undefined symbol and marks the end of a chain, hence the zero fill
  // above.
  for (std::uint32_t i = 1; i < chains; ++i) {
    if (symbols[i].st_name >= dynstr.sh_size) {
      error = "dynamic symbol name outside its string table";
      return false;
    }
    const std::uint32_t slot = ElfHash(text + symbols[i].st_name) % buckets;
    // Each symbol goes to the head of its chain: if 1 and 4 share a slot, the bucket ends as 4,
    // chain[4] as 1 and chain[1] as 0.
    chain[i] = bucket[slot];
    bucket[slot] = i;
  }
  return true;
}

// Changes the bytes in memory only. A failure may come after some names have changed, so the
// caller must write them out only on Renamed.
template <typename E>
Outcome Rename(std::vector<char>& bytes, std::string& error) {
  Image image(bytes);
  const auto* header = image.At<typename E::Ehdr>(0);
  if (header == nullptr || header->e_shentsize != sizeof(typename E::Shdr)) {
    error = "not a usable ELF file";
    return Outcome::Failed;
  }
  auto* sections = image.At<typename E::Shdr>(header->e_shoff, header->e_shnum);
  if (sections == nullptr) {
    error = "section headers outside the file";
    return Outcome::Failed;
  }
  const typename E::Shdr* dynsym = nullptr;
  const typename E::Shdr* hash = nullptr;
  int renamedDynamic = 0;
  int decoratedDynamic = 0;
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    const auto& section = sections[i];
    // A GNU hash also ties the order of the dynamic symbols to their buckets, so a new name could
    // require moving entries.
    if (section.sh_type == SHT_GNU_HASH) {
      error = "the library has a GNU hash; link it with --hash-style=sysv";
      return Outcome::Failed;
    }
    if (section.sh_type == SHT_HASH) hash = &section;
    if (section.sh_type != SHT_DYNSYM && section.sh_type != SHT_SYMTAB) continue;
    if (section.sh_link >= header->e_shnum) {
      error = "symbol table without its strings";
      return Outcome::Failed;
    }
    int renamed = 0;
    int decorated = 0;
    if (!RenameInTable<E>(image, section, sections[section.sh_link], renamed, decorated, error))
      return Outcome::Failed;
    // The outcome rests on the dynamic table's counts; a stripped library has no static table.
    if (section.sh_type == SHT_DYNSYM) {
      dynsym = &section;
      renamedDynamic = renamed;
      decoratedDynamic = decorated;
    }
  }
  if (dynsym == nullptr || hash == nullptr) {
    error = "no dynamic symbol table with a SysV hash";
    return Outcome::Failed;
  }
  if (renamedDynamic == 0) {
    if (decoratedDynamic == 1) return Outcome::AlreadyRenamed;
    error = "the placeholder " VEX_PREREAD_PLACEHOLDER_NAME " is not exported";
    return Outcome::Failed;
  }
  if (renamedDynamic + decoratedDynamic != 1) {
    error = "the name is exported more than once";
    return Outcome::Failed;
  }
  if (!RebuildHash<E>(image, *hash, *dynsym, sections[dynsym->sh_link], error))
    return Outcome::Failed;
  return Outcome::Renamed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vex_rename_export LIBRARY\n", stderr);
    return 1;
  }
  const std::string path = argv[1];
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) bytes.clear();
  }
  std::string error = "cannot read the file";
  Outcome outcome = Outcome::Failed;
  // The size test comes first so that the magic and the class byte can be read. A file that fails
  // either test keeps the error text set above.
  if (bytes.size() >= EI_NIDENT && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0) {
    outcome = bytes[EI_CLASS] == ELFCLASS64 ? Rename<Elf64>(bytes, error)
                                            : Rename<Elf32>(bytes, error);
  }
  if (outcome == Outcome::Renamed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      error = "cannot write the file";
      outcome = Outcome::Failed;
    }
  }
  if (outcome == Outcome::Failed) {
    std::fprintf(stderr, "vex_rename_export: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
