/*
 * Speaks just enough cleartext HTTP/2 to fetch several paths over one connection. It sends the
 * connection preface, an empty SETTINGS frame and one HEADERS frame per path in a single write. It
 * then reads frames until every stream has ended or been reset, the server sends GOAWAY, or the
 * deadline passes. Frames are cut from a growing buffer; SETTINGS and PING are acknowledged, and
 * DATA payloads are appended to the answer for their stream. Header blocks carry no compression
 * state, and response headers are not decoded.
 */
#include "harness/h2_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "harness/httpd.h"

namespace kestoval::test {
namespace {

enum FrameType : uint8_t { kData = 0, kHeaders = 1, kRstStream = 3, kSettings = 4, kPing = 6, kGoAway = 7 };
// kEndStream and kAck are the same bit; which meaning applies depends on the frame type.
constexpr uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4, kPadded = 0x8;

// The 9-byte frame header is big-endian: a 24-bit length, type, flags, then the stream id with its
// reserved top bit cleared. A 5-byte HEADERS payload on stream 3 starts 00 00 05 01 flags 00 00 00
// 03.
std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
    std::string f;
    const uint32_t n = static_cast<uint32_t>(payload.size());
    f += static_cast<char>(n >> 16);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n);
    f += static_cast<char>(type);
    f += static_cast<char>(flags);
    f += static_cast<char>(stream >> 24 & 0x7f);
    f += static_cast<char>(stream >> 16);
    f += static_cast<char>(stream >> 8);
    f += static_cast<char>(stream);
    return f + payload;
}

// An HPACK string without Huffman coding (the test's texts are short).
void AppendString(std::string& out, const std::string& s) {
    // The length must fit the 7-bit prefix of one byte with the Huffman bit left at 0; 127 and
    // above would need a multi-byte integer.
    if (s.size() >= 127) throw std::runtime_error("h2 test client: header text too long");
    out += static_cast<char>(s.size());
    out += s;
}

// Each field as a literal without indexing and with a new name: no table
// state to keep on either side.
std::string RequestBlock(int port, const std::string& path) {
    std::string block;
    const std::pair<std::string, std::string> fields[] = {
        {":method", "GET"}, {":scheme", "http"}, {":path", path}, {":authority", "127.0.0.1:" + std::to_string(port)}};
    for (const auto& [name, value] : fields) {
        // A zero byte means a literal field without indexing whose name follows as a string, so
        // neither side's dynamic table changes.
        block += '\0';
        AppendString(block, name);
        AppendString(block, value);
    }
    return block;
}

void SendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("h2 test client: send");
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

std::vector<H2Answer> H2GetAll(int port, const std::vector<std::string>& paths, int timeout_ms) {
    const int fd = connect_loopback(port);
    if (fd < 0) throw std::runtime_error("h2 test client: connect");
    std::vector<H2Answer> answers(paths.size());
    try {
        // The preface and a SETTINGS frame must open the connection; requests follow at once
        // without waiting for the server's SETTINGS.
        std::string out = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + Frame(kSettings, 0, 0, "");
        for (size_t i = 0; i < paths.size(); ++i) {
            // Path i goes on the client-side odd stream 2i+1. END_STREAM is set because a GET
            // sends no body.
            out += Frame(kHeaders, kEndHeaders | kEndStream, static_cast<uint32_t>(2 * i + 1), RequestBlock(port, paths[i]));
        }
        SendAll(fd, out);

        std::string in;
        // open counts streams still waited for; the loop ends when it reaches 0.
        size_t open = paths.size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[65536];
        while (open > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{fd, POLLIN, 0};
            // A timeout or a closed connection stops reading, and whatever was collected is
            // returned with ended still false for unfinished streams.
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
            // Only complete frames are consumed; a partial frame stays in the buffer until the
            // next recv.
            while (in.size() >= 9) {
                const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(in[i])); };
                const size_t length = byte(0) << 16 | byte(1) << 8 | byte(2);
                if (in.size() < 9 + length) break;
                const uint8_t type = static_cast<uint8_t>(byte(3)), flags = static_cast<uint8_t>(byte(4));
                const uint32_t stream = (byte(5) & 0x7f) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8);
                std::string payload = in.substr(9, length);
                in.erase(0, 9 + length);
                // Stream 5 maps back to answers[2]. Stream 0, even ids and ids beyond the request
                // count map to no answer.
                H2Answer* answer = stream % 2 == 1 && stream / 2 < answers.size() ? &answers[stream / 2] : nullptr;
                // Acknowledgements are sent before the stream filter below, since these frames
                // travel on stream 0.
                if (type == kSettings && (flags & kAck) == 0) SendAll(fd, Frame(kSettings, kAck, 0, ""));
                if (type == kPing && (flags & kAck) == 0) SendAll(fd, Frame(kPing, kAck, 0, payload));
                // GOAWAY ends the wait for every stream, including ones the server may still be
                // answering.
                if (type == kGoAway) open = 0;
                if (answer == nullptr || answer->ended) continue;
                if (type == kData) {
                    // The first byte gives the padding length, and that many trailing bytes are
                    // dropped. The payload "\x02abcXY" keeps substr(1, 3) = "abc", and the min
                    // keeps an oversized pad length from underflowing.
                    if ((flags & kPadded) != 0 && !payload.empty()) {
                        const size_t pad = static_cast<unsigned char>(payload[0]);
                        payload = payload.substr(1, payload.size() - 1 - std::min(pad, payload.size() - 1));
                    }
                    answer->body += payload;
                }
                // A HEADERS frame with END_STREAM ends a response that has no body.
                if ((type == kData || type == kHeaders) && (flags & kEndStream) != 0) {
                    answer->ended = true;
                    --open;
                }
                // A reset stream stops being waited for but keeps ended false, so the caller can
                // tell it apart.
                if (type == kRstStream) --open;
            }
        }
    } catch (...) {
        ::close(fd);
        // The socket is closed before the exception leaves, matching the normal path below.
        throw;
    }
    ::close(fd);
    return answers;
}

}  // namespace kestoval::test
