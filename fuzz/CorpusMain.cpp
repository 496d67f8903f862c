// Replays a fuzz target's corpus without libFuzzer: every file named on the command line, or found
// in a folder named there, goes through the target once. A failed check aborts the program.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

std::vector<std::filesystem::path> Inputs(int argc, char** argv) {
    std::vector<std::filesystem::path> Files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path Named(argv[i]);
        if (std::filesystem::is_directory(Named)) {
            for (const auto& Entry : std::filesystem::directory_iterator(Named)) {
                if (Entry.is_regular_file()) {
                    Files.push_back(Entry.path());
                }
            }
        } else {
            Files.push_back(Named);
        }
    }
    std::sort(Files.begin(), Files.end());
    return Files;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::filesystem::path> Files = Inputs(argc, argv);
    if (Files.empty()) {
        std::cerr << "no inputs\n";
        return 1;
    }
    for (const auto& File : Files) {
        std::ifstream In(File, std::ios::binary);
        if (!In) {
            std::cerr << "cannot read " << File << '\n';
            return 1;
        }
        const std::vector<char> Bytes{std::istreambuf_iterator<char>(In),
                                      std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
    }
    std::cout << Files.size() << " inputs passed\n";
    return 0;
}
