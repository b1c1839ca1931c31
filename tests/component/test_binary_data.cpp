// LoadPicture and Loopback: a file's bytes, error reports, and copies of binary values.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// A folder of its own under the system's temporary folder, removed afterwards.
class BinaryData : public ::testing::Test {
protected:
    BinaryData() {
        std::random_device device;
        folder = fs::temp_directory_path() / ("tavrolink-binary-" + std::to_string(device()));
        fs::create_directories(folder);
    }
    ~BinaryData() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path Write(const std::string& utf8Name, const std::vector<unsigned char>& bytes) {
        const fs::path path = folder / fs::u8path(utf8Name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Calls LoadPicture and checks that the C locale is the same afterwards.
    bool Load(tVariant name) {
        const std::string before = std::setlocale(LC_ALL, nullptr);
        std::vector<tVariant> params = {name};
        const bool answer = component.Func("LoadPicture", result, params);
        EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
        return answer;
    }
    bool LoadWide(const fs::path& path) {
        wide = ToHost(path.u8string());
        return Load(WideCell(wide));
    }
    bool LoadNarrow(const fs::path& path) {
        narrow = path.string();
        tVariant cell = EmptyCell();
        cell.type = VTYPE_NARROW_STRING;
        cell.value.narrow = &narrow[0];
        return Load(cell);
    }

    // The result cell was left as the host gave it, and nothing was asked of the host.
    void ExpectNothingHandedOver() {
        EXPECT_TRUE(SameCell(result, kUntouched));
        EXPECT_TRUE(component.memory.Blocks().empty());
    }

    const tVariant kUntouched = U32Cell(0x5A5A);
    fs::path folder;
    Component component;
    tVariant result = kUntouched;
    HostText wide;
    std::string narrow;
};

std::vector<unsigned char> Pattern(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
    return bytes;
}

TEST_F(BinaryData, LoadsTheWholeFileByNarrowAndByWideName) {
    const std::vector<unsigned char> bytes = Pattern(70000);
    const fs::path path = Write("picture.bin", bytes);
    for (bool wideName : {false, true}) {
        SCOPED_TRACE(wideName ? "wide" : "narrow");
        result = kUntouched;
        ASSERT_TRUE(wideName ? LoadWide(path) : LoadNarrow(path));
        EXPECT_EQ(result.type, VTYPE_BINARY);
        ASSERT_EQ(result.length, bytes.size());
        EXPECT_EQ(component.memory.LastSize(), bytes.size());
        EXPECT_EQ(static_cast<void*>(result.value.data), component.memory.Blocks().back().address);
        EXPECT_EQ(std::memcmp(result.value.data, bytes.data(), bytes.size()), 0);
    }
    EXPECT_TRUE(component.connection.errors.empty());
}

TEST_F(BinaryData, AMissingFileIsReportedWithTheRunTimesMessage) {
    const fs::path path = folder / "no such file.bin";
    for (bool wideName : {false, true}) {
        SCOPED_TRACE(wideName ? "wide" : "narrow");
        component.connection.errors.clear();
        EXPECT_FALSE(wideName ? LoadWide(path) : LoadNarrow(path));
        ExpectNothingHandedOver();
        ASSERT_EQ(component.connection.errors.size(), 1u);
        const ErrorReport& report = component.connection.errors[0];
        EXPECT_EQ(report.code, 1004);
        EXPECT_EQ(report.source, "AddInNative");
        EXPECT_EQ(report.description, std::strerror(ENOENT));
        EXPECT_EQ(report.resultCode, static_cast<int32_t>(0x80070002u));
    }
}

TEST_F(BinaryData, FilesThatAreNotLoadedFileNoReport) {
    const fs::path empty = Write("empty.bin", {});
    EXPECT_FALSE(LoadNarrow(empty));
    EXPECT_FALSE(LoadWide(empty));
    ExpectNothingHandedOver();

    // 2 GiB and more does not fit the size count; sparse files, so nothing is written.
    const fs::path big = Write("big.bin", {});
    for (uintmax_t size : {uintmax_t{1} << 31, uintmax_t{1} << 32, (uintmax_t{1} << 32) + 1}) {
        SCOPED_TRACE(size);
        fs::resize_file(big, size);
        EXPECT_FALSE(LoadNarrow(big));
        ExpectNothingHandedOver();
    }
    fs::remove(big);
    EXPECT_TRUE(component.connection.errors.empty());
}

TEST_F(BinaryData, RefusedBlocksAndMissingMemoryManager) {
    const fs::path path = Write("picture.bin", Pattern(10));
    component.memory.Refuse(true);
    EXPECT_FALSE(LoadWide(path));
    EXPECT_EQ(component.memory.refusals, 1);
    ExpectNothingHandedOver();

    // Without a memory manager nothing is even opened: a missing file is not reported.
    Component bare(false);
    bare.initDone()->Init(&bare.connection);
    HostText missing = ToHost((folder / "missing.bin").u8string()),
             present = ToHost(path.u8string());
    for (HostText* name : {&missing, &present}) {
        std::vector<tVariant> params = {WideCell(*name)};
        tVariant out = kUntouched;
        EXPECT_FALSE(bare.Func("LoadPicture", out, params));
        EXPECT_TRUE(SameCell(out, kUntouched));
    }
    EXPECT_TRUE(bare.connection.errors.empty());
    EXPECT_TRUE(component.connection.errors.empty());
}

TEST_F(BinaryData, ParametersThatAreNotAName) {
    std::vector<unsigned char> bytes = {1};
    for (tVariant cell : {U32Cell(1), BoolCell(true), EmptyCell(), BinaryCell(bytes)})
        EXPECT_FALSE(Load(cell));
    std::vector<tVariant> none;
    EXPECT_FALSE(component.Func("LoadPicture", result, none));
    ExpectNothingHandedOver();
    EXPECT_TRUE(component.connection.errors.empty());
}

// Half a surrogate pair has no multibyte form in any code page and names no file that
// exists: it is reported as a file that cannot be opened, and nothing is handed over.
TEST_F(BinaryData, AWideNameWithoutAMultibyteFormIsReported) {
    HostText name = ToHost((folder / "x").u8string());
    name.push_back(static_cast<WCHAR_T>(0xD800));
    EXPECT_FALSE(Load(WideCell(name)));
    ExpectNothingHandedOver();
    EXPECT_EQ(component.connection.errors.size(), 1u);
}

// A name with letters that the default code page may lack is found by its wide form.
TEST_F(BinaryData, ACyrillicWideNameIsFound) {
    const std::vector<unsigned char> bytes = Pattern(10);
    const fs::path path = Write("картинка.bin", bytes);
    ASSERT_TRUE(LoadWide(path));
    EXPECT_EQ(result.length, bytes.size());
    EXPECT_TRUE(component.connection.errors.empty());
}

// Only regular files are read: a directory, a device or a FIFO is reported as a file that
// cannot be opened, at once, with the message and code of EISDIR or EINVAL.
TEST_F(BinaryData, SpecialFilesAreReportedAndNeverWaitedFor) {
    const auto resultCode = [](int error) {
        return static_cast<int32_t>(0x80070000u | static_cast<uint32_t>(error));
    };
    struct Case {
        std::string name;
        int error;
    };
    std::vector<Case> cases = {{folder.u8string(), EISDIR}};
#ifdef _WIN32
    cases.push_back({"NUL", EINVAL});
#else
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo.u8string(), EINVAL});
    cases.push_back({"/dev/null", EINVAL});
#endif
    for (const Case& c : cases) {
        for (bool wideName : {false, true}) {
            SCOPED_TRACE(c.name + (wideName ? " (wide)" : " (narrow)"));
            component.connection.errors.clear();
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(wideName ? LoadWide(fs::u8path(c.name)) : LoadNarrow(fs::u8path(c.name)));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
            ExpectNothingHandedOver();
            ASSERT_EQ(component.connection.errors.size(), 1u);
            EXPECT_EQ(component.connection.errors[0].description, std::strerror(c.error));
            EXPECT_EQ(component.connection.errors[0].resultCode, resultCode(c.error));
        }
    }
}

