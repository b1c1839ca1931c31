/*
 * Converts between UTF-8 and UTF-16 by way of single code points: each public function decodes and
 * checks one character, puts U+FFFD in place of bad input, and hands the result to the encoder for
 * the other form. The encoders check nothing themselves and rely on that. No state is kept between
 * calls.
 */
#include "platform/unicode.h"

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(WideString& out, char32_t c) {
    if (c >= 0x10000) {
        // U+1F600 leaves 0xF600: the top ten bits give 0xD83D, the low ten 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<WCHAR_T>(0xD800 + (c >> 10)));
        out.push_back(static_cast<WCHAR_T>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<WCHAR_T>(c));
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: four bits in the lead byte, then six in each of the others.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

WideString Utf16FromUtf8(std::string_view utf8) {
    // Smallest code point allowed for each count of extra bytes. It rejects overlong forms: C0 80
    // decodes to 0, below 0x80.
    static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    WideString out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        const int extra = lead < 0x80             ? 0
                          : (lead & 0xE0) == 0xC0 ? 1
                          : (lead & 0xF0) == 0xE0 ? 2
                          : (lead & 0xF8) == 0xF0 ? 3
                                                  : -1;
        char32_t c = extra <= 0 ? lead : lead & (0x3F >> extra);
        // The length test keeps the loop from reading past the end when a sequence is cut short.
        bool ok = extra >= 0 && i + extra < n;
        for (int k = 1; ok && k <= extra; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        ok = ok && c >= kMinimum[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        AppendUtf16(out, ok ? c : kReplacement);
        // After an error only the lead byte is skipped, so E2 82 41 gives two U+FFFD and then "A".
        i += ok ? extra + 1 : 1;
    }
    return out;
}

std::string Utf8FromUtf16(const WCHAR_T* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate in last place gets 0 here, which fails the range test below.
            const char32_t low = i + 1 < length ? static_cast<uint16_t>(text[i + 1]) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                // Only this unit is replaced; the next one is read on its own in the following
                // round.
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace platform
