// A bare cleartext HTTP/2 client (prior knowledge) that sends many GETs as
// streams of one connection, for tests of what one stream may leave behind
// for the others. (This libcurl does not send a second request on a reused
// prior-knowledge connection.)
#pragma once

#include <string>
#include <vector>

namespace kestoval::test {

struct H2Answer {
    bool ended = false;  // the stream ended normally
    std::string body;
};

// GETs every path at once on one connection to 127.0.0.1:port; the answers
// in the order of paths, after all streams ended or timeout_ms passed.
std::vector<H2Answer> H2GetAll(int port, const std::vector<std::string>& paths, int timeout_ms = 20000);

}  // namespace kestoval::test
