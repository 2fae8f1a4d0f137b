// One view of a port's region per process, shared by every session of the
// process on that port. A view costs the process descriptors on some systems
// (two here), so a view per handle would let a few hundred handles exhaust a
// host's descriptors; the memory is the same either way.
#include <mutex>
#include <vector>

#include "channel/lock.h"
#include "link/link_session.h"

namespace vex {

namespace {

struct PortView {
  std::int32_t portNumber;
  RegionHandle mapping;
  AgentSharedRegion* view;
  int users;
};

Lock portViewsLock;
std::vector<PortView> portViews;

}  // namespace

AgentSharedRegion* OpenPortRegion(std::int32_t portNumber, RegionHandle& mapping) {
  const std::lock_guard<Lock> guard(portViewsLock);
  for (PortView& port : portViews) {
    if (port.portNumber != portNumber) continue;
    ++port.users;
    mapping = port.mapping;
    return port.view;
  }
  const RegionHandle opened = OpenRegion(RegionName(portNumber));
  if (opened == INVALID_REGION) return nullptr;
  auto* view = static_cast<AgentSharedRegion*>(MapRegion(opened, REGION_SIZE));
  if (view == nullptr) {
    CloseRegion(opened);
    return nullptr;
  }
  portViews.push_back({portNumber, opened, view, 1});
  mapping = opened;
  return view;
}

void ClosePortRegion(AgentSharedRegion* region) {
  if (region == nullptr) return;
  const std::lock_guard<Lock> guard(portViewsLock);
  for (auto it = portViews.begin(); it != portViews.end(); ++it) {
    if (it->view != region) continue;
    if (--it->users > 0) return;
    UnmapRegion(it->view, REGION_SIZE);
    CloseRegion(it->mapping);
    portViews.erase(it);
    return;
  }
}

}  // namespace vex
