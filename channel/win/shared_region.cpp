/*
 * Named shared memory built on Win32 file mappings. A region is created or opened by name, then
 * mapped to get an address; the view and the handle are released separately.
 */
#include "channel/shared_region.h"

#include <windows.h>

namespace vex {

namespace {

HANDLE Native(RegionHandle region) { return reinterpret_cast<HANDLE>(region); }

// These calls report failure as null, which becomes the INVALID_REGION that mapping and closing
// test for.
RegionHandle FromNative(HANDLE mapping) {
  return mapping != nullptr ? reinterpret_cast<RegionHandle>(mapping) : INVALID_REGION;
}

}  // namespace

// INVALID_HANDLE_VALUE asks for memory backed by the paging file. If the name already exists, the
// existing region is opened and keeps its own size.
RegionHandle CreateRegion(const std::string& name, std::size_t size) {
  return FromNative(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       static_cast<DWORD>(size), name.c_str()));
}

RegionHandle OpenRegion(const std::string& name) {
  return FromNative(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
}

RegionHandle OpenRegionReadOnly(const std::string& name) {
  return FromNative(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
}

const void* MapRegionReadOnly(RegionHandle region, std::size_t size) {
  if (region == INVALID_REGION) return nullptr;
  return MapViewOfFile(Native(region), FILE_MAP_READ, 0, 0, size);
}

void* MapRegion(RegionHandle region, std::size_t size) {
  if (region == INVALID_REGION) return nullptr;
  return MapViewOfFile(Native(region), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
}

// The system releases a view whole by its start address, so the size is not needed.
void UnmapRegion(void* view, std::size_t /*size*/) {
  if (view != nullptr) UnmapViewOfFile(view);
}

void CloseRegion(RegionHandle region) {
  if (region != INVALID_REGION) CloseHandle(Native(region));
}

}  // namespace vex
