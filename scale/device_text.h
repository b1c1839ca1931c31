// The scale's 8-bit text: ASCII as it is, the Cyrillic letters in their Windows-1251 codes.
#pragma once

#include "host/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The device byte for one UTF-16 code unit: U+0000 to U+007F as themselves, А to я as 0xC0 to
// 0xFF, Ё and ё as Е and е, every other unit as '?'.
std::uint8_t DeviceByte(char16_t unit);

// One device byte per code unit; the string's terminator follows the last one.
std::string EncodeDeviceText(const WCHAR_T* text, std::size_t length);

// A text that the XML parser gave back from device text, with what character references
// added: the parser writes those as UTF-8, which is turned into device bytes by the same rule
// (a character beyond U+FFFF, two code units, gives "??"). Device text itself never holds the
// bytes 0x80 to 0xBF, so UTF-8 sequences are told apart from it without doubt.
bool HasParserUtf8(std::string_view parsed);
std::string FoldParserUtf8(std::string_view parsed);
