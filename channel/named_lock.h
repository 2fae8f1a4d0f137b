// Named locks shared by the user's processes, for work that must be done one
// at a time across them. A lock dies with its holder: a process that ends,
// killed or not, lets go of every lock it held.
#pragma once

#include <cstdint>
#include <string>

#include "channel/unique_handle.h"

namespace vex {

struct NamedLockObject;
using NamedLockHandle = NamedLockObject*;

// Takes the lock of that name, waiting up to timeoutMs while another holder
// (another process, or another thread of this one) has it; nullptr when it
// could not be had in time or not at all. Not re-entrant: a thread that holds
// the lock must not ask for it again.
[[nodiscard]] NamedLockHandle AcquireNamedLock(const std::string& name, std::uint32_t timeoutMs);
// Lets the lock go, on the thread that took it; nullptr is ignored.
void ReleaseNamedLock(NamedLockHandle lock);

struct NamedLockTraits {
  using Handle = NamedLockHandle;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle lock) { ReleaseNamedLock(lock); }
};
using UniqueNamedLock = UniqueHandle<NamedLockTraits>;

}  // namespace vex
