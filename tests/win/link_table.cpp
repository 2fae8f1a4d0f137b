#include "tests/win/link_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vex::test {

namespace {

// The host's table of the library: export ordinal, export name, arguments.
struct Entry {
  WORD ordinal;
  const char* exportName;
  int argumentCount;  // 32-bit stack slots
};

constexpr Entry ENTRIES[] = {
    {1, "EMBUDP_INIT", 3},
    {2, "EMBUDP_CLOSE", 1},
    {3, "EMBUDP_SEND", 3},
    {4, "EMBUDP_READ", 4},
    {5, "EMBUDP_TERMINALREAD", 1},
    {6, "EMBUDP_SENDTOMODEM", 3},
    {7, "EMBUDP_READFROMMODEM", 4},
    {8, "EMBUDP_NAME", 0},
    {9, "?EMBUDP_PREREAD@@YAHPAX@Z", 1},
};
constexpr WORD LAST_ORDINAL = 9;

template <typename Function>
void Assign(Function& slot, FARPROC address) {
  static_assert(sizeof slot == sizeof address);
  std::memcpy(&slot, &address, sizeof slot);
}

void Store(LinkTable& table, WORD ordinal, FARPROC address) {
  switch (ordinal) {
    case 1: Assign(table.init, address); break;
    case 2: Assign(table.close, address); break;
    case 3: Assign(table.send, address); break;
    case 4: Assign(table.read, address); break;
    case 5: Assign(table.terminalRead, address); break;
    case 6: Assign(table.sendToModem, address); break;
    case 7: Assign(table.readFromModem, address); break;
    case 8: Assign(table.name, address); break;
    case 9: Assign(table.preread, address); break;
    default: break;
  }
}

FARPROC ByOrdinal(HMODULE module, WORD ordinal) {
  return GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
}

// Calls function with argumentCount zero slots pushed, as a caller-cleans-up
// caller would, and returns how many bytes the function itself removed from
// the stack: 0 for the caller-cleans-up convention, 4 per argument for a
// callee-cleans-up one. The stack pointer is restored afterwards either way.
std::uint32_t BytesRemovedByCallee(FARPROC function, int argumentCount) {
  std::uint32_t removed = 0;
  std::uint32_t slots = static_cast<std::uint32_t>(argumentCount);
  // The stack 16-byte aligned at the call, as the compiler's own calls leave it.
  std::uint32_t padding = (16 - (4 * slots) % 16) % 16;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%edx, %%esp\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl $0\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "movl %%esp, %%edi\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%edi, %%eax\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(removed), "+b"(function), "+c"(slots), "+d"(padding)
      :
      : "esi", "edi", "memory", "cc");
  return removed;
}

}  // namespace

bool LoadLinkTable(const char* fileName, LinkTable& table, HostReport& report) {
  table = LinkTable{};
  table.module = LoadLibraryA(fileName);
  char what[160];
  std::snprintf(what, sizeof what, "LoadLibraryA(\"%s\") (error %lu)", fileName,
                table.module == nullptr ? GetLastError() : 0ul);
  if (!report.Check(table.module != nullptr, what)) return false;
  bool complete = true;
  for (const Entry& entry : ENTRIES) {
    const FARPROC byOrdinal = ByOrdinal(table.module, entry.ordinal);
    const FARPROC byName = GetProcAddress(table.module, entry.exportName);
    std::snprintf(what, sizeof what, "ordinal %u and name %s give one address (%p, %p)",
                  entry.ordinal, entry.exportName, reinterpret_cast<void*>(byOrdinal),
                  reinterpret_cast<void*>(byName));
    const bool found = byOrdinal != nullptr && byOrdinal == byName;
    complete = report.Check(found, what) && complete;
    if (found) Store(table, entry.ordinal, byOrdinal);
  }
  return complete;
}

void CheckExportTable(const LinkTable& table, HostReport& report) {
  report.Check(GetProcAddress(table.module, "EMBUDP_PREREAD") == nullptr,
               "no export under the plain name EMBUDP_PREREAD");
  report.Check(ByOrdinal(table.module, LAST_ORDINAL + 1) == nullptr, "nothing at ordinal 10");
  // The measure itself, on a system function known to remove its argument:
  // Sleep(0) from KERNEL32 takes one slot and cleans it up itself.
  const FARPROC sleep = GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "Sleep");
  report.Check(sleep != nullptr && BytesRemovedByCallee(sleep, 1) == 4,
               "the stack measure sees Sleep's own clean-up (4 bytes)");
  char what[160];
  for (const Entry& entry : ENTRIES) {
    const FARPROC function = ByOrdinal(table.module, entry.ordinal);
    if (function == nullptr) continue;
    const std::uint32_t removed = BytesRemovedByCallee(function, entry.argumentCount);
    std::snprintf(what, sizeof what, "%s leaves its %d argument slots to the caller (callee removed %u bytes)",
                  entry.exportName, entry.argumentCount, removed);
    report.Check(removed == 0, what);
  }
}

}  // namespace vex::test
