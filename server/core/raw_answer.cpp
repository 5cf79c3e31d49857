/*
 * Finds where a script-written answer's head ends as its bytes accumulate, and builds the whole
 * answer that puts a page in its place. RawHeadReader::Read keeps line_ and scanned_ between
 * calls, so each call resumes where the last stopped. The first line must be a status line. A
 * blank line ends the head unless that head was interim (1xx), in which case another status line
 * follows. Any Transfer-Encoding line refuses the answer.
 */
#include "core/raw_answer.h"

#include <cstring>

#include "core/pages.h"
#include "core/text.h"

namespace kestoval {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// "HTTP/1.1 200 OK", "HTTP/2 200": what clients take for a status line. Anything
// else may be shown by a lenient client as a body of its own, unjudged.
// Sets interim for a 1xx status.
bool ReadStatusLine(std::string_view line, bool& interim) noexcept {
    constexpr std::string_view kName = "HTTP/";
    if (line.substr(0, kName.size()) != kName) return false;
    size_t at = kName.size();
    if (at >= line.size() || !IsDigit(line[at++])) return false;
    // An optional ".digit" minor version: "HTTP/1.1 200" moves at by two, while "HTTP/2 200" skips
    // this step.
    if (at + 1 < line.size() && line[at] == '.' && IsDigit(line[at + 1])) at += 2;
    // A space and three code bytes must fit: at + 4 may equal the line's size when no reason
    // phrase follows.
    if (at + 4 > line.size() || line[at] != ' ') return false;
    const std::string_view code = line.substr(at + 1, 3);
    if (code[0] < '1' || code[0] > '5' || !IsDigit(code[1]) || !IsDigit(code[2])) return false;
    // After the code comes the line's end or a space, so "HTTP/1.1 2000" is refused.
    if (at + 4 < line.size() && line[at + 4] != ' ') return false;
    interim = code[0] == '1';
    return true;
}

bool NamesTransferEncoding(std::string_view line) noexcept {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return EqualsNoCase(name, "Transfer-Encoding");
}

RawHead Refuse(const char* why) noexcept {
    RawHead head;
    head.state = RawHead::State::kRefuse;
    head.why = why;
    return head;
}

}  // namespace

RawHead RawHeadReader::Read(std::string_view text, bool at_end) noexcept {
    for (;;) {
        const void* nl = scanned_ < text.size() ? std::memchr(text.data() + scanned_, '\n', text.size() - scanned_)
                                                : nullptr;
        if (nl == nullptr) {
            scanned_ = text.size();
            // Reached only when no newline remains in text.
            if (text.size() >= kRawHeadMax) return Refuse("its head is longer than 64 KB");
            if (at_end) return Refuse("it ends inside its head");
            return {};
        }
        const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - text.data());
        std::string_view line = text.substr(line_, end - line_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Both move past the newline, so a later call starts its search there.
        line_ = scanned_ = end + 1;
        if (status_next_) {
            if (!ReadStatusLine(line, interim_)) return Refuse("it does not begin with a status line");
            status_next_ = false;
        } else if (line.empty()) {
            if (!interim_) {
                RawHead head;
                head.state = RawHead::State::kDone;
                // line_ is just past the blank line's '\n', so the length includes it.
                head.length = line_;
                return head;
            }
            status_next_ = true;  // the final answer's head follows
        } else if (NamesTransferEncoding(line)) {
            return Refuse("it frames its own body (Transfer-Encoding)");
        }
    }
}

std::string RawPageAnswer(std::string_view page) {
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: ";
    answer += kPageContentType;
    answer += "\r\nContent-Length: " + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n";
    answer += page;
    return answer;
}

}  // namespace kestoval
