// What a fuzz target does when one of its checks fails: names the check and its line on
// stderr, then aborts, which libFuzzer takes as a crash and keeps the input. The replay
// program sets a handler instead that ends only the input at hand, so that it goes on with
// the next one.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void (*checkFailed)() = nullptr;

[[noreturn]] inline void Fail(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    if (checkFailed != nullptr)
        checkFailed();
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzz::Fail(__FILE__, __LINE__, #condition);                                            \
    } while (0)
