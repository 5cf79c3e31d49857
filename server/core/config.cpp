#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/text.h"

namespace kestoval {
namespace {

// Opens path for reading when it is a regular file. The open itself never
// waits (a FIFO without a writer would hold the thread, and every thread
// waiting for the load with it). A file that exists but cannot be read adds
// the reason to problems; a missing one is silent.
std::FILE* OpenRegular(const std::string& path, std::vector<std::string>* problems) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const char* why = nullptr;
    struct stat st {};
    if (fd < 0) {
        if (errno != ENOENT) why = std::strerror(errno);
    } else if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        why = "it is a directory";
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (std::FILE* f = ::fdopen(fd, "rb")) return f;
        why = std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    if (why != nullptr && problems != nullptr) problems->push_back(path + " skipped: " + why);
    return nullptr;
}

// Editors that save UTF-8 may put a byte-order mark first; it belongs to no
// entry, key or page. Leaves f at the first byte after it, or at the start.
void SkipByteOrderMark(std::FILE* f) {
    static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
    unsigned char head[sizeof kMark];
    if (std::fread(head, 1, sizeof head, f) != sizeof head || std::memcmp(head, kMark, sizeof kMark) != 0) {
        std::rewind(f);
    }
}

// A file of the configuration opened for reading past its byte-order mark.
std::FILE* OpenSetting(const std::string& path, std::vector<std::string>* problems) {
    std::FILE* f = OpenRegular(path, problems);
    if (f != nullptr) SkipByteOrderMark(f);
    return f;
}

// Reads a file the way the lists and the key file are defined: lines of at
// most kLinePiece bytes (a longer line comes in several pieces), each piece a
// C text (a NUL byte ends it) with every space, TAB, CR and LF removed.
class PieceReader {
public:
    PieceReader(const std::string& path, std::vector<std::string>* problems)
        : file_(OpenSetting(path, problems)) {}
    ~PieceReader() {
        if (file_ != nullptr) std::fclose(file_);
    }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    bool is_open() const { return file_ != nullptr; }

    // The next piece without blanks, or false at the end of the file.
    bool Next(std::string_view& piece) {
        if (std::fgets(buf_, sizeof buf_, file_) == nullptr) return false;
        size_t n = 0;
        for (const char* c = buf_; *c != '\0'; ++c) {
            if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') buf_[n++] = *c;
        }
        piece = std::string_view(buf_, n);
        return true;
    }

private:
    std::FILE* file_;
    char buf_[kLinePiece + 1];
};

// Splits a key line at its '=' runs: the first token is the key, the second
// the value, so "password==x" gives "x" and "password=" the empty value.
bool SplitKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    size_t k = line.find_first_not_of('=');
    if (k == std::string_view::npos) return false;
    size_t k_end = line.find('=', k);
    if (k_end == std::string_view::npos) k_end = line.size();
    key = line.substr(k, k_end - k);
    size_t v = line.find_first_not_of('=', k_end);
    if (v == std::string_view::npos) {
        value = {};
    } else {
        size_t v_end = line.find('=', v);
        value = line.substr(v, (v_end == std::string_view::npos ? line.size() : v_end) - v);
    }
    return true;
}

struct IniLookup {
    std::string_view key;
    std::string* value;
    size_t capacity;
    bool found = false;
};

// One pass over the key file for several keys; the first matching line of
// each key wins. Returns false when the file cannot be opened.
bool ReadIniKeys(const std::string& path, IniLookup* keys, size_t count,
                 std::vector<std::string>* problems = nullptr) {
    for (size_t i = 0; i < count; ++i) keys[i].value->clear();
    PieceReader in(path, problems);
    if (!in.is_open()) return false;
    size_t left = count;
    std::string_view line;
    while (left > 0 && in.Next(line)) {
        if (line.size() < 3 || line.size() > kIniLineMax || line[0] == ';' ||
            line.find('=') == std::string_view::npos) {
            continue;
        }
        std::string_view key, value;
        if (!SplitKeyLine(line, key, value)) continue;
        for (size_t i = 0; i < count; ++i) {
            if (!keys[i].found && EqualsNoCase(key, keys[i].key)) {
                keys[i].found = true;
                keys[i].value->assign(value.substr(0, keys[i].capacity));
                --left;
            }
        }
    }
    return true;
}

