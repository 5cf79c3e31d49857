/*
 * Checks the reader that finds where a program's raw HTTP answer head ends, and the builder of a
 * complete page answer. ReadInPieces drives one RawHeadReader with ever longer prefixes of the
 * same text until it stops asking for more, then makes a last call marked as the end. The table
 * test compares the resulting state, head length and refusal reason for three piece sizes. The
 * limit test builds heads of an exact size, and the last test checks the framing RawPageAnswer
 * puts around a page.
 */
#include "core/raw_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pages.h"

namespace kestoval {
namespace {

using State = RawHead::State;

// Flattens a RawHead into plain values; a null reason becomes an empty string so EXPECT_EQ can
// compare it.
struct Outcome {
    State state;
    size_t length = 0;
    std::string why;
};

// Feeds text to a reader in pieces of the given size (all at once for 0),
// then says the end has come.
Outcome ReadInPieces(const std::string& text, size_t piece) {
    RawHeadReader reader;
    // For empty text the loop never runs, so only the final end call is made, which the "nothing
    // at all" case relies on.
    const size_t step = piece == 0 ? text.size() : piece;
    for (size_t have = 0; have < text.size();) {
        have = std::min(text.size(), have + step);
        // Each call gets the whole text so far from its start, not only the new bytes, so the
        // reader sees prefixes of one growing buffer.
        const RawHead head = reader.Read(std::string_view(text).substr(0, have), false);
        if (head.state != State::kMore) return {head.state, head.length, head.why != nullptr ? head.why : ""};
    }
    // Reached only while the reader still wants more; passing true lets it refuse a head that
    // never ended instead of waiting.
    const RawHead head = reader.Read(text, true);
    return {head.state, head.length, head.why != nullptr ? head.why : ""};
}

TEST(RawHead, TellsTheHeadFromTheBody) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
    struct Case {
        const char* name;
        std::string text;
        State state;
        size_t length;    // kDone
        const char* why;  // kRefuse
    };
    // Lengths count up to and including the first blank line. In the LF case, 16 bytes of status
    // line, 5 of header and 1 of blank line give 22. In the interim case, 26, 16 and 2 give 44
    // before the final head. In the X-Transfer-Encoding case, 17, 30 and 2 give 49.
    const std::vector<Case> cases = {
        {"head and body", head + "<html>forbiddenword</html>", State::kDone, head.size(), ""},
        {"head alone", head, State::kDone, head.size(), ""},
        {"lines ended by LF", "HTTP/1.1 200 OK\nA: b\n\nbody", State::kDone, 22, ""},
        {"HTTP/2 and no reason", "HTTP/2 404\r\n\r\nx", State::kDone, 14, ""},
        {"a blank line in the body", head + "a\r\n\r\nb", State::kDone, head.size(), ""},
        {"interim heads belong to the head", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + head + "body",
         State::kDone, 44 + head.size(), ""},
        {"no blank line", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n<html>forbiddenword</html>", State::kRefuse, 0,
         "it ends inside its head"},
        {"nothing but a status line", "HTTP/1.0 200 OK", State::kRefuse, 0, "it ends inside its head"},
        {"interim head alone", "HTTP/1.1 100 Continue\r\n\r\n", State::kRefuse, 0, "it ends inside its head"},
        {"a CGI head", "Content-Type: text/html\r\n\r\n<p>forbiddenword</p>", State::kRefuse, 0,
         "it does not begin with a status line"},
        {"a bare page", "<html>forbiddenword</html>\n\n", State::kRefuse, 0, "it does not begin with a status line"},
        {"a blank line first", "\r\n" + head, State::kRefuse, 0, "it does not begin with a status line"},
        {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", State::kRefuse, 0, "it does not begin with a status line"},
        {"status of four digits", "HTTP/1.1 2000\r\n\r\n", State::kRefuse, 0, "it does not begin with a status line"},
        {"status 600", "HTTP/1.1 600 X\r\n\r\n", State::kRefuse, 0, "it does not begin with a status line"},
        {"letters in the version", "HTTP/x.1 200 OK\r\n\r\n", State::kRefuse, 0, "it does not begin with a status line"},
        {"a status line after an interim head", "HTTP/1.1 100 Continue\r\n\r\nContent-Type: text/html\r\n\r\nx",
         State::kRefuse, 0, "it does not begin with a status line"},
        {"body framed by the script", "HTTP/1.1 200 OK\r\ntransfer-encoding : chunked\r\n\r\n6\r\nforbid\r\n",
         State::kRefuse, 0, "it frames its own body (Transfer-Encoding)"},
        {"a header that only ends in the name", "HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked\r\n\r\nx",
         State::kDone, 49, ""},
        {"nothing at all", "", State::kRefuse, 0, "it ends inside its head"},
    };
    // Whole, and byte by byte: each line is read once it is complete.
    for (const Case& c : cases) {
        // Pieces of 7 make boundaries fall inside lines and line ends.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
            const Outcome got = ReadInPieces(c.text, piece);
            EXPECT_EQ(got.state, c.state) << c.name << ", pieces of " << piece;
            EXPECT_EQ(got.length, c.length) << c.name << ", pieces of " << piece;
            EXPECT_EQ(got.why, c.why) << c.name << ", pieces of " << piece;
        }
    }
}

// The head may fill the buffer to its last byte; one byte more can no longer
// end it.
TEST(RawHead, EndsWithinItsLimit) {
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const auto head_of = [&](size_t size) {
        // The 14 covers the "X-Filler: " name, the filler's CR LF and the closing blank line, so
        // the result is exactly size bytes; for size 100 the filler holds 69 f's.
        std::string filler = "X-Filler: " + std::string(size - status.size() - 14, 'f') + "\r\n";
        return status + filler + "\r\n";
    };
    // Two bytes to spare, with a body after the head, must still end normally.
    EXPECT_EQ(ReadInPieces(head_of(kRawHeadMax - 2) + "body", 8000).state, State::kDone);
    const std::string longest = head_of(kRawHeadMax);
    ASSERT_EQ(longest.size(), kRawHeadMax);
    EXPECT_EQ(ReadInPieces(longest, 8000).length, kRawHeadMax);

    // The filter hands the reader no more than kRawHeadMax bytes.
    const std::string over = head_of(kRawHeadMax + 1);
    RawHeadReader reader;
    // Cut at the limit, the head lacks its last LF, so no blank line is complete. With the end not
    // yet reached, the reader refuses rather than asking for more.
    const RawHead head = reader.Read(std::string_view(over).substr(0, kRawHeadMax), false);
    EXPECT_EQ(head.state, State::kRefuse);
    EXPECT_STREQ(head.why, "its head is longer than 64 KB");
}

TEST(RawHead, PageAnswerIsWholeAndCloses) {
    const std::string page = "<b>refused: abc</b>";
    // Content-Length 19 is the byte count of the page; the empty page gets 0 and ends right after
    // the blank line.
    EXPECT_EQ(RawPageAnswer(page), "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(kPageContentType) +
                                       "\r\nContent-Length: 19\r\nConnection: close\r\n\r\n" + page);
    EXPECT_EQ(RawPageAnswer(""), "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(kPageContentType) +
                                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace kestoval
