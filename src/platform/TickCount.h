// GetTickCount: milliseconds of a monotonic clock as a wrapping 32-bit count.
#pragma once

#include "platform/Types.h"

#include <functional>

namespace platform {

DWORD GetTickCount();

// Tests drive the count; an empty function returns to the real clock.
void SetTickCountSource(std::function<DWORD()> source);

} // namespace platform
