// Runs a fuzz target without libFuzzer: once on every file of each folder named on the
// command line (in name order), or on each file named. The corpus thus runs as a plain test
// in every build. A failed check ends the input at hand, and the run goes on with the next;
// the program fails if any did. The name of each file is printed before its run, so that a
// sanitizer's report, which ends the program, follows the name of its input.
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

struct CheckFailed {};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " CORPUS_FOLDER_OR_FILE...\n";
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> found;
            for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
                if (entry.is_regular_file(error))
                    found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(path, error)) {
            files.push_back(path);
        } else {
            std::cerr << argv[i] << ": no such file or folder\n";
            return 2;
        }
    }
    // An empty corpus is a wrong path rather than a passed test.
    if (files.empty()) {
        std::cerr << "no inputs to replay\n";
        return 1;
    }
    fuzz::checkFailed = [] { throw CheckFailed(); };
    std::vector<std::string> failed;
    for (const fs::path& file : files) {
        std::cout << file.string() << std::endl;
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::cerr << file.string() << ": cannot be read\n";
            return 1;
        }
        // A block of exactly the input's size, as libFuzzer hands it, so that the sanitizers
        // see a read past its end (an empty input gets a block of none).
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        try {
            LLVMFuzzerTestOneInput(data.get(), bytes.size());
        } catch (const CheckFailed&) {
            failed.push_back(file.filename().string());
        }
    }
    std::cout << files.size() << " inputs replayed";
    if (failed.empty()) {
        std::cout << ", all passed\n";
        return 0;
    }
    std::cout << ", " << failed.size() << " failed:";
    for (const std::string& name : failed)
        std::cout << ' ' << name;
    std::cout << '\n';
    return 1;
}
