// An answer that a script writes whole, status line and head included (the
// "nph-" scripts of CGI): httpd hands it to the connection as it stands, so
// the GET filter must tell its head from its body itself. The head goes out
// as the script wrote it and only the body is judged; an answer whose body
// cannot be told apart, or cannot be judged as it travels, is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestoval {

// The longest head: beyond it a head cannot be told from a body that never
// ends its first lines.
inline constexpr size_t kRawHeadMax = 64 * 1024;

struct RawHead {
    enum class State { kMore, kDone, kRefuse };
    State state = State::kMore;
    size_t length = 0;          // kDone: the head's bytes, its blank line included
    const char* why = nullptr;  // kRefuse: why the answer cannot be judged
};

// Finds the end of an answer's head as its bytes arrive. Interim (1xx) heads
// belong to the head. A body framed by the script itself (Transfer-Encoding)
// is refused: its framing can cut a keyword in two where the scan cannot
// see it.
class RawHeadReader {
public:
    // text holds every byte of the answer so far, at most kRawHeadMax of them
    // (each call passes what the last one did and more); at_end says that no
    // more will come. Each byte is looked at once over all calls.
    RawHead Read(std::string_view text, bool at_end) noexcept;

private:
    size_t line_ = 0;         // start of the first line not yet read
    size_t scanned_ = 0;      // how far its end has been looked for
    bool status_next_ = true; // that line is a status line
    bool interim_ = false;    // the head being read is an interim answer's
};

// The whole answer that puts page in place of a script's answer of which
// nothing went out: status 200 as every refusal, the page's content type and
// length, and the connection closed after it.
std::string RawPageAnswer(std::string_view page);

}  // namespace kestoval
