/*
 * Formats counts, durations and progress lines, and limits how often a line is due. Update returns
 * an empty text when it is too early to show one.
 */
#include "tools/cli/progress.h"

#include <cstdio>

std::string ClockText(long long seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[32];
    // 3725 seconds give 1:02:05, and 125 give 2:05.
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string CountText(unsigned long long count) {
    std::string digits = std::to_string(count);
    // Works from the right, so an insertion does not shift the places still to come: 1234567 gets
    // commas at 4, then at 1.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string Counted(unsigned long long count, const char* one, const char* many) {
    return CountText(count) + " " + (count == 1 ? one : many);
}

std::string ProgressMeter::Line(std::size_t sent, std::size_t total, Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // An empty total counts as done, which also avoids dividing by zero. The percentage is cut,
    // not rounded: 999 of 1000 shows 99%.
    const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(sent * 100 / total);
    std::string line = "sent " + CountText(sent) + " of " + CountText(total) + " records (" +
                       std::to_string(percent) + "%)";
    const double rate = seconds > 0 ? sent / seconds : 0;
    if (sent >= total)
        line += " in " + ClockText(static_cast<long long>(seconds + 0.5));
    if (rate > 0)
        line += ", " + CountText(static_cast<unsigned long long>(rate + 0.5)) + " records/s";
    // The time left is rounded up, so 2.1 seconds show as 0:03.
    if (sent < total && rate > 0)
        line +=
            ", about " + ClockText(static_cast<long long>((total - sent) / rate + 0.999)) + " left";
    return line;
}

std::string ProgressMeter::Update(std::size_t sent, Clock::time_point now) {
    const bool last = sent >= m_total;
    // The first wait runs from m_start, later ones from the last line shown; the final count skips
    // the wait.
    if (!last && now - (m_anyShown ? m_shown : m_start) < kProgressInterval)
        return {};
    m_shown = now;
    m_anyShown = true;
    return Line(sent, m_total, now - m_start);
}