#ifndef _WIN32
// The wide name is converted under the environment's default locale, whatever the current one.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* name) {
        if (const char* old = std::getenv("LC_ALL"))
            m_old = old;
        setenv("LC_ALL", name, 1);
    }
    ~DefaultLocale() {
        if (m_old)
            setenv("LC_ALL", m_old->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::optional<std::string> m_old;
};

// A wide name is converted under the environment's default locale; one that the locale cannot
// represent (Cyrillic under C) is opened by its wide form, so the file is found either way.
TEST_F(BinaryData, WideNamesFindTheFileUnderAnyDefaultLocale) {
    const std::vector<unsigned char> bytes = Pattern(100);
    const fs::path path = Write("картинка.bin", bytes); // UTF-8 bytes on disk
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        DefaultLocale environment(locale);
        result = kUntouched;
        ASSERT_TRUE(LoadWide(path));
        EXPECT_EQ(result.length, bytes.size());
        EXPECT_EQ(std::memcmp(result.value.data, bytes.data(), bytes.size()), 0);
    }
    EXPECT_TRUE(component.connection.errors.empty());
}
#endif

TEST(Loopback, CopiesTheValueIntoAHostBlock) {
    Component component;
    for (size_t size : {size_t{0}, size_t{1}, size_t{1} << 20}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> bytes = Pattern(size);
        std::vector<tVariant> params = {BinaryCell(bytes)};
        const size_t blocksBefore = component.memory.Blocks().size();
        tVariant result = BoolCell(true);
        ASSERT_TRUE(component.Func("Loopback", result, params));
        EXPECT_EQ(result.type, VTYPE_BINARY);
        ASSERT_EQ(result.length, size);
        if (size == 0) {
            EXPECT_EQ(component.memory.Blocks().size(), blocksBefore);
        } else {
            ASSERT_EQ(component.memory.Blocks().size(), blocksBefore + 1);
            EXPECT_EQ(component.memory.LastSize(), size);
            EXPECT_EQ(static_cast<void*>(result.value.data),
                      component.memory.Blocks().back().address);
            EXPECT_NE(result.value.data, bytes.data());
            EXPECT_EQ(std::memcmp(result.value.data, bytes.data(), size), 0);
        }
    }
}

TEST(Loopback, RefusalsLeaveTheResultAlone) {
    Component component;
    std::vector<unsigned char> bytes = Pattern(16);
    HostText text = ToHost("text");
    const tVariant untouched = U32Cell(3);
    struct Row {
        std::vector<tVariant> params;
        bool refuseBlock;
    };
    const Row rows[] = {
        {{BinaryCell(bytes)}, true},
        {{WideCell(text)}, false},
        {{U32Cell(16)}, false},
        {{}, false},
    };
    for (const Row& row : rows) {
        component.memory.Refuse(row.refuseBlock);
        std::vector<tVariant> params = row.params;
        tVariant result = untouched;
        EXPECT_FALSE(component.Func("Loopback", result, params));
        EXPECT_TRUE(SameCell(result, untouched));
    }
    EXPECT_TRUE(component.memory.Blocks().empty());

    Component bare(false);
    std::vector<tVariant> params = {BinaryCell(bytes)};
    tVariant result = untouched;
    EXPECT_FALSE(bare.Func("Loopback", result, params));
    bytes.clear();
    params = {BinaryCell(bytes)};
    EXPECT_FALSE(bare.Func("Loopback", result, params));
    EXPECT_TRUE(SameCell(result, untouched));
}

} // namespace
