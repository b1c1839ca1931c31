/*
 * Reads text and accepts it only as UTF-8. ReadUtf8File opens the path and passes the stream to
 * ReadUtf8Stream, which collects the bytes and passes them to CheckUtf8Text; that one relies on
 * IsUtf8 and DeclaredEncoding. The first check that fails fills error, and false goes back up the
 * chain. By then text may already hold what was read, so callers must go by the result.
 */
#include "tools/cli/text_file.h"

#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <system_error>

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// compare clamps the count to what text holds, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

bool IsUtf8(const std::string& bytes, std::size_t& badOffset) {
    // Unsigned bytes, since a signed char of 0x80 or above would be negative and miss the range
    // tests below.
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        int extra = 0;
        char32_t c = lead, minimum = 0;
        // C0 and C1 could only start overlong forms, so they fall through to the refusal, as do
        // stray continuation bytes. A lead below 0x80 takes no branch and stands for itself.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else if (lead >= 0x80) {
            badOffset = i;
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                badOffset = i;
                return false;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the last code point. E2 82 AC gives
        // 2, 0x82, then 0x20AC and passes; ED A0 80 gives 0xD800 and is refused.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            badOffset = i;
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string DeclaredEncoding(const std::string& text) {
    // The white space after the five characters tells a declaration from an instruction such as
    // xml-stylesheet.
    if (!StartsWith(text, "<?xml") || text.size() < 6 || !IsSpace(text[5]))
        return "";
    const std::size_t end = text.find("?>");
    const std::string declaration = text.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos)
        return "";
    at += 8;
    while (at < declaration.size() && IsSpace(declaration[at]))
        ++at;
    if (at >= declaration.size() || declaration[at] != '=')
        return "";
    ++at;
    while (at < declaration.size() && IsSpace(declaration[at]))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return "";
    const char quote = declaration[at++];
    const std::size_t close = declaration.find(quote, at);
    return close == std::string::npos ? "" : declaration.substr(at, close - at);
}

bool ReadUtf8File(const std::string& path, std::string& text, std::string& error) {
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        error = "no such file: " + path;
        return false;
    }
    if (std::filesystem::is_directory(file, ec)) {
        error = path + " is a folder, not a file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    return ReadUtf8Stream(in, path, text, error);
}

bool ReadUtf8Stream(std::istream& in, const std::string& name, std::string& text,
                    std::string& error) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + name;
        return false;
    }
    return CheckUtf8Text(text, name, error);
}

bool CheckUtf8Text(std::string& text, const std::string& name, std::string& error) {
    const std::string& path = name;
    // Tested before the zero byte search, because UTF-16 text usually holds zero bytes and would
    // get the less helpful message.
    if (StartsWith(text, "\xFF\xFE") || StartsWith(text, "\xFE\xFF")) {
        error = path + " is UTF-16 text; save it as UTF-8";
        return false;
    }
    // Offsets in messages count from the start of the file, the mark included.
    const std::size_t skipped =
        StartsWith(text, kByteOrderMark.c_str()) ? kByteOrderMark.size() : 0;
    text.erase(0, skipped);
    // A zero byte is valid UTF-8, so IsUtf8 would let it by. After a dropped mark, a zero at index
    // 10 is reported as offset 13.
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        error = path + " holds a zero byte at offset " + std::to_string(skipped + zero) +
                "; a goods file is text";
        return false;
    }
    std::size_t bad = 0;
    if (!IsUtf8(text, bad)) {
        error = path + " is not UTF-8 text (byte offset " + std::to_string(skipped + bad) +
                "); save it as UTF-8";
        return false;
    }
    const std::string encoding = DeclaredEncoding(text);
    // No declaration passes. "UTF-8" matches in any letter case, but "utf8" without the hyphen is
    // refused.
    if (!encoding.empty() && Lower(encoding) != "utf-8") {
        error = path + " declares the encoding " + encoding +
                "; tavrolink reads goods files as UTF-8 only: convert the file to UTF-8 and "
                "change its declaration";
        return false;
    }
    return true;
}
