// Replays inputs through a fuzz target's entry point without libFuzzer, so
// that the test builds (ordinary and sanitized) run the seed corpus and every
// input that once broke a target.
//
// Usage: <target>_replay PATH...
// A directory stands for its regular files, in name order (names starting
// with "." left out); a file for itself. Fails when a path is neither or when
// no input was found at all.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

bool collect(const fs::path& path, std::vector<fs::path>* inputs)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        inputs->push_back(path);
        return true;
    }
    if (!fs::is_directory(path, ec)) {
        fprintf(stderr, "replay: %s is neither a file nor a directory\n", path.c_str());
        return false;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(path, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.' && entry.is_regular_file(ec))
            files.push_back(entry.path());
    }
    if (ec) {
        fprintf(stderr, "replay: cannot list %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    inputs->insert(inputs->end(), files.begin(), files.end());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PATH...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; i++) {
        if (!collect(argv[i], &inputs))
            return 1;
    }
    if (inputs.empty()) {
        fprintf(stderr, "replay: no input found\n");
        return 1;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // Named first, so that a crash report follows the input's name.
        fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        // A fuzzer never passes a null pointer, not even for no bytes.
        static const uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    }
    fprintf(stderr, "replay: %zu inputs passed\n", inputs.size());
    return 0;
}
