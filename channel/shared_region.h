// Named shared memory that lives while any process holds it: a handle or a
// view. A newly created region reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/unique_handle.h"

namespace vex {

using RegionHandle = std::intptr_t;
constexpr RegionHandle INVALID_REGION = -1;

// Creates the region, or opens it when live holders have it already (the
// same memory then). INVALID_REGION on failure.
[[nodiscard]] RegionHandle CreateRegion(const std::string& name, std::size_t size);

// Opens a region that a live process holds; INVALID_REGION when none does.
[[nodiscard]] RegionHandle OpenRegion(const std::string& name);

// OpenRegion for reading only: for watchers, which must not be able to
// change the region. Such a holder keeps the region alive like any other.
[[nodiscard]] RegionHandle OpenRegionReadOnly(const std::string& name);

// A read-write view of the first size bytes; nullptr on failure. The view keeps
// the region alive on its own, after its handle is closed.
[[nodiscard]] void* MapRegion(RegionHandle region, std::size_t size);
// A read-only view (the only kind a read-only handle gives); unmapped by
// UnmapRegion like any view.
[[nodiscard]] const void* MapRegionReadOnly(RegionHandle region, std::size_t size);
void UnmapRegion(void* view, std::size_t size);
void CloseRegion(RegionHandle region);

struct RegionTraits {
  using Handle = RegionHandle;
  static Handle Invalid() { return INVALID_REGION; }
  static void Close(Handle region) { CloseRegion(region); }
};
using UniqueRegion = UniqueHandle<RegionTraits>;

// A view and its size, unmapped as one.
struct RegionView {
  void* address;
  std::size_t size;
  bool operator==(const RegionView& other) const { return address == other.address; }
};
struct RegionViewTraits {
  using Handle = RegionView;
  static Handle Invalid() { return {nullptr, 0}; }
  static void Close(Handle view) { UnmapRegion(view.address, view.size); }
};
using UniqueView = UniqueHandle<RegionViewTraits>;

}  // namespace vex
