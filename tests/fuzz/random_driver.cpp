// A driver for a fuzz target where libFuzzer is not at hand (a cross-built target run under
// emulation): every file of the corpus folders first, then random inputs of random lengths from a
// fixed seed, until the given seconds are up. A failing input aborts the target as under libFuzzer;
// the driver saves it first (to the folder of --artifacts) so that it can be replayed.
//   random_driver_target [--seconds=N] [--seed=S] [--artifacts=DIR] [CORPUS_DIR...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string artifacts = ".";

// Written before each run and removed after it: what is left after an abort is the failing input.
void run(const std::vector<uint8_t>& input) {
    const std::string path = artifacts + "/crash-input";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    LLVMFuzzerTestOneInput(input.data(), input.size());
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    uint64_t state = 0x9E3779B97F4A7C15u;
    std::vector<std::string> corpora;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) {
            seconds = std::atof(a.c_str() + 10);
        } else if (a.rfind("--seed=", 0) == 0) {
            state = std::strtoull(a.c_str() + 7, nullptr, 0) | 1u;
        } else if (a.rfind("--artifacts=", 0) == 0) {
            artifacts = a.substr(12);
        } else {
            corpora.push_back(a);
        }
    }
    long replayed = 0, generated = 0;
    for (const std::string& folder : corpora) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream f(entry.path(), std::ios::binary);
            run(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}));
            ++replayed;
        }
    }
    auto next = [&state] {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Du;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<uint8_t> input;
    while (std::chrono::steady_clock::now() < end) {
        input.resize(next() % 4096);
        for (uint8_t& b : input) b = static_cast<uint8_t>(next() >> 56);
        run(input);
        ++generated;
    }
    std::printf("%ld corpus inputs and %ld random ones, none failing\n", replayed, generated);
    return 0;
}
