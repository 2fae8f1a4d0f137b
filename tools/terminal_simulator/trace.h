// The simulator's report: one line per event on standard output, time-stamped
// and flushed at once so that a reader (a test, a person) sees it as it happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vex {

// "HH:MM:SS.mmm TAG 05 05 81 ... (note)"; the note is left out when empty.
void TraceBytes(const char* tag, const std::uint8_t* bytes, std::size_t count,
                const std::string& note);
// "HH:MM:SS.mmm TAG text".
void TraceText(const char* tag, const std::string& text);
// A line as it stands, without a time stamp.
void TracePlain(const std::string& text);

}  // namespace vex