// A flag takes the number of the text it equals, else its default.
struct FlagText {
    const char* text;
    int32_t value;
};

template <size_t N>
int32_t FlagValue(const std::string& value, const FlagText (&accepted)[N], int32_t otherwise) {
    for (const FlagText& f : accepted) {
        if (value == f.text) return f.value;
    }
    return otherwise;
}

// An optional sign, then the leading digits; 0 without digits, saturated to
// the int64 range (the callers' length caps keep real values far inside it).
int64_t LeadingNumber(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (n > (std::numeric_limits<int64_t>::max() - 9) / 10) break;
        n = n * 10 + (s[i] - '0');
    }
    return negative ? -n : n;
}

uint32_t UrlLenValue(const std::string& value) {
    if (value.empty() || value.size() > 4) return 0;
    // A negative limit wraps to a huge one, which never refuses.
    return static_cast<uint32_t>(LeadingNumber(value));
}

int32_t PostSizeValue(const std::string& value) {
    if (value.empty() || value.size() > 10) return 0;
    int64_t n = LeadingNumber(value);
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(n);
}

void ReadKeys(Config& cfg, const std::string& path, std::vector<std::string>& problems) {
    // Order of the key table; every value buffer starts empty.
    std::string v[14];
    IniLookup keys[] = {
        {"disgzip", &v[0], kIniValueCapacity},
        {"ChkGetKeyWord", &v[1], kIniValueCapacity},
        {"BlockGetKeyWord", &v[2], kIniValueCapacity},
        {"RepGetKeyWord", &v[3], kIniValueCapacity},
        {"ChkPostKeyWord", &v[4], kIniValueCapacity},
        {"BlockPostKeyWord", &v[5], kIniValueCapacity},
        {"postip", &v[6], kIniValueCapacity},
        {"blockmuma", &v[7], kIniValueCapacity},
        {"blockguama", &v[8], kIniValueCapacity},
        {"chkreqmet", &v[9], kIniValueCapacity},
        {"blockfilepath", &v[10], kIniValueCapacity},
        {"blocksql", &v[11], kIniValueCapacity},
        {"urllen", &v[12], kIniValueCapacity},
        {"postsize", &v[13], kIniValueCapacity},
        {"username", &cfg.strUserName, kUserNameCapacity},
        {"password", &cfg.strPassWord, kPassWordCapacity},
    };
    ReadIniKeys(path, keys, sizeof keys / sizeof keys[0], &problems);

    static constexpr FlagText kOne[] = {{"1", 1}};
    static constexpr FlagText kOneTwo[] = {{"1", 1}, {"2", 2}};
    static constexpr FlagText kTwo[] = {{"2", 2}};
    static constexpr FlagText kZero[] = {{"0", 0}};
    static constexpr FlagText kSql[] = {{"1", 1}, {"2", 2}, {"0", 0}};
    cfg.nDisGZip = FlagValue(v[0], kOne, 0);
    cfg.nChkGetKeyWord = FlagValue(v[1], kOne, 0);
    cfg.nBlockGetKeyWord = FlagValue(v[2], kOne, 0);
    cfg.nRepGetKeyWord = FlagValue(v[3], kOneTwo, 0);
    cfg.nChkPostKeyWord = FlagValue(v[4], kOne, 0);
    cfg.nBlockPostKeyWord = FlagValue(v[5], kOne, 0);
    cfg.nPostIp = FlagValue(v[6], kOneTwo, 0);
    cfg.nBlockMuma = FlagValue(v[7], kTwo, 1);
    cfg.nBlockGuama = FlagValue(v[8], kTwo, 1);
    cfg.nchkReqMet = FlagValue(v[9], kZero, 1);
    cfg.nBlockFilePath = FlagValue(v[10], kOneTwo, 0);
    cfg.nBlockSql = FlagValue(v[11], kSql, 1);
    cfg.nUrlLen = UrlLenValue(v[12]);
    cfg.nPostSize = PostSizeValue(v[13]);
}

