// The live request table: the requests a server process is running or has
// just finished, kept while recording is on. Not thread-safe by itself: the
// caller holds one lock around every call, as the server layer does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestoval {

inline constexpr size_t kLiveRows = 9999;

// Process-wide switches: written by the monitor commands at any time, read by
// every request without the table lock.
struct LiveSwitches {
    std::atomic<int32_t> nIIsLog{0};           // 1: the writers work
    std::atomic<int32_t> nIIsLogChkScript{1};  // 1: only script extensions are entered
    std::atomic<int32_t> nIIsLogRefTime{30};   // seconds a finished row is kept
};

// What the insert copies from a request; texts longer than a field are cut.
struct LiveRequest {
    std::string_view ip;
    std::string_view dn;
    std::string_view method;
    std::string_view url;
    std::string_view date_time;  // start time, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d" local
    int64_t begin_us = 0;        // start time, microseconds since the epoch
};

struct LiveListFilter {
    int32_t reftime = 50;      // least duration listed, milliseconds
    bool by_host = false;      // showtype 3
    std::string_view dn;       // host compared when by_host
    int32_t shownum = 100;     // writing stops after the line that makes the count exceed it
};

enum class LiveStage : uint8_t { kStarted, kSending, kDone };

// The extension of a request path as the scripts-only rule sees it: from the
// last '.' after the first byte to the end, cut to 31 bytes. Empty when none.
std::string_view qivGetURLExt(std::string_view uri);

// Scripts-only rule: the path's extension equals one of exts, ASCII case ignored.
bool IsScriptPath(std::string_view uri, const std::vector<std::string>& exts);

// The monitor's own paths are never entered.
bool IsMonitorPath(std::string_view uri);

class LiveTable {
public:
    // Identifies a request's row; 0 when the request was not entered. A token
    // stays bound to its request even when the row is freed and taken again,
    // so a stale row never takes over a later request.
    using Token = uint64_t;

    LiveTable();
    LiveTable(const LiveTable&) = delete;
    LiveTable& operator=(const LiveTable&) = delete;

    // Takes the first free row; frees expired finished rows on the way. A row
    // freed by this scan is left for later requests.
    Token Insert(const LiveRequest& req, int64_t now_us, int32_t keep_seconds);
    // Both are no-ops unless the token's row is still running.
    bool Stage(Token token, int64_t now_us);
    bool Finish(Token token, int64_t now_us);
    void Restart();

    // Appends one data line per listed row and frees each listed finished row
    // whose keep time has passed, except the one that ends the listing.
    // Returns the number of lines.
    size_t List(const LiveListFilter& filter, int64_t now_us, int32_t keep_seconds, std::string& out);

    // For tests.
    int32_t used(size_t row) const { return meta_[row].used; }

private:
    // Rows are found through bitmaps, 64 rows a word: an insert looks at one
    // word where the scan it stands for would look at 64 rows.
    static constexpr size_t kWords = (kLiveRows + 63) / 64;

    struct Meta {
        int32_t used = 0;  // 0 free, 1 running, 2 finished
        LiveStage stage = LiveStage::kStarted;
        uint64_t serial = 0;
        int64_t begin_us = 0;
        int64_t end_us = 0;
    };
    struct Texts {
        char dn[256];
        char url[2048];
        char ip[46];  // an IPv6 address whole
        char method[32];
        char date_time[64];
    };

    Meta* find(Token token);
    void free_row(size_t row);
    // Frees the expired finished rows of word w among those in mask; keeps the
    // word's earliest end up to date.
    void free_expired(size_t w, uint64_t mask, int64_t now_us, int32_t keep_seconds);

    std::unique_ptr<Meta[]> meta_;
    std::unique_ptr<Texts[]> texts_;
    uint64_t next_serial_ = 1;

    uint64_t free_[kWords];
    uint64_t finished_[kWords];
    // Never later than the earliest end of a finished row of the word, so a
    // word whose bound has not expired holds no row to free.
    int64_t min_end_[kWords];
};

}  // namespace kestoval
