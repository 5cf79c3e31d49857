// Stand-in servers for the client's outside services; see sites.h.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "http.h"
#include "sites.h"

namespace {

// Exit status 2 marks a bad command line, as it does for a rejected --set.
int usage() {
    std::fprintf(stderr, "usage: kestoval_standin [--port N] [--port-file FILE] [--set KEY=VALUE]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a closed socket then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    int port = 0;
    std::string port_file;
    standin::Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Every option takes a value, so an option in last place is a usage error.
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--port") {
            try {
                port = std::stoi(value);
            } catch (...) {
                return usage();
            }
            if (port < 0 || port > 65535) return usage();
        } else if (arg == "--port-file") {
            port_file = value;
        } else if (arg == "--set") {
            size_t eq = value.find('=');
            // Only the first '=' splits, so a value may itself contain '='; Settings::apply
            // rejects unknown keys.
            if (eq == std::string::npos || !settings.apply(value.substr(0, eq), value.substr(eq + 1))) {
                std::fprintf(stderr, "kestoval_standin: bad setting %s\n", value.c_str());
                return 2;
            }
        } else {
            return usage();
        }
    }

    // No request is answered before serve_forever, when the sites exist.
    std::unique_ptr<standin::Sites> sites;
    standin::HttpServer server([&sites](const standin::Request& r) { return sites->handle(r); });
    int bound;
    try {
        bound = server.listen(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestoval_standin: %s\n", e.what());
        return 1;
    }
    // The default saved server row names the bound port, so it can only be built after listen, and
    // Sites is made from the finished settings.
    settings.serve_at(bound);
    sites = std::make_unique<standin::Sites>(settings);
    if (!port_file.empty()) {
        // A reader polling port_file sees either no file or the whole number, because the number
        // is written to a temporary file that is then renamed.
        std::ofstream out(port_file + ".tmp", std::ios::trunc);
        out << bound << "\n";
        out.close();
        if (!out || std::rename((port_file + ".tmp").c_str(), port_file.c_str()) != 0) {
            std::fprintf(stderr, "kestoval_standin: cannot write %s\n", port_file.c_str());
            return 1;
        }
    }
    std::printf("%d\n", bound);
    // Flushed so that a parent reading a pipe gets the port before serve_forever blocks.
    std::fflush(stdout);
    server.serve_forever();
}