void WriteBuiltInTables(Config& cfg) {
    cfg.arrBlockMuma = {
        "*<?*require*(*$_REQUEST*)*?>*",
        "*<?*require*(*$*)*;*?>*",
        "*<?*@*include*(*$_POST*[*]*)*;*?>*",
        "*<?*php*eval*(*$_POST*[*]*)*?>*",
    };
    cfg.arrBlockGuama = {
        "*<*script*src*=*http://%*%*%*%*%*>*<*/*script*>*",
    };
    cfg.arrBlockGuamaEx = {
        "*<*iframe*src*=*width*=*height*=*>*<*/iframe*>*",
        "*<*SCRIPT*language*=*JScript.Encode*src*=*>*<*/script*>*",
        "*<*body*onload*=*window.location*=*>*<*/body*>*",
    };
    cfg.arrIIsLogScriptName = {
        ".php", ".htm", ".html", ".cgi", ".txt", ".shtm", ".shtml", ".stm", ".asp",
    };
}

// Runs one step of the load; a step that fails (out of memory) is dropped
// as if its file were missing, and the load goes on.
template <typename Step, typename Undo>
void Guarded(Step step, Undo undo) noexcept {
    try {
        step();
    } catch (...) {
        undo();
    }
}

}  // namespace

RuleList* ListOfType(Config& cfg, int nFileType) {
    switch (nFileType) {
        case kListScriptName: return &cfg.arrScriptName;
        case kListPostDna: return &cfg.arrPostDna;
        case kListPostKeyb: return &cfg.arrPostKeyb;
        case kListPostKeyc: return &cfg.arrPostKeyc;
        case kListPostKeybEx: return &cfg.arrPostKeybEx;
        case kListPostKeycEx: return &cfg.arrPostKeycEx;
        case kListPostIp: return &cfg.arrPostIp;
        case kListGetDna: return &cfg.arrGetDna;
        case kListGetKeyb: return &cfg.arrGetKeyb;
        case kListGetKeyc: return &cfg.arrGetKeyc;
        case kListGetKeyd: return &cfg.arrGetKeyd;
        case kListSql: return &cfg.arrSQL;
        case kListFilePath: return &cfg.arrBlockFilePath;
        default: return nullptr;
    }
}

RuleList* WrittenListOfType(Config& cfg, int nFileType) {
    switch (nFileType) {
        case kListPostKeyb: return &cfg.written.postKeyb;
        case kListPostKeyc: return &cfg.written.postKeyc;
        case kListPostKeybEx: return &cfg.written.postKeybEx;
        case kListPostKeycEx: return &cfg.written.postKeycEx;
        case kListGetKeyb: return &cfg.written.getKeyb;
        case kListGetKeyc: return &cfg.written.getKeyc;
        case kListGetKeyd: return &cfg.written.getKeyd;
        default: return nullptr;
    }
}

const RuleList& AsWritten(const RuleList& stored, const RuleList& written) {
    return written.size() == stored.size() ? written : stored;
}

