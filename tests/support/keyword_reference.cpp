#include "keyword_reference.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>

namespace kestoval::reference {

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

List ReadList(const RuleList& entries) {
    List list;
    for (size_t i = 0; i < entries.size() && i < 1000; ++i) {
        const char* e = entries[i].c_str();
        if (std::strlen(e) < 2) break;
        list.stored.emplace_back(e);
        char utf8[128] = {};
        if (qiv_covert("UTF-8", "GBK", e, std::strlen(e), utf8, 127))
            list.utf8.emplace_back(utf8);
        else
            list.utf8.emplace_back();
    }
    return list;
}

bool KeywordMatch(const List& list, size_t i, const char* text) {
    if (std::strstr(text, list.stored[i].c_str())) return true;
    return !list.utf8[i].empty() && std::strstr(text, list.utf8[i].c_str());
}

int FirstHit(const List& list, const char* text) {
    for (size_t i = 0; i < list.stored.size(); ++i)
        if (KeywordMatch(list, i, text)) return static_cast<int>(i);
    return -1;
}

std::vector<int> AllHits(const List& list, const char* text) {
    std::vector<int> hits;
    for (size_t i = 0; i < list.stored.size(); ++i)
        if (KeywordMatch(list, i, text)) hits.push_back(static_cast<int>(i));
    return hits;
}

size_t SmartTextStrip(const char* in, char* out) {
    size_t j = 0;
    for (size_t i = 0; in[i] != 0;) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (std::strncmp(in + i, "&nbsp;", 6) == 0) {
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

namespace {

// Every occurrence of search in subject (left to right, no overlap) replaced;
// the result has nbuf bytes, zeroed. nullptr when a text is empty.
char* str_replace(const char* search, const char* replace, const char* subject, size_t nbuf) {
    if (!*search || !*replace || !*subject) return nullptr;
    char* out = static_cast<char*>(std::calloc(nbuf, 1));
    size_t o = 0;
    const size_t sl = std::strlen(search);
    const size_t rl = std::strlen(replace);
    const char* from = subject;
    for (const char* at; (at = std::strstr(from, search)) != nullptr; from = at + sl) {
        std::memcpy(out + o, from, static_cast<size_t>(at - from));
        o += static_cast<size_t>(at - from);
        std::memcpy(out + o, replace, rl);
        o += rl;
    }
    std::memcpy(out + o, from, std::strlen(from));
    return out;
}

}  // namespace

void Mask(const List& list, char* data, size_t len, char mark) {
    for (size_t i = 0; i < list.stored.size(); ++i) {
        const std::string* form = nullptr;
        if (std::strstr(data, list.stored[i].c_str()))
            form = &list.stored[i];
        else if (!list.utf8[i].empty() && std::strstr(data, list.utf8[i].c_str()))
            form = &list.utf8[i];
        if (!form) continue;
        const std::string marks(form->size(), mark);
        char* result = str_replace(form->c_str(), marks.c_str(), data, len + 1);
        if (!result) continue;
        std::memcpy(data, result, std::strlen(result));
        std::free(result);
    }
}

}  // namespace kestoval::reference
