// Named shared memory that lives while any process holds it: a handle or a
// view. A newly created region reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vex {

using RegionHandle = std::intptr_t;
constexpr RegionHandle INVALID_REGION = -1;

// Creates the region, or opens it when live holders have it already (the
// same memory then). INVALID_REGION on failure.
RegionHandle CreateRegion(const std::string& name, std::size_t size);

// Opens a region that a live process holds; INVALID_REGION when none does.
RegionHandle OpenRegion(const std::string& name);

// OpenRegion for reading only: for watchers, which must not be able to
// change the region. Such a holder keeps the region alive like any other.
RegionHandle OpenRegionReadOnly(const std::string& name);

// A read-write view of the first size bytes; nullptr on failure. The view keeps
// the region alive on its own, after its handle is closed.
void* MapRegion(RegionHandle region, std::size_t size);
// A read-only view (the only kind a read-only handle gives); unmapped by
// UnmapRegion like any view.
const void* MapRegionReadOnly(RegionHandle region, std::size_t size);
void UnmapRegion(void* view, std::size_t size);
void CloseRegion(RegionHandle region);

}  // namespace vex
