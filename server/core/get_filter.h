// Decisions of the GET response filter. Two modes: mask mode overwrites every
// masking keyword of each data bucket with as many marks as it has bytes, so
// the response keeps its length; check mode never changes the data, scans
// every data bucket in windows of 4096 bytes stripped of blanks and
// punctuation, refuses the response at the first block keyword and hands
// record keywords to the log. Both modes find keywords split between
// buckets and windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/body_filter.h"
#include "core/config.h"
#include "core/keywords.h"

namespace kestoval {

inline constexpr size_t kGetWindow = 4096;

enum class GetMode { kPass, kMask, kCheck };

// The mode for a response, kPass when the filter has nothing to do for it: not
// a GET (method in any case), an answer of a command handler of the module, a
// host exempted by getdna, or no list that the switches would use.
GetMode ChooseGetMode(const Config& cfg, const KeywordIndex& kw, const RuleIndexes& rules, const BodyRequest& req);

// The refusal page of the GET filter for keyword (empty where no keyword
// refused the response).
std::string GetRefusalPage(const Config& cfg, std::string_view keyword);

// Work room of the window scans of one response.
struct GetScanBuffer {
    char window[kCarryMax + kGetWindow];
    char strip[kCarryMax + kGetWindow + kCarryMax];
};

// What check mode keeps of one response from bucket to bucket.
struct GetScanState {
    SmartStream smart;
};

// Check mode: judges the next data bucket of the response window by window.
// The refusal page, or nothing; hits receives the keywords to log, whatever
// the outcome.
std::optional<std::string> JudgeGetBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                          GetScanState& state, GetScanBuffer& buf, ScanHits& hits);

// Check mode, at the end of the response: judges what was held back.
std::optional<std::string> JudgeGetEnd(const Config& cfg, const KeywordIndex& kw, GetScanState& state,
                                       GetScanBuffer& buf, ScanHits& hits);

// How check mode came to pass a file on.
enum class FilePassed { kVerdictKept, kScanned };

// Where the server's configuration lets httpd map the files it sends
// (EnableMMAP), check mode leaves mapping on from these sizes up and turns it
// off below them. Mapping saves httpd a copy of the file through a buffer of
// its own but costs a mapping and, when it is undone, a TLB flush on every
// processor the server process ran on: small files go faster read. Sizes are
// where the whole-server bench's CPU time per request crossed over.
inline constexpr int64_t kMapKeptFileFrom = 512 * 1024;
inline constexpr int64_t kMapScannedFileFrom = 512 * 1024;

// Whether httpd may map a file of size bytes that check mode passes on;
// mapping_allowed is the request's EnableMMAP. Never maps where it is off.
bool MapPassedFile(bool mapping_allowed, int64_t size, FilePassed how) noexcept;

// Mask mode: masks text[0, n) in place with the configured mark and returns
// how many bytes at its end must wait for the next bucket, which may complete
// a keyword that they begin. text is what the last call held back followed by
// the new bucket; at the end of the response, what is held goes out as it is.
size_t MaskGetBucket(const Config& cfg, const KeywordIndex& kw, char* text, size_t n) noexcept;

}  // namespace kestoval
