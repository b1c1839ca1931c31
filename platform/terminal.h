// What a command-line program needs to know of its standard streams: whether one is a
// terminal (a console on Windows), and standard input read as bytes.
#pragma once

namespace platform {

enum class StandardStream { Input, Output, Error };

// Whether the stream is a terminal that a person watches: a tty on POSIX, a console on
// Windows (the NUL device and pipes are not).
bool IsTerminal(StandardStream stream);

// Makes standard input give its bytes as they are: on Windows no CR LF translation and no end
// of input at Ctrl+Z; elsewhere it already does. Call before reading standard input.
void UseBinaryStandardInput();

} // namespace platform
