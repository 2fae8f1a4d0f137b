// EMBUDP_PREREAD is exported under the decorated name of
// "int EMBUDP_PREREAD(void*)". ELF linkers read every '@' in a symbol name as
// the start of a symbol version, so the library is linked with a placeholder
// of the same length, which the build then renames in the finished file.
#pragma once

#define VEX_PREREAD_DECORATED_NAME "?EMBUDP_PREREAD@@YAHPAX@Z"
#define VEX_PREREAD_PLACEHOLDER_NAME "_EMBUDP_PREREAD__YAHPAX_Z"

static_assert(sizeof VEX_PREREAD_DECORATED_NAME == sizeof VEX_PREREAD_PLACEHOLDER_NAME,
              "the rename is made in place");
