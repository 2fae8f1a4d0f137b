// Nothing thrown inside the library reaches the host. This test host can
// make one of its allocations fail; the library, loaded into it,
// allocates through the host's operator new as any C++ library does.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <new>

#include "tests/link/link_rig.h"

namespace {

std::atomic<long> failAfter{0};  // > 0: the allocation that counts it down to 0 fails
// Only the test's own thread counts down, so that the failing allocation is
// one of the call's and not, say, of the worker it started.
thread_local bool countsDown = false;

bool ThisAllocationFails() {
  if (!countsDown) return false;
  long left = failAfter.load();
  while (left > 0) {
    if (failAfter.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

void* Allocate(std::size_t size) {
  if (ThisAllocationFails()) throw std::bad_alloc();
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void Free(void* memory) noexcept {
  if (memory == nullptr) return;
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept { Free(memory); }
void operator delete[](void* memory) noexcept { Free(memory); }
void operator delete(void* memory, std::size_t) noexcept { Free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Free(memory); }

namespace vex::test {
namespace {

// Open descriptors but the writers the platform layer keeps for the queues it
// posts to (a bounded cache, which a post to a new thread may grow).
int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder)) {
      char target[512] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
          std::string(target).find("/queues/") != std::string::npos)
        continue;
      ++count;
    }
    closedir(folder);
  }
  return count;
}

class LinkBoundary : public LinkRigTest {
 protected:
  void SetUp() override {
    LinkRigTest::SetUp();
    countsDown = true;
  }
  void TearDown() override { countsDown = false; }
};

// Every allocation of an open fails in turn, from the first on, until an
// open needs fewer: each open gives null, as a refused one does, or a handle
// when it could do without what failed; a failed open
// leaves no session behind (no region descriptor, no process handle; the
// address sanitizer's build also checks that no memory is left); the handle
// of the open that succeeds works.
TEST_F(LinkBoundary, AnAllocationFailureInsideInitGivesNullAndLeavesNothing) {
  ASSERT_TRUE(rig.StartTerminals("COM62", {"--address", "5"}));
  // Once, so that what lives for the process (this thread's queue, the
  // agent) is there before counting starts.
  void* warm = rig.link().init("COM62", 5, BAUD);
  ASSERT_NE(warm, nullptr);
  rig.link().close(warm);

  int failed = 0;
  void* handle = nullptr;
  for (long at = 1; at < 10000; ++at) {
    const int descriptorsBefore = OpenDescriptors();
    failAfter = at;
    handle = rig.link().init("COM62", 5, BAUD);
    const bool reached = failAfter.exchange(0) == 0;
    if (!reached) break;  // the open needed fewer allocations: done
    if (handle != nullptr) {
      // The failure was one the open could do without (a cache, say).
      rig.link().close(handle);
      handle = nullptr;
      continue;
    }
    ++failed;
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "after a failure at allocation " << at;
  }
  EXPECT_GT(failed, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(rig.Exchange(handle, BytesOf("ok")), BytesOf("ok"));
  rig.link().close(handle);
}

// Every other entry point, with a session in hand, under a failing allocation:
// the call's failure result, and the handle can still be closed.
TEST_F(LinkBoundary, AnAllocationFailureInsideACallGivesItsFailureResult) {
  ASSERT_TRUE(rig.StartTerminals("COM62", {"--address", "5"}));
  void* handle = rig.link().init("COM62", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  std::uint8_t buffer[64];
  const Bytes payload = BytesOf("abc");
  const struct {
    const char* call;
    std::function<std::int32_t()> run;
  } calls[] = {
      {"send", [&] { return rig.link().send(handle, payload.data(), 3); }},
      {"read", [&] { return rig.link().read(handle, buffer, 64, 500); }},
      {"sendToModem", [&] { return rig.link().sendToModem(handle, payload.data(), 3); }},
      {"readFromModem", [&] { return rig.link().readFromModem(handle, buffer, 64, 500); }},
  };
  for (const auto& call : calls) {
    failAfter = 1;
    const std::int32_t result = call.run();
    const bool reached = failAfter.exchange(0) == 0;
    if (reached) {
      EXPECT_EQ(result, 0) << call.call;
    }
  }
  EXPECT_EQ(rig.link().close(handle), 1);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 5000));
}

}  // namespace
}  // namespace vex::test
