// The point where a thread of this layer that was ended forcibly ends: the
// queue calls reach it each time before they look at or wait in the queue.
#pragma once

namespace vex::unix {

// Ends the calling thread (unwinding it) if it was ended forcibly; otherwise
// returns at once. Threads not started by StartThread are never ended.
void EndThreadIfForced();

}  // namespace vex::unix
