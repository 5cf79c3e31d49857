/*
 * Keeps a plain reference for keyword matching: each entry is read into two forms, its lowered
 * bytes and its GBK-to-UTF-8 conversion, both optionally stripped of spacing and punctuation.
 * Matching tries both forms of every entry in list order with a brute-force search, and masking
 * overwrites the occurrences in place with a mark byte.
 */
#include "keyword_reference.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>

namespace kestoval::reference {

// Returns 1 only when all of the input converted; an unknown encoding pair, invalid input or an
// output buffer that is too small all give 0. Zeroing the output first leaves it NUL-terminated
// whenever it has room to spare.
int qiv_covert(const char* topage, const char* frompage, const char* input, size_t ilen,
               char* output, size_t olen) {
    iconv_t cd = iconv_open(topage, frompage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::memset(output, 0, olen);
    char* in = const_cast<char*>(input);
    char* out = output;
    size_t in_left = ilen;
    size_t out_left = olen;
    const size_t r = iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    return r == static_cast<size_t>(-1) || in_left != 0 ? 0 : 1;
}

namespace {

// Lowers only ASCII A to Z, so GBK bytes above 127 are left untouched.
std::string Lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A stripped form shorter than an entry may be is none.
std::string Stripped(const std::string& s) {
    std::vector<char> out(s.size() + 1);
    const size_t n = SmartTextStrip(s, out.data());
    // A result shorter than 2 bytes becomes empty, which matching treats as no form at all.
    return n < 2 ? std::string() : std::string(out.data(), n);
}

}  // namespace

List ReadList(const RuleList& entries, bool smart) {
    List list;
    // At most 1000 entries are read, and the first entry shorter than 2 bytes ends the list, so
    // any entries after it are ignored.
    for (size_t i = 0; i < entries.size() && i < 1000; ++i) {
        const char* e = entries[i].c_str();
        if (std::strlen(e) < 2) break;
        std::string stored = Lowered(e);
        char utf8[128] = {};
        std::string form;
        // A limit of 127 in a 128-byte buffer keeps the result NUL-terminated; a failed conversion
        // leaves the UTF-8 form empty.
        if (qiv_covert("UTF-8", "GBK", e, std::strlen(e), utf8, 127)) form = Lowered(utf8);
        // Both vectors grow together, so index i names the same entry in each.
        list.stored.push_back(smart ? Stripped(stored) : stored);
        list.utf8.push_back(smart ? Stripped(form) : form);
    }
    return list;
}

namespace {

// The first occurrence of needle in hay at or after from, npos for none;
// with fold, the ASCII letters of hay in either case (needle is lower-case).
size_t Find(std::string_view hay, const std::string& needle, size_t from, bool fold) {
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        for (; k < needle.size(); ++k) {
            char c = hay[i + k];
            if (fold && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != needle[k]) break;
        }
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

}  // namespace

// Searches without folding case, so the caller must pass text that is already lowered.
bool KeywordMatch(const List& list, size_t i, std::string_view text) {
    for (const std::string* form : {&list.stored[i], &list.utf8[i]})
        if (!form->empty() && Find(text, *form, 0, false) != std::string_view::npos) return true;
    return false;
}

int FirstHit(const List& list, std::string_view text) {
    for (size_t i = 0; i < list.stored.size(); ++i)
        if (KeywordMatch(list, i, text)) return static_cast<int>(i);
    return -1;
}

std::vector<int> AllHits(const List& list, std::string_view text) {
    std::vector<int> hits;
    for (size_t i = 0; i < list.stored.size(); ++i)
        if (KeywordMatch(list, i, text)) hits.push_back(static_cast<int>(i));
    return hits;
}

std::string UrlUnescape(std::string_view in) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // "%41" gives 'A'; a '%' without two hex digits after it is kept as it is, and '+' is
        // never turned into a space.
        if (in[i] == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
            out += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Drops &nbsp; and ASCII whitespace and punctuation, keeping letters, digits and bytes from 128
// up, so "forbidden-word" gives "forbiddenword"; out needs room for in.size() bytes.
size_t SmartTextStrip(std::string_view in, char* out) {
    size_t j = 0;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (in.substr(i, 6) == "&nbsp;") {
            i += 6;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || (c >= 33 && c <= 47) ||
                   (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) {
            ++i;
        } else {
            out[j++] = in[i++];
        }
    }
    return j;
}

void Mask(const List& list, char* data, size_t len, char mark) {
    for (size_t i = 0; i < list.stored.size(); ++i) {
        const std::string_view text(data, len);
        const std::string* form = nullptr;
        // The stored form is tried first, folding the text's case, and the UTF-8 form only when
        // the stored form is absent.
        if (Find(text, list.stored[i], 0, true) != std::string_view::npos)
            form = &list.stored[i];
        else if (!list.utf8[i].empty() && Find(text, list.utf8[i], 0, true) != std::string_view::npos)
            form = &list.utf8[i];
        if (!form) continue;
        // Replace-all into a fresh buffer: occurrences left to right, no overlap.
        std::string result;
        size_t from = 0;
        for (size_t at; (at = Find(text, *form, from, true)) != std::string_view::npos; from = at + form->size()) {
            result.append(text.substr(from, at - from));
            result.append(form->size(), mark);
        }
        result.append(text.substr(from));
        // Every occurrence is replaced by as many mark bytes as it is long, so the result keeps
        // len bytes; a later entry then searches the text with earlier entries already masked.
        std::memcpy(data, result.data(), len);
    }
}

}  // namespace kestoval::reference
