// Decisions of the GET response filter. Two modes: mask mode overwrites every
// masking keyword of each data bucket with as many marks as it has bytes, so
// the response keeps its length; check mode never changes the data, scans
// every data bucket in windows of 4096 bytes stripped of blanks and
// punctuation, refuses the response at the first block keyword and hands
// record keywords to the log, each once per response. Both modes find
// keywords split between buckets and windows.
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
    WrittenKeywords<kFilterListCap> recorded;
};

// Check mode: judges the next data bucket of the response window by window.
// The refusal page, or nothing; hits receives the keywords to log, whatever
// the outcome.
std::optional<std::string> JudgeGetBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                          GetScanState& state, GetScanBuffer& buf, ScanHits& hits);

// Check mode, at the end of the response: judges what was held back.
std::optional<std::string> JudgeGetEnd(const Config& cfg, const KeywordIndex& kw, GetScanState& state,
                                       GetScanBuffer& buf, ScanHits& hits);

// Where the server's configuration lets httpd map the files it sends
// (EnableMMAP), check mode leaves mapping on for files from this size up and
// turns it off below. Mapping spares httpd a copy of the file through a buffer
// of its own; but undoing each mapping flushes the TLB of every processor the
// server process ran on, and the process's threads wait on each other to
// change their memory map. On the idle 8-core machine the whole-server bench's
// CPU time per request was 40 to 47 µs more for a mapped 4 KB page and a
// quarter to a third less for a mapped 1 MB page, and requests per second
// were lower mapped at both sizes. A line through those points crosses near
// 200 KB: from 512 KB mapping saves a sixth of the CPU or more, below that
// its saving is lost in the noise and in the requests per second it costs.
// A kept verdict and a scan share the size: the scan reads the file by pread
// either way, so only how httpd sends it differs.
inline constexpr int64_t kMapFileFrom = 512 * 1024;

// Whether httpd may map a file of size bytes that check mode passes on, by a
// kept verdict or after its scan; mapping_allowed is the request's
// EnableMMAP. Never where that is off.
bool MapPassedFile(bool mapping_allowed, int64_t size) noexcept;

// Mask mode: masks text[0, n) in place with the configured mark and returns
// how many bytes at its end must wait for the next bucket, which may complete
// a keyword that they begin. text is what the last call held back followed by
// the new bucket; at the end of the response, what is held goes out as it is.
size_t MaskGetBucket(const Config& cfg, const KeywordIndex& kw, char* text, size_t n) noexcept;

}  // namespace kestoval
