// Runs a fuzz target without libFuzzer: over every file of the directories or
// files given, then over pseudo-random inputs from a fixed seed, so a failure
// reproduces on every run.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

constexpr int randomInputs = 300;
constexpr size_t maxRandomSize = 256;

void runFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int runPath(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    if (!S_ISDIR(info.st_mode)) {
        runFile(path);
        return 1;
    }
    int count = 0;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                count += runPath(path + '/' + name);
        }
        closedir(dir);
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    int files = 0;
    for (int i = 1; i < argc; ++i)
        files += runPath(argv[i]);

    std::mt19937 random(20261221);
    std::uniform_int_distribution<size_t> sizes(0, maxRandomSize);
    std::uniform_int_distribution<int> bytes(0, 255);
    std::vector<uint8_t> input;
    for (int i = 0; i < randomInputs; ++i) {
        input.resize(sizes(random));
        for (uint8_t &byte : input)
            byte = uint8_t(bytes(random));
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d corpus files and %d random inputs ran clean\n", files, randomInputs);
    return 0;
}
