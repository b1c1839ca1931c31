// Reading a goods file for the component: the file must be UTF-8 text. A UTF-8 byte-order
// mark is dropped; UTF-16, bytes that are not UTF-8, a zero byte (the component would stop
// reading there) and an XML declaration naming another encoding are refused with the reason.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

// The file's text without a byte-order mark; false with a one-line reason.
bool ReadUtf8File(const std::string& path, std::string& text, std::string& error);
// The same for a stream read to its end (standard input), called `name` in messages.
bool ReadUtf8Stream(std::istream& in, const std::string& name, std::string& text,
                    std::string& error);
// The checks alone, for text already read: drops a byte-order mark; false with the reason.
bool CheckUtf8Text(std::string& text, const std::string& name, std::string& error);

// Whether the bytes are UTF-8; when not, badOffset is where the first fault begins.
bool IsUtf8(const std::string& bytes, std::size_t& badOffset);

// The encoding named in a leading XML declaration, or "" when there is none.
std::string DeclaredEncoding(const std::string& text);
