// Value cells as a host makes and reads them.
#pragma once

#include "host/types.h"
#include "tools/host_kit/utf.h"

#include <deque>
#include <string>
#include <vector>

// Cells whose text or bytes live in storage that the caller keeps alive.
tVariant EmptyCell();
tVariant BoolCell(bool value);
tVariant U8Cell(uint8_t value);
tVariant U32Cell(uint32_t value);
tVariant WideCell(HostText& storage);
tVariant NarrowCell(std::string& storage);
tVariant BinaryCell(std::vector<unsigned char>& storage);

// Cells whose texts and bytes live as long as the maker.
class CellMaker {
public:
    tVariant Text(const std::string& utf8);
    tVariant Narrow(const std::string& bytes);
    tVariant Binary(std::vector<unsigned char> bytes);

private:
    std::deque<HostText> m_texts;
    std::deque<std::string> m_narrow;
    std::deque<std::vector<unsigned char>> m_binary;
};

// The text of a code-22 cell as UTF-8; "<not a wide string>" for any other cell.
std::string CellText(const tVariant& cell);
// The value alone ("true", "1.01b", "3 bytes: 01 02 03").
std::string CellValue(const tVariant& cell);
// A cell as a line of text: its kind and its value ("bool: true", "text: 1.01b").
std::string DescribeCell(const tVariant& cell);
// Every byte of the two cells is the same.
bool SameCell(const tVariant& a, const tVariant& b);
