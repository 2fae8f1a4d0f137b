#include "installer/process_walk.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstring>

#include "installer/name_match.h"
#include "system_version.h"

namespace vex::installer {

namespace {

constexpr UINT TERMINATION_EXIT_CODE = 0;
constexpr DWORD PROCESS_ID_BUFFER_BYTES = 4096;  // at most 1024 processes are looked at
constexpr DWORD MODULE_PATH_LENGTH = 300;
constexpr DWORD QUERY_ACCESS = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;    // 0x0410
constexpr DWORD TERMINATE_ACCESS = PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE;  // 0x0401
static_assert(QUERY_ACCESS == 0x0410 && TERMINATE_ACCESS == 0x0401);

// Both sets are bound by name when used, so that the program starts on
// systems that lack one of them.
constexpr char TOOLHELP_LIBRARY[] = "kernel32.dll";
constexpr char PROCESS_LIST_LIBRARY[] = "PSAPI.dll";

using CreateSnapshotFunction = HANDLE(WINAPI*)(DWORD, DWORD);
using ProcessWalkFunction = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);
using EnumProcessesFunction = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using EnumProcessModulesFunction = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using ModuleFileNameFunction = DWORD(WINAPI*)(HANDLE, HMODULE, char*, DWORD);

template <typename Function>
bool Bind(HMODULE module, const char* name, Function& out) {
  void* symbol = module == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(module, name));
  out = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

bool EndProcess(DWORD processId, DWORD access) {
  HANDLE process = OpenProcess(access, FALSE, processId);
  if (process == nullptr) return false;  // left running
  const bool ended = TerminateProcess(process, TERMINATION_EXIT_CODE) != 0;
  CloseHandle(process);
  return ended;
}

// The Windows 95 family: the process snapshot, whose entries name the program.
int EndFromSnapshot(const ProcessChooser& chooser) {
  HMODULE kernel = GetModuleHandleA(TOOLHELP_LIBRARY);
  CreateSnapshotFunction createSnapshot = nullptr;
  ProcessWalkFunction first = nullptr, next = nullptr;
  if (!Bind(kernel, "CreateToolhelp32Snapshot", createSnapshot) || !Bind(kernel, "Process32First", first) ||
      !Bind(kernel, "Process32Next", next))
    return 0;
  HANDLE snapshot = createSnapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int ended = 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = first(snapshot, &entry); more; more = next(snapshot, &entry)) {
    const std::string program(entry.szExeFile, strnlen(entry.szExeFile, MAX_PATH));
    if (chooser(program, FileNamePart(program)) && EndProcess(entry.th32ProcessID, PROCESS_TERMINATE)) ++ended;
  }
  CloseHandle(snapshot);
  return ended;
}

// The NT family: the list of process ids, and each one's first module, which
// is its program file.
int EndFromProcessList(const ProcessChooser& chooser) {
  HMODULE psapi = LoadLibraryA(PROCESS_LIST_LIBRARY);
  EnumProcessesFunction enumProcesses = nullptr;
  EnumProcessModulesFunction enumModules = nullptr;
  ModuleFileNameFunction moduleFileName = nullptr;
  if (!Bind(psapi, "EnumProcesses", enumProcesses) || !Bind(psapi, "EnumProcessModules", enumModules) ||
      !Bind(psapi, "GetModuleFileNameExA", moduleFileName)) {
    if (psapi != nullptr) FreeLibrary(psapi);
    return 0;
  }
  DWORD ids[PROCESS_ID_BUFFER_BYTES / sizeof(DWORD)];
  DWORD bytes = 0;
  int ended = 0;
  if (enumProcesses(ids, sizeof ids, &bytes)) {
    const DWORD count = bytes / sizeof(DWORD);  // taken once, before the walk
    for (DWORD i = 0; i < count && i < sizeof ids / sizeof ids[0]; ++i) {
      HANDLE process = OpenProcess(QUERY_ACCESS, FALSE, ids[i]);
      if (process == nullptr) continue;
      HMODULE firstModule = nullptr;
      DWORD needed = 0;
      char path[MODULE_PATH_LENGTH];
      DWORD length = 0;
      if (enumModules(process, &firstModule, sizeof firstModule, &needed) && needed >= sizeof firstModule)
        length = moduleFileName(process, firstModule, path, MODULE_PATH_LENGTH);
      // A path that fills the buffer may have been cut short, and a cut path
      // could pass for the name looked for: such a process is left alone.
      if (length > 0 && length < MODULE_PATH_LENGTH - 1) {
        const std::string program(path, length);
        if (chooser(program, FileNamePart(program)) && EndProcess(ids[i], TERMINATE_ACCESS)) ++ended;
      }
      CloseHandle(process);
    }
  }
  FreeLibrary(psapi);
  return ended;
}

}  // namespace

int EndProcessesChosen(const ProcessChooser& chooser) {
  switch (CurrentSystemFamily()) {
    case SystemFamily::Windows95: return EndFromSnapshot(chooser);
    case SystemFamily::WindowsNT: return EndFromProcessList(chooser);
    case SystemFamily::Other: break;
  }
  return 0;  // a system of neither family: nothing is done
}

}  // namespace vex::installer
