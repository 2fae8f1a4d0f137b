/*
 * Constant-initialized, so these values stand before any dynamic initializer runs.
 */
#include "link/reading_state.h"

namespace vex {

std::atomic<std::int32_t> awaitingReply{0};
std::atomic<std::int32_t> listenEnabled{1};
std::atomic<std::int32_t> idlePollCount{0};

}  // namespace vex
