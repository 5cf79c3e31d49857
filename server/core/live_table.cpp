/*
 * Keeps up to kLiveRows requests, each as a Meta row plus a Texts row of fixed-size fields, and
 * finds rows through three per-64-row words: free_ bits, finished_ bits and min_end_, an
 * earliest-end bound. Insert takes the lowest free row and lazily frees expired finished rows
 * before it, returning a token of serial and row. Stage and Finish reach the row only through that
 * token; Finish also sets the finished bit and lowers the word's bound. List writes tab-separated
 * lines and frees expired finished rows it lists.
 */
#include "core/live_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/commands.h"
#include "core/gbk_texts.h"
#include "core/text.h"

namespace kestoval {
namespace {

// A token is serial << 14 | row: serial 3, row 5 gives 49157, and find reads back row 49157 &
// 16383 = 5 and serial 49157 >> 14 = 3.
constexpr unsigned kRowBits = 14;  // kLiveRows < 2^14

template <size_t N>
void copy_cut(char (&field)[N], std::string_view text) {
    // Leaves room for the NUL, so the 46-byte ip field takes at most 45 bytes.
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

bool expired(int64_t now_us, int64_t end_us, int32_t keep_seconds) {
    // Strictly later: with 30 seconds kept, a row ended at 0 is still kept at 30000000 and expired
    // at 30000001.
    return now_us - end_us > int64_t(keep_seconds) * 1000000;
}

// Control bytes in a field would break the line and field structure the
// client splits on; everything else goes out as stored.
void append_field(std::string& out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        out.push_back(c < 0x20 || c == 0x7f ? '?' : char(c));
    }
}

std::string_view stage_text(LiveStage stage) {
    switch (stage) {
        case LiveStage::kStarted: return gbk::kLiveStarted;
        case LiveStage::kSending: return gbk::kLiveSending;
        case LiveStage::kDone: break;
    }
    return gbk::kLiveDone;
}

}  // namespace

std::string_view qivGetURLExt(std::string_view uri) {
    // The extension keeps its '.', e.g. "/a/b.asp" gives ".asp"; a '.' at byte 0 does not count.
    if (uri.size() < 3 || uri.size() > 1024 || uri.back() == '/') return {};
    size_t dot = uri.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return uri.substr(dot, 31);
}

bool IsScriptPath(std::string_view uri, const std::vector<std::string>& exts) {
    std::string_view ext = qivGetURLExt(uri);
    if (ext.empty()) return false;
    for (const auto& e : exts) {
        // Since ext starts with '.', an entry of exts matches only when it is written with the
        // dot.
        if (EqualsNoCase(ext, e)) return true;
    }
    return false;
}

bool IsMonitorPath(std::string_view uri) {
    return StartsWithNoCase(uri, kMonitorCmdPrefix);
}

// Texts are left uninitialised; a row's texts are written by Insert before any read, and Restart
// sets up the rows and bitmaps.
LiveTable::LiveTable() : meta_(new Meta[kLiveRows]()), texts_(new Texts[kLiveRows]) { Restart(); }

void LiveTable::free_row(size_t row) {
    meta_[row].used = 0;
    // min_end_ is not raised here; it only needs to stay a lower bound.
    free_[row / 64] |= uint64_t(1) << (row % 64);
    finished_[row / 64] &= ~(uint64_t(1) << (row % 64));
}

void LiveTable::free_expired(size_t w, uint64_t mask, int64_t now_us, int32_t keep_seconds) {
    for (uint64_t bits = finished_[w] & mask; bits != 0; bits &= bits - 1) {
        size_t row = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
        if (expired(now_us, meta_[row].end_us, keep_seconds)) free_row(row);
    }
    // Recomputed over every finished row of the word, not only mask, since rows outside mask stay;
    // max when none remain.
    int64_t min_end = std::numeric_limits<int64_t>::max();
    for (uint64_t bits = finished_[w]; bits != 0; bits &= bits - 1) {
        min_end = std::min(min_end, meta_[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))].end_us);
    }
    min_end_[w] = min_end;
}

