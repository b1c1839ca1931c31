/*
 * Asks isatty() about the descriptor of the chosen standard stream; the binary switch is empty
 * because POSIX input has no text mode.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace platform {

bool IsTerminal(StandardStream stream) {
    const int descriptor = stream == StandardStream::Input    ? STDIN_FILENO
                           : stream == StandardStream::Output ? STDOUT_FILENO
                                                              : STDERR_FILENO;
    return ::isatty(descriptor) == 1;
}

void UseBinaryStandardInput() {}

} // namespace platform
