/*
 * Builds value cells and turns them into text. The builders start from EmptyCell, and those for
 * texts and bytes only point into storage that someone else owns; CellMaker supplies that storage
 * and keeps it. CellValue gives a cell's value, and DescribeCell puts the kind before it.
 */
#include "tools/host_kit/cells.h"

#include <cstdio>
#include <cstring>

namespace {

// Binary values are shown up to this many bytes.
constexpr uint32_t kBytesShown = 32;

std::string HexBytes(const unsigned char* data, uint32_t size) {
    std::string out;
    // Room for a blank, two digits and the terminator.
    char digits[4];
    for (uint32_t i = 0; i < size && i < kBytesShown; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", data[i]);
        out += digits;
    }
    // A value of 40 bytes shows its first 32 and then the dots.
    if (size > kBytesShown)
        out += " ...";
    return out;
}

} // namespace

tVariant EmptyCell() {
    tVariant cell;
    // Clears the padding and the unused parts of the union too, since SameCell compares raw bytes.
    std::memset(&cell, 0, sizeof cell);
    return cell;
}

tVariant BoolCell(bool value) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_BOOL;
    cell.value.boolean = value;
    return cell;
}

tVariant U8Cell(uint8_t value) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_UINT8;
    cell.value.u8 = value;
    return cell;
}

tVariant U32Cell(uint32_t value) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_UINT32;
    cell.value.u32 = value;
    return cell;
}

tVariant WideCell(HostText& storage) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_WIDE_STRING;
    cell.value.wide = &storage[0];
    cell.length = static_cast<uint32_t>(storage.size());
    return cell;
}

tVariant NarrowCell(std::string& storage) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_NARROW_STRING;
    // Valid for an empty string as well, where it points at the terminator. Changing the string
    // later can leave the cell pointing at freed memory.
    cell.value.narrow = &storage[0];
    cell.length = static_cast<uint32_t>(storage.size());
    return cell;
}

tVariant BinaryCell(std::vector<unsigned char>& storage) {
    tVariant cell = EmptyCell();
    cell.type = VTYPE_BINARY;
    cell.value.data = storage.empty() ? nullptr : storage.data();
    cell.length = static_cast<uint32_t>(storage.size());
    return cell;
}

tVariant CellMaker::Text(const std::string& utf8) {
    // A deque leaves its elements in place when it grows at the end, so cells made earlier keep
    // valid pointers. A vector could move them.
    m_texts.push_back(ToHost(utf8));
    return WideCell(m_texts.back());
}

tVariant CellMaker::Narrow(const std::string& bytes) {
    m_narrow.push_back(bytes);
    return NarrowCell(m_narrow.back());
}

tVariant CellMaker::Binary(std::vector<unsigned char> bytes) {
    m_binary.push_back(std::move(bytes));
    return BinaryCell(m_binary.back());
}

std::string CellText(const tVariant& cell) {
    return cell.type == VTYPE_WIDE_STRING ? FromHost(cell.value.wide) : "<not a wide string>";
}

std::string CellValue(const tVariant& cell) {
    switch (cell.type) {
    case VTYPE_EMPTY:
        return "";
    case VTYPE_NARROW_STRING:
        // Read up to the terminator; the cell's length is not consulted. A null pointer gives an
        // empty text.
        return cell.value.narrow != nullptr ? cell.value.narrow : "";
    case VTYPE_BOOL:
        return cell.value.boolean ? "true" : "false";
    case VTYPE_UINT8:
        return std::to_string(static_cast<unsigned>(cell.value.u8));
    case VTYPE_UINT32:
        return std::to_string(cell.value.u32);
    case VTYPE_WIDE_STRING:
        return FromHost(cell.value.wide);
    case VTYPE_BINARY:
        return std::to_string(cell.length) + " bytes" +
               (cell.length > 0 && cell.value.data != nullptr
                    ? ": " + HexBytes(cell.value.data, cell.length)
                    : std::string());
    }
    return "";
}

std::string DescribeCell(const tVariant& cell) {
    switch (cell.type) {
    case VTYPE_EMPTY:
        return "empty";
    case VTYPE_NARROW_STRING:
        return "narrow: " + CellValue(cell);
    case VTYPE_BOOL:
        return "bool: " + CellValue(cell);
    case VTYPE_UINT8:
        return "u8: " + CellValue(cell);
    case VTYPE_UINT32:
        return "u32: " + CellValue(cell);
    case VTYPE_WIDE_STRING:
        // Keeps a null pointer apart from an empty text, which CellValue alone would not promise.
        return cell.value.wide != nullptr ? "text: " + CellValue(cell) : "text: (no block)";
    case VTYPE_BINARY:
        return "binary: " + CellValue(cell);
    }
    return "type " + std::to_string(cell.type);
}

bool SameCell(const tVariant& a, const tVariant& b) {
    // Pointers are compared, not what they point at, so equal texts in different storage count as
    // different.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