// The scan from row 0 frees every expired finished row before the first row
// that was free and takes that row. Words are visited in row order; within
// the word of the taken row only the rows before it are freed.
LiveTable::Token LiveTable::Insert(const LiveRequest& req, int64_t now_us, int32_t keep_seconds) {
    size_t taken = kLiveRows;
    for (size_t w = 0; w < kWords && taken == kLiveRows; ++w) {
        const uint64_t free_bits = free_[w];
        // Rows below the lowest free one: free_bits 0b101000 gives before 0b000111. A word with no
        // free row is checked whole.
        const uint64_t before = free_bits != 0 ? (free_bits & -free_bits) - 1 : ~uint64_t(0);
        // When even the bound has not expired, no row of the word can, and the scan of its rows is
        // skipped.
        if ((finished_[w] & before) != 0 && expired(now_us, min_end_[w], keep_seconds)) {
            free_expired(w, before, now_us, keep_seconds);
        }
        if (free_bits != 0) taken = w * 64 + static_cast<size_t>(__builtin_ctzll(free_bits));
    }
    // Table full: token 0. Serials start at 1, so a real token is at least 16384.
    if (taken == kLiveRows) return 0;
    free_[taken / 64] &= ~(uint64_t(1) << (taken % 64));
    Meta& m = meta_[taken];
    Texts& t = texts_[taken];
    m.used = 1;
    m.stage = LiveStage::kStarted;
    m.serial = next_serial_++;
    m.begin_us = req.begin_us;
    // Until Stage, a running row lists with duration 0.
    m.end_us = req.begin_us;
    copy_cut(t.ip, req.ip);
    copy_cut(t.dn, req.dn);
    copy_cut(t.method, req.method);
    copy_cut(t.url, req.url);
    copy_cut(t.date_time, req.date_time);
    return (m.serial << kRowBits) | taken;
}

LiveTable::Meta* LiveTable::find(Token token) {
    size_t row = token & ((Token(1) << kRowBits) - 1);
    // Rows 9999 to 16383 fit in 14 bits but do not exist.
    if (token == 0 || row >= kLiveRows) return nullptr;
    Meta& m = meta_[row];
    // A serial mismatch means the row was freed and taken again since this token was issued.
    return (m.used == 1 && m.serial == token >> kRowBits) ? &m : nullptr;
}

bool LiveTable::Stage(Token token, int64_t now_us) {
    Meta* m = find(token);
    if (m == nullptr) return false;
    m->stage = LiveStage::kSending;
    m->end_us = now_us;
    return true;
}

bool LiveTable::Finish(Token token, int64_t now_us) {
    Meta* m = find(token);
    if (m == nullptr) return false;
    m->used = 2;
    m->stage = LiveStage::kDone;
    m->end_us = now_us;
    size_t row = static_cast<size_t>(m - meta_.get());
    finished_[row / 64] |= uint64_t(1) << (row % 64);
    min_end_[row / 64] = std::min(min_end_[row / 64], now_us);
    return true;
}

void LiveTable::Restart() {
    for (size_t i = 0; i < kLiveRows; ++i) meta_[i].used = 0;
    for (size_t w = 0; w < kWords; ++w) {
        // The bits past the last row stay clear: they are never free.
        size_t rows = std::min<size_t>(64, kLiveRows - w * 64);
        // 9999 rows make 157 words; the last holds 15 rows, mask (1 << 15) - 1.
        free_[w] = rows == 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1;
        finished_[w] = 0;
        min_end_[w] = std::numeric_limits<int64_t>::max();
    }
}

size_t LiveTable::List(const LiveListFilter& filter, int64_t now_us, int32_t keep_seconds, std::string& out) {
    size_t count = 0;
    char number[24];
    for (size_t i = 0; i < kLiveRows; ++i) {
        // A word of free rows is passed over at once.
        if (i % 64 == 0 && free_[i / 64] == ~uint64_t(0)) {
            // With the loop's ++i, this lands on the next word's first row.
            i += 63;
            continue;
        }
        Meta& m = meta_[i];
        if (m.used != 1 && m.used != 2) continue;
        int64_t duration_ms = (m.end_us - m.begin_us) / 1000;
        if (duration_ms < filter.reftime) continue;
        const Texts& t = texts_[i];
        if (filter.by_host && !EqualsNoCase(t.dn, filter.dn)) continue;
        append_field(out, t.date_time);
        out.push_back('\t');
        append_field(out, t.ip);
        out.push_back('\t');
        append_field(out, t.method);
        out.push_back('\t');
        append_field(out, t.dn);
        // Host and path join with no separator into one field.
        append_field(out, t.url);
        out.push_back('\t');
        auto end = std::to_chars(number, number + sizeof number, duration_ms).ptr;
        out.append(number, end);
        out.push_back('\t');
        out.append(stage_text(m.stage));
        out.append("\r\n");
        ++count;
        // The count is tested before the free, so with shownum 100 the 101st line is written and
        // its row stays.
        if (static_cast<int64_t>(count) > filter.shownum) break;
        if (m.used == 2 && expired(now_us, m.end_us, keep_seconds)) free_row(i);
    }
    return count;
}

}  // namespace kestoval
