#include "core/hourly_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/gbk_texts.h"
#include "core/text.h"
#include "kestoval/build_settings.h"

namespace kestoval {

namespace {

std::string_view Capped(std::string_view value) { return value.substr(0, kLogFieldCap); }

// What snprintf put into a buffer of size bytes: its result is the length the
// whole text would have had, which a cut text does not.
std::size_t Written(int n, std::size_t size) {
    if (n <= 0) return 0;
    return std::min(static_cast<std::size_t>(n), size - 1);
}

// "<br>YYYY-MM-DD hh:mm:ss - "
std::string TimeStamp(const std::tm& t) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "<br>%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d - ", t.tm_year + 1900,
                          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(buf, Written(n, sizeof buf));
}

// A list ends at its first entry shorter than two bytes, as the tables do.
void AppendList(std::string& out, const RuleList& list, std::string_view after_each) {
    for (const std::string& entry : list) {
        if (entry.size() < 2) break;
        AppendHtmlEscaped(out, entry);
        out += after_each;
    }
}

void AppendRow(std::string& out, int row, std::string_view content_head, const RuleList* list = nullptr) {
    const bool wide = row >= 14;
    out += "\t<tr>\r\n\t\t<td width='138' align='right'>";
    out += gbk::kLogRowLabel[row - 1];
    out += "</td>\r\n";
    out += wide ? "\t\t<td><br>" : "\t\t<td>";
    out += content_head;
    if (list != nullptr) AppendList(out, *list, wide ? "<br>\r\n" : " / ");
    out += "&nbsp;</td>\r\n\t\t</tr>\r\n";
}

// A list row: the list when its switch is on, else the row's "not enabled" text.
void AppendListRow(std::string& out, int row, bool on, const RuleList& list) {
    if (on) {
        AppendRow(out, row, {}, &list);
    } else {
        AppendRow(out, row, gbk::kLogRowOff[row - 1]);
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string HourlyLogPath(const std::string& log_dir, const std::tm& t) {
    char name[32];
    int n = std::snprintf(name, sizeof name, "%4.4d-%2.2d-%2.2d-%2.2d.html", t.tm_year + 1900, t.tm_mon + 1,
                          t.tm_mday, t.tm_hour);
    return log_dir + std::string(name, Written(n, sizeof name));
}

std::tm LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

std::string LogHeadSummary(const Config& c) {
    std::string out;
    out.reserve(8192);
    out += gbk::kLogHead;
    out += gbk::kLogBannerTitle;
    out += "<a target='_blank' href='http://" KESTOVAL_PRODUCT_HOST "'>" KESTOVAL_PRODUCT_HOST
           "</a></font></p>\r\n";
    out += "<br><br>\r\n";
    out += "<table border='1' width='100%' id='table1' bordercolorlight='#C0C0C0' bordercolordark='#FFFFFF'>\r\n";

    AppendRow(out, 1, {}, &c.arrScriptName);
    AppendRow(out, 2, c.nDisGZip == 1 ? gbk::kLogGzipOn : gbk::kLogRowOff[1]);
    AppendListRow(out, 3, c.nChkGetKeyWord == 1, c.arrGetKeyb);
    AppendListRow(out, 4, c.nBlockGetKeyWord == 1, c.arrGetKeyc);
    AppendListRow(out, 5, c.nRepGetKeyWord == 1 || c.nRepGetKeyWord == 2, c.arrGetKeyd);
    AppendRow(out, 6, {}, &c.arrGetDna);
    if (c.nPostSize != 0) {
        std::string size(gbk::kLogPostSizeBefore);
        size += std::to_string(c.nPostSize);
        size += gbk::kLogPostSizeAfter;
        AppendRow(out, 7, size);
    } else {
        AppendRow(out, 7, gbk::kLogRowOff[6]);
    }
    AppendListRow(out, 8, c.nChkPostKeyWord == 1, c.arrPostKeyb);
    AppendListRow(out, 9, c.nChkPostKeyWord == 1, c.arrPostKeybEx);
    AppendListRow(out, 10, c.nBlockPostKeyWord == 1, c.arrPostKeyc);
    AppendListRow(out, 11, c.nBlockPostKeyWord == 1, c.arrPostKeycEx);
    AppendRow(out, 12, {}, &c.arrPostDna);
    if (c.nPostIp == 1 || c.nPostIp == 2) {
        AppendRow(out, 13, c.nPostIp == 1 ? gbk::kLogPostIpDeny : gbk::kLogPostIpAllow, &c.arrPostIp);
    } else {
        AppendRow(out, 13, gbk::kLogRowOff[12]);
    }
    AppendListRow(out, 14, c.nBlockSql == 1, c.arrSQL);
    AppendListRow(out, 15, c.nBlockFilePath == 1, c.arrBlockFilePath);

    out += "</table>\r\n<br>\r\n";
    return out;
}

std::string KeywordLogRecord(const LogRecordFields& f) {
    const std::string ts = TimeStamp(f.hit_time);
    const std::string_view keyword = Capped(f.keyword);
    const std::string_view client_ip = Capped(f.client_ip);
    const std::string_view server_ip = Capped(f.server_ip);
    const std::string_view host = Capped(f.host);
    const std::string_view uri = Capped(f.uri);
    const std::string_view filename = Capped(f.filename);

    std::string out;
    // Room for the plain case; escaping grows it only when markup is present.
    out.reserve(4 * ts.size() + 256 + keyword.size() + client_ip.size() + server_ip.size() +
                2 * (host.size() + uri.size()) + filename.size());
    out += ts;
    out += "---\r\n";
    out += ts;
    out += f.blocked ? gbk::kLogKeywordBlocked : gbk::kLogKeywordRecorded;
    AppendHtmlEscaped(out, keyword);
    out += "\r\n";
    out += ts;
    if (f.post) {
        out += f.blocked ? gbk::kLogVerdictPostBlocked : gbk::kLogVerdictPostRecorded;
    } else {
        out += f.blocked ? gbk::kLogVerdictGetBlocked : gbk::kLogVerdictGetRecorded;
    }
    AppendHtmlEscaped(out, client_ip);
    out += "] To [";
    AppendHtmlEscaped(out, server_ip);
    std::string link;
    link.reserve(host.size() + uri.size());
    AppendHtmlEscaped(link, host);
    AppendHtmlEscaped(link, uri);
    out += "] <a target='_blank' href='http://";
    out += link;
    out += "'>http://";
    out += link;
    out += "</a>\r\n";
    out += ts;
    AppendHtmlEscaped(out, filename);
    out += "\r\n";
    return out;
}

namespace {

// Writers and RemoveHourlyLog meet on a lock of the file: a writer holds it
// shared while it checks that the name still leads to its file and appends,
// the remover holds it exclusively while it removes the name. So no message
// goes into a file after its name is gone, where nobody would read it.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

enum class Appended { kYes, kGone, kFailed };

// The head of a file, built when a writer first needs it.
class LazyHead {
public:
    explicit LazyHead(const Config& cfg) : cfg_(cfg) {}
    // Null, with errno ENOMEM, when there is no memory for it.
    const std::string* get() noexcept {
        if (text_.empty()) {
            try {
                text_ = LogHeadSummary(cfg_);
            } catch (...) {
                errno = ENOMEM;
                return nullptr;
            }
        }
        return &text_;
    }

private:
    const Config& cfg_;
    std::string text_;
};

// Appends msg to the file at path, the head first where the file is empty
// (the operator may have emptied it). kGone: there is none, or it was
// removed before the message went in. An emptying takes no lock: one that
// falls between a writer's look at the size and its write leaves that
// message first in the file, without a head.
Appended AppendTo(const std::string& path, std::string_view msg, LazyHead& head) {
    // The directory belongs to the server user; a link planted there must
    // not redirect the server's writes elsewhere, nor a FIFO hold the thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? Appended::kGone : Appended::kFailed;
    struct stat st {}, named {};
    Appended result = Appended::kFailed;
    for (int lock = LOCK_SH;;) {
        if (::flock(fd, lock) != 0 || ::fstat(fd, &st) != 0) break;
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            break;
        }
        if (::lstat(path.c_str(), &named) != 0 || !SameFile(st, named)) {
            result = Appended::kGone;
            break;
        }
        if (st.st_size > 0) {
            if (WriteAll(fd, msg)) result = Appended::kYes;
            break;
        }
        // An empty file gets its head from the one writer that holds it
        // exclusively. flock gives up the shared lock before it takes the
        // other, so the file is looked at again once it is held.
        if (lock == LOCK_SH) {
            lock = LOCK_EX;
            continue;
        }
        const std::string* text = head.get();
        if (text != nullptr && WriteAll(fd, *text) && WriteAll(fd, msg)) result = Appended::kYes;
        break;
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return result;
}

// Creates the file at path holding head and msg, or nothing when it exists
// already. The bytes are written under a hidden name and linked into place,
// so the file appears with its head in it: a writer that finds it appends
// behind the head, and only the one whose link made the file wrote a head.
enum class Created { kYes, kExists, kFailed };
Created CreateWith(const std::string& log_dir, const std::string& path, std::string_view head,
                   std::string_view msg) {
    std::string tmp = log_dir + ".kestoval-new-XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return Created::kFailed;
    bool ok = ::fchmod(fd, 0640) == 0 && WriteAll(fd, head) && WriteAll(fd, msg);
    int err = errno;
    ::close(fd);
    Created result = Created::kFailed;
    if (ok) {
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            result = Created::kYes;
        } else {
            err = errno;
            if (err == EEXIST) result = Created::kExists;
        }
    }
    ::unlink(tmp.c_str());
    errno = err;
    return result;
}

}  // namespace

int AppendHourlyLog(const std::string& log_dir, const std::tm& local_now, std::string_view msg,
                    const Config& cfg) noexcept {
    try {
        const std::string path = HourlyLogPath(log_dir, local_now);
        LazyHead head(cfg);
        // Each round that finds no file lost it to a removal: the message
        // starts a new one, with its head.
        for (int round = 0; round < kLogWriteRounds; ++round) {
            switch (AppendTo(path, msg, head)) {
                case Appended::kYes: return 1;
                case Appended::kFailed: return 0;
                case Appended::kGone: break;
            }
            const std::string* text = head.get();
            if (text == nullptr) return 0;
            switch (CreateWith(log_dir, path, *text, msg)) {
                case Created::kYes: return 1;
                case Created::kExists: break;  // another writer was first: append behind its head
                case Created::kFailed: return 0;
            }
        }
        errno = EBUSY;
        return 0;
    } catch (...) {
        return 0;
    }
}

int RemoveHourlyLog(const std::string& path) noexcept {
    // Another removal (a second /del) may take the file first: gone is removed.
    const auto unlinked = [&] { return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno; };
    for (int round = 0; round < kLogWriteRounds; ++round) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT) return 0;
            // A link, or a file the server cannot read: nothing writes through
            // it, so the name goes as it is.
            return unlinked();
        }
        struct stat st {}, named {};
        const bool locked = ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0;
        if (locked && (::lstat(path.c_str(), &named) != 0 || !SameFile(st, named))) {
            // The name went, or leads to a newer file now: lock that one.
            ::close(fd);
            continue;
        }
        const int result = unlinked();
        ::close(fd);
        return result;
    }
    return unlinked();
}

}  // namespace kestoval
