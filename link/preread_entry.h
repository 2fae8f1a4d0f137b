// The library's own name for EMBUDP_PREREAD. It is not exported under this
// name: the export is the decorated name (vexlink.def on Win32,
// unix/decorated_export.cpp on ELF).
#pragma once

#include <cstdint>

extern "C" std::int32_t EMBUDP_PREREAD(void* handle);
