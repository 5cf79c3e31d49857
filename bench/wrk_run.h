// Running wrk from the whole-server benchmarks and reading what it reports.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestoval::bench {

struct WrkResult {
    double rps = 0;
    long requests = 0;
    long socket_errors = 0;   // connect, read, write and timeout together
    std::string errors_line;  // wrk's own line, empty without errors
};

// Runs "wrk <args>", after launcher (say "taskset -c 0,1 ") when given;
// throws when wrk fails or a request got a non-2xx answer.
inline WrkResult RunWrk(const std::string& args, const std::string& launcher = "") {
    std::string command = launcher + "wrk " + args + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) throw std::runtime_error("cannot run wrk");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
    int status = pclose(out);
    size_t at = text.find("Requests/sec:");
    size_t done = text.find(" requests in ");
    if (status != 0 || at == std::string::npos || done == std::string::npos) {
        throw std::runtime_error("wrk failed:\n" + text);
    }
    if (text.find("Non-2xx") != std::string::npos) throw std::runtime_error("wrk saw failed requests:\n" + text);
    WrkResult r;
    r.rps = std::stod(text.substr(at + 13));
    r.requests = std::atol(text.c_str() + text.rfind('\n', done) + 1);
    size_t errors = text.find("Socket errors:");
    if (errors != std::string::npos) {
        r.errors_line = text.substr(errors, text.find('\n', errors) - errors);
        for (const char* kind : {"connect ", "read ", "write ", "timeout "}) {
            size_t k = r.errors_line.find(kind);
            if (k != std::string::npos) r.socket_errors += std::atol(r.errors_line.c_str() + k + std::strlen(kind));
        }
    }
    return r;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace kestoval::bench
