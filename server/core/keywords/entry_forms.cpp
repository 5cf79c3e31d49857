/*
 * Prepares a keyword list for the scans: entries are read as the filters read them, each gets a
 * lower-cased stored form and a UTF-8 form converted from GBK, smart lists strip both, and each
 * distinct nonempty form becomes one numbered pattern. The two form vectors stay index-aligned
 * with the written list.
 */
#include "core/keywords/entry_forms.h"

#include <iconv.h>

#include <unordered_map>

#include "core/keywords/normalize.h"
#include "core/text.h"

namespace kestoval::detail {
namespace {

// GBK to UTF-8 the way the filters always did it: the whole entry into at most
// 127 bytes, or no UTF-8 form at all.
class Utf8Converter {
public:
    Utf8Converter() : cd_(iconv_open("UTF-8", "GBK")) {}
    ~Utf8Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    // Empty when the entry has no UTF-8 form.
    std::string Convert(const std::string& entry) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return {};
        // Resets the shift state so a failed entry leaves nothing behind for the next.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[128] = {};
        char* in = const_cast<char*>(entry.data());
        size_t in_left = entry.size();
        char* out = buf;
        // One byte short of the buffer keeps a NUL for std::string(buf); output beyond 127 bytes
        // makes iconv fail.
        size_t out_left = sizeof(buf) - 1;
        if (iconv(cd_, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || in_left != 0) return {};
        return std::string(buf);
    }

private:
    iconv_t cd_;
};

}  // namespace

std::vector<std::string> ReadList(const RuleList& entries) {
    std::vector<std::string> out;
    for (const std::string& raw : entries) {
        if (out.size() == kKeywordListCap) break;
        // Built from c_str(), the entry stops at its first NUL.
        std::string e(raw.c_str());
        if (e.size() < 2) break;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> Utf8Forms(const std::vector<std::string>& written) {
    Utf8Converter conv;
    std::vector<std::string> forms;
    forms.reserve(written.size());
    for (const std::string& e : written) {
        forms.push_back(conv.Convert(e));
        AsciiLower(forms.back());
    }
    return forms;
}

SearchForms MakeSearchForms(const std::vector<std::string>& written, EntryForms forms) {
    SearchForms out{written, Utf8Forms(written)};
    for (std::string& e : out.stored) AsciiLower(e);
    if (forms == EntryForms::kSmart) {
        std::string stripped;
        for (auto* list : {&out.stored, &out.utf8}) {
            for (std::string& e : *list) {
                stripped.resize(e.size());
                // The strip never writes more than it reads, so sizing to e first gives it room.
                stripped.resize(SmartTextStrip(e.data(), e.size(), stripped.data()));
                // Shorter than an entry may be: no keyword, as in the list file.
                if (stripped.size() < 2) stripped.clear();
                e = stripped;
            }
        }
    }
    return out;
}

void PatternSet::Build(const SearchForms& forms) {
    std::unordered_map<std::string, int32_t> ids;
    auto id_of = [&](const std::string& p) {
        // A repeated pattern keeps its first id, so equal forms of different entries share one; a
        // new id is the pattern's index.
        auto [it, added] = ids.emplace(p, static_cast<int32_t>(patterns.size()));
        if (added) patterns.push_back(p);
        return it->second;
    };
    for (size_t i = 0; i < forms.stored.size(); ++i) {
        const std::string& s = forms.stored[i];
        const std::string& u = forms.utf8[i];
        stored.push_back(s.empty() ? -1 : id_of(s));
        // A UTF-8 form equal to the stored form, as for pure ASCII, adds no second pattern.
        utf8.push_back(u.empty() || u == s ? -1 : id_of(u));
    }
}

}  // namespace kestoval::detail
