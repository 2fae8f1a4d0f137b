// The ELF entry of EMBUDP_PREREAD, under the placeholder that the build
// renames to the decorated name.
#include "link/unix/decorated_export.h"

#include <cstdint>

#include "link/preread_entry.h"

extern "C" std::int32_t DecoratedPreread(void* handle) __asm__(VEX_PREREAD_PLACEHOLDER_NAME);
extern "C" std::int32_t DecoratedPreread(void* handle) { return EMBUDP_PREREAD(handle); }
