// What the fuzz targets share: cutting one input into several texts, and a
// private directory for the targets that read files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestoval::fuzz {

// The input cut at every sep byte into at most parts texts (the last one
// keeps the remaining separators); missing parts are empty.
inline std::vector<std::string_view> Split(const uint8_t* data, size_t size, char sep, size_t parts) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        size_t at = in.find(sep);
        if (at == std::string_view::npos) break;
        out.push_back(in.substr(0, at));
        in.remove_prefix(at + 1);
    }
    out.push_back(in);
    out.resize(parts);
    return out;
}

// A directory of this process, removed when it ends. Ends with '/'.
inline std::string ScratchDir() {
    // A plain array: it must outlive the exit handler that removes it.
    static char dir[] = "/tmp/kestoval-fuzz-XXXXXX";
    static const bool made = [] {
        if (mkdtemp(dir) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)made;
    return std::string(dir) + "/";
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A fault the sanitizers cannot see: libFuzzer keeps the input that got here.
#define FUZZ_CHECK(cond)                                                                    \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

}  // namespace kestoval::fuzz
