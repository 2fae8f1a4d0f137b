// A process's command line from its parameter block: the system keeps it in
// the process's own memory, reached through its environment block, whose
// address the native query gives. Every system from Windows 2000 on has it.
#include <windows.h>

#include <cstdint>

#include "monitor/agent_finder.h"

namespace vex {

namespace {

struct BasicInformation {
  void* exitStatus;
  void* environmentBlock;
  void* affinityMask;
  void* basePriority;
  ULONG_PTR processId;
  void* parentProcessId;
};

struct CountedWideText {
  USHORT length;  // in bytes
  USHORT capacity;
  void* buffer;
};

using QueryProcessFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int BASIC_INFORMATION_CLASS = 0;
// Offsets of the parameter block in the environment block and of the command
// line in the parameter block, for 32-bit and 64-bit processes alike.
constexpr std::size_t PARAMETERS_OFFSET = sizeof(void*) == 4 ? 0x10 : 0x20;
constexpr std::size_t COMMAND_LINE_OFFSET = sizeof(void*) == 4 ? 0x40 : 0x70;
constexpr USHORT LONGEST_COMMAND_LINE = 32767 * 2;

bool ReadFrom(HANDLE process, const void* address, void* out, std::size_t size) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, address, out, size, &got) != 0 && got == size;
}

bool ReadCommandLine(HANDLE process, std::wstring& out) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto query =
      reinterpret_cast<QueryProcessFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
  if (query == nullptr) return false;
  BasicInformation basic{};
  if (query(process, BASIC_INFORMATION_CLASS, &basic, sizeof basic, nullptr) != 0) return false;
  void* parameters = nullptr;
  const auto* block = static_cast<const std::uint8_t*>(basic.environmentBlock);
  if (!ReadFrom(process, block + PARAMETERS_OFFSET, &parameters, sizeof parameters)) return false;
  CountedWideText text{};
  if (!ReadFrom(process, static_cast<const std::uint8_t*>(parameters) + COMMAND_LINE_OFFSET, &text,
                sizeof text)) {
    return false;
  }
  // The other process's memory says how long its text is: believe it only
  // within the system's own limit.
  if (text.length == 0 || text.length > LONGEST_COMMAND_LINE || text.length % 2 != 0) return false;
  out.assign(text.length / 2, L'\0');
  return ReadFrom(process, text.buffer, &out[0], text.length);
}

}  // namespace

bool ProcessArguments(ProcessId processId, std::vector<std::string>& out) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
  if (process == nullptr) return false;
  std::wstring wide;
  const bool ok = ReadCommandLine(process, wide);
  CloseHandle(process);
  if (!ok) return false;
  // The agent's words hold no spaces; a quoted program path may.
  out.clear();
  std::string word;
  bool quoted = false;
  for (wchar_t c : wide) {
    if (c == L'"') {
      quoted = !quoted;
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c < 0x80 ? static_cast<char>(c) : '?';
    }
  }
  if (!word.empty()) out.push_back(word);
  return !out.empty();
}

}  // namespace vex