int qivReadConfigFile(Config& cfg, const std::string& path, int nFileType, int nMaxLineNum,
                      int nMaxCharNum) noexcept {
    RuleList* list = ListOfType(cfg, nFileType);
    if (list == nullptr) return 0;
    RuleList* written = WrittenListOfType(cfg, nFileType);
    try {
        PieceReader in(path, &cfg.load_problems);
        if (!in.is_open()) return 0;
        const size_t max_entries = nMaxLineNum < 0 ? 0 : static_cast<size_t>(nMaxLineNum) + 1;
        const size_t max_chars = nMaxCharNum < 0 ? 0 : static_cast<size_t>(nMaxCharNum);
        const auto entry = [max_chars](std::string_view line) {
            return line.size() >= 2 && line.size() <= max_chars && line[0] != ';';
        };
        std::string_view line;
        while (list->size() < max_entries && in.Next(line)) {
            if (!entry(line)) continue;
            if (written != nullptr) written->emplace_back(line);
            AsciiLower(list->emplace_back(line));
        }
        // The operator should learn that entries past the capacity do nothing.
        while (list->size() == max_entries && in.Next(line)) {
            if (!entry(line)) continue;
            cfg.load_problems.push_back(path + " holds more entries than fit: the first " +
                                        std::to_string(max_entries) + " were kept");
            break;
        }
        return 1;
    } catch (...) {
        list->clear();
        if (written != nullptr) written->clear();
        return 0;
    }
}

int qivReadIniStr(const std::string& path, std::string_view key, std::string& val,
                  size_t capacity) noexcept {
    try {
        IniLookup lookup{key, &val, capacity};
        return ReadIniKeys(path, &lookup, 1) ? 1 : 0;
    } catch (...) {
        val.clear();
        return 0;
    }
}

int qivReadTxtFile(const std::string& path, std::string& out, std::vector<std::string>* problems) noexcept {
    try {
        std::FILE* f = OpenSetting(path, problems);
        if (f == nullptr) return 0;
        char buf[kTemplateCapacity];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        // The template is a C text: a NUL byte ends it.
        out.assign(buf, strnlen(buf, n));
        return 1;
    } catch (...) {
        out.clear();
        return 0;
    }
}

Config qivReadConfig(const std::string& conf_dir) noexcept {
    Config cfg;
    try {
        std::string dir = conf_dir;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            cfg.load_problems.push_back("configuration directory " + dir +
                                        " is missing: every setting keeps its default and every list is empty");
        }
        struct ListFile {
            const char* name;
            int type, max_lines, max_chars;
        };
        auto load_lists = [&](std::initializer_list<ListFile> files) {
            for (const ListFile& f : files) qivReadConfigFile(cfg, dir + f.name, f.type, f.max_lines, f.max_chars);
        };
        load_lists({{"scriptname.txt", kListScriptName, 100, 32},
                    {"postdna.txt", kListPostDna, 1000, 128},
                    {"postkeyb.txt", kListPostKeyb, 1000, 32},
                    {"postkeyc.txt", kListPostKeyc, 1000, 32},
                    {"postkeybex.txt", kListPostKeybEx, 1000, 32},
                    {"postkeycex.txt", kListPostKeycEx, 1000, 32},
                    {"postip.txt", kListPostIp, 1000, 32}});
        qivReadTxtFile(dir + "postipshow.txt", cfg.strPostIpShow, &cfg.load_problems);
        qivReadTxtFile(dir + "postshow.txt", cfg.strPostShow, &cfg.load_problems);
        load_lists({{"getdna.txt", kListGetDna, 1000, 128},
                    {"getkeyb.txt", kListGetKeyb, 1000, 32},
                    {"getkeyc.txt", kListGetKeyc, 1000, 32},
                    {"getkeyd.txt", kListGetKeyd, 1000, 32}});
        qivReadTxtFile(dir + "getshow.txt", cfg.strGetShow, &cfg.load_problems);
        load_lists({{"blocksql.txt", kListSql, 100, 1000}, {"keyfilepath.txt", kListFilePath, 100, 1000}});
        // Only the two texts can be half-written when memory runs out: the
        // flags are set after every value has been read.
        Guarded([&] { ReadKeys(cfg, dir + "kestoval.ini", cfg.load_problems); },
                [&] {
                    cfg.strUserName.clear();
                    cfg.strPassWord.clear();
                });
        Guarded([&] { WriteBuiltInTables(cfg); }, [] {});
    } catch (...) {
        // Out of memory part-way: keep whatever was loaded.
    }
    return cfg;
}

}  // namespace kestoval
