// The progress line of a long upload: records sent, the rate and the time left, given at most
// once per interval so that a terminal is not flooded.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// When an upload shows its progress on standard error.
enum class ProgressMode {
    Auto,   // on a terminal, for more than kProgressFrom records
    Always, // whatever standard error is and however short the upload
    Never,
};

inline constexpr std::size_t kProgressFrom = 300;
inline constexpr std::chrono::milliseconds kProgressInterval{250};

class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    ProgressMeter(std::size_t total, Clock::time_point start) : m_total(total), m_start(start) {}

    // The line to show once `sent` records have gone at `now`; "" while the last line shown
    // is less than kProgressInterval old, except for the last record, which always has one.
    std::string Update(std::size_t sent, Clock::time_point now);

    // "sent 400 of 1,000 records (40%), 1,950 records/s, about 0:01 left"; when all have gone
    // "sent 1,000 of 1,000 records (100%) in 0:01, 1,950 records/s".
    static std::string Line(std::size_t sent, std::size_t total, Clock::duration elapsed);

private:
    std::size_t m_total;
    Clock::time_point m_start;
    Clock::time_point m_shown{};
    bool m_anyShown = false;
};

// Whole seconds as M:SS, or H:MM:SS from an hour on.
std::string ClockText(long long seconds);
// A count with commas between the thousands: 1,000.
std::string CountText(unsigned long long count);
// The count and the word for it: "1 record", "1,000 records".
std::string Counted(unsigned long long count, const char* one, const char* many);
