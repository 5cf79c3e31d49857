#include "text.h"

#include <iconv.h>

#include <cerrno>

namespace standin {

std::string to_gbk(std::string_view utf8) {
    // Each call opens its own converter and closes it before returning; if iconv cannot open one,
    // the input comes back unconverted.
    iconv_t cd = ::iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char buf[4096];
    while (in_left > 0) {
        char* o = buf;
        size_t o_left = sizeof buf;
        // Each round converts into the 4096-byte buffer and appends whatever it wrote, so E2BIG
        // only means the buffer filled and the loop goes round again.
        size_t rc = ::iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buf, sizeof buf - o_left);
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // Skip one whole UTF-8 sequence (or one stray byte) and mark it.
            out.push_back('?');
            unsigned char c = static_cast<unsigned char>(*in);
            // The lead byte gives the length to skip: 0xF0 and up is 4, 0xE0 and up 3, 0xC0 and up
            // 2, anything else 1; the length is capped at what is left, so a cut-off tail cannot
            // run past the end.
            size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            if (n > in_left) n = in_left;
            in += n;
            in_left -= n;
        }
    }
    ::iconv_close(cd);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // Only A to Z are folded, so bytes of other scripts must match exactly.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool icontains(std::string_view s, std::string_view needle) {
    return ascii_lower(s).find(ascii_lower(needle)) != std::string::npos;
}

std::string trim_spaces(std::string_view s) {
    // Empty or all-space input gives an empty string.
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    // A '%' becomes a byte only when two hex digits follow it, so '%zz' or a trailing '%4' stay as
    // written; for example, form_decode turns 'a+b%41' into 'a bA' and percent_decode turns it
    // into 'a+bA'.
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string form_decode(std::string_view s) { return decode(s, true); }
std::string percent_decode(std::string_view s) { return decode(s, false); }

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& part : split(body, "&")) {
        // Empty parts from '&&' or a trailing '&' are dropped, and a part without '=' becomes a
        // key with an empty value, so 'a=1&&b' gives (a,1) and (b,'').
        if (part.empty()) continue;
        size_t eq = part.find('=');
        if (eq == std::string::npos) {
            out.emplace_back(form_decode(part), std::string());
        } else {
            out.emplace_back(form_decode(std::string_view(part).substr(0, eq)),
                             form_decode(std::string_view(part).substr(eq + 1)));
        }
    }
    return out;
}

std::string form_value(const std::vector<std::pair<std::string, std::string>>& form, std::string_view key,
                       bool* present) {
    // When a key repeats, the first pair wins; present tells an empty value apart from a missing
    // key.
    for (const auto& [k, v] : form) {
        if (k == key) {
            if (present) *present = true;
            return v;
        }
    }
    if (present) *present = false;
    return {};
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        // There is always at least one item: an empty input gives one empty string, and 'a,' split
        // on ',' gives 'a' and ''.
        size_t e = s.find(sep, pos);
        if (e == std::string_view::npos) {
            out.emplace_back(s.substr(pos));
            return out;
        }
        out.emplace_back(s.substr(pos, e - pos));
        pos = e + sep.size();
    }
}

}  // namespace standin
