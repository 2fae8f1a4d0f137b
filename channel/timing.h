/*
 * Declares the pause used between lock retries and between thread liveness checks.
 */
#pragma once

#include <cstdint>

namespace vex {

void SleepMilliseconds(std::uint32_t milliseconds);

}  // namespace vex
