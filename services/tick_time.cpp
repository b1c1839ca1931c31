/*
 * Limits a clock reading to a 32-bit count and writes such a count as decimal text.
 */
#include "services/tick_time.h"

#include <algorithm>

namespace {

constexpr std::time_t kLastTime = 2147471999;

} // namespace

int32_t TimeCount32(std::time_t now) {
    if (now == static_cast<std::time_t>(-1) || now < 0 || now > kLastTime)
        return -1;
    return static_cast<int32_t>(now);
}

void WriteTimeCount(int32_t count, WCHAR_T* buffer) {
    uint64_t value = static_cast<uint64_t>(static_cast<int64_t>(count));
    int n = 0;
    // Digits come out last first: 120 is stored as 021, then reversed. The loop runs once even for
    // 0.
    do {
        buffer[n++] = static_cast<WCHAR_T>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    buffer[n] = 0;
    std::reverse(buffer, buffer + n);
}
