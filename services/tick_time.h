// The time text of a timer event.
#pragma once

#include "host/types.h"

#include <cstdint>
#include <ctime>

// The 32-bit time count of a clock reading: whole seconds since 1970, or -1 when the clock
// could not be read ((time_t)-1) or the time lies outside 0 to 2147471999
// (2038-01-18 23:59:59 UTC).
int32_t TimeCount32(std::time_t now);

// Units that WriteTimeCount may write, terminator included.
constexpr int kTimeCountUnits = 21;

// Writes the count, widened with its sign, as an unsigned 64-bit decimal with a terminating
// zero: digits only, so -1 reads 18446744073709551615.
void WriteTimeCount(int32_t count, WCHAR_T* buffer);
