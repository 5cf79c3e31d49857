/*
 * Stands up a throwaway Apache httpd for the integration tests and talks to it. The Httpd
 * constructor rebuilds the directory tree under the test root from HttpdOptions. start() then
 * picks a free loopback port, writes httpd.conf, spawns the server in its own process group and
 * waits until the port accepts connections; stop() sends SIGTERM and falls back to SIGKILL.
 * Requests go through libcurl in request(), or through RawConnection for exact bytes. Worker
 * processes are inspected through /proc. Free helpers read test data, convert text to GBK and
 * concatenate the log directory.
 */
#include "harness/httpd.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace kestoval::test {
namespace {

const char* kApache = "/usr/sbin/apache2";
const char* kModules = "/usr/lib/apache2/modules/";

// Parents are created first. The stream is checked after close() so a failed final flush is also
// reported, and the mode is applied only once the bytes are written.
void write_file(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
    ::chmod(path.c_str(), mode);
}

// The port is released before returning, so it is only likely to be free when httpd binds it;
// start() retries when that race is lost.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind: " + std::string(strerror(errno)));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}


// The worker user must read the configuration and write the log directory.
// As an ordinary user the server keeps that user, so nothing needs changing.
void give_to_worker(const fs::path& dir) {
    if (::geteuid() != 0) return;
    passwd* pw = ::getpwnam("www-data");
    if (pw == nullptr) return;
    if (::chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        throw std::runtime_error("chown " + dir.string());
    }
}

// libcurl treats any return other than size * n as an error and aborts the transfer.
size_t collect_body(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// libcurl calls this once per header line. The status line and the closing blank line have no
// colon and are skipped, a repeated name keeps its last value, and names are lower-cased for
// header().
size_t collect_header(char* data, size_t size, size_t n, void* user) {
    auto* response = static_cast<HttpResponse*>(user);
    std::string line(data, size * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        response->headers[name] = value;
    }
    return size * n;
}

}  // namespace

// Returns -1 instead of throwing so start() can probe readiness in a loop.
int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one byte past each match, so overlapping matches count: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string firewall_log() {
    std::string text;
    // Files are read in sorted name order, so the combined text is stable between runs.
    for (const auto& name : Httpd::log_files()) text += Httpd::read_file(Httpd::log_dir() + name);
    return text;
}

std::string HttpResponse::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

// Every other directory is built from this build-time root and ends in a slash, so file names are
// appended directly.
std::string Httpd::root() { return KESTOVAL_TEST_ROOT; }
std::string Httpd::conf_dir() { return root() + "/conf/"; }
std::string Httpd::log_dir() { return root() + "/log/"; }
std::string Httpd::doc_root() { return root() + "/htdocs/"; }
std::string Httpd::server_dir() { return root() + "/server/"; }

// A file that cannot be opened yields an empty string rather than an error.
std::string Httpd::read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> Httpd::log_files() {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing log directory sets ec and gives an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(log_dir(), ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // GBK needs at most two bytes for any character that UTF-8 encodes in one or more, so twice
    // the input length always fits.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* to = out.data();
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    // Text with characters GBK cannot represent makes iconv fail, and the input is reported in the
    // exception.
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error("iconv: " + utf8);
    out.resize(out.size() - out_left);
    return out;
}

std::string vhost_answering_to(const std::string& aliases) {
    return "<VirtualHost *>\n  ServerName 127.0.0.1\n  ServerAlias " + aliases + "\n</VirtualHost>\n";
}

std::string testdata(const std::string& relative) {
    return Httpd::read_file(std::string(KESTOVAL_TESTDATA_DIR) + "/" + relative);
}

// The tree must exist before start(), because the configuration points into it.
Httpd::Httpd(HttpdOptions options) : options_(std::move(options)) {
    write_tree();
    start();
}

Httpd::~Httpd() { stop(); }

void Httpd::write_tree() {
    fs::path top(root());
    // The root and its parents must be traversable by the worker user.
    fs::create_directories(top);
    ::chmod(top.c_str(), 0755);
    for (const char* sub : {"conf", "log", "htdocs", "server"}) {
        // Each subdirectory is wiped so no configuration, logs or site files from an earlier test
        // remain.
        fs::remove_all(top / sub);
        fs::create_directories(top / sub);
        ::chmod((top / sub).c_str(), 0755);
    }
    // run holds the runtime directory and, with cgid, its socket.
    fs::create_directories(top / "server" / "run");
    give_to_worker(top / "log");

    if (options_.has_ini) write_file(top / "conf" / "kestoval.ini", options_.ini);
    for (const auto& [name, bytes] : options_.conf_files) write_file(top / "conf" / name, bytes);
    // A default index.html is written only when the test supplies none, so DirectoryIndex always
    // has a page.
    if (options_.site_files.find("index.html") == options_.site_files.end()) {
        write_file(top / "htdocs" / "index.html", "<html><body>hello</body></html>\n");
    }
    for (const auto& [name, bytes] : options_.site_files) write_file(top / "htdocs" / name, bytes);
}

// port_ must be set before this is called, as start() does on each attempt.
std::string Httpd::write_conf() const {
    std::ostringstream c;
    const std::string server = server_dir();
    c << "ServerRoot \"" << server << "\"\n"
      << "PidFile " << server << "httpd.pid\n"
      << "DefaultRuntimeDir " << server << "run\n"
      << "ErrorLog " << server << "error.log\n"
      << "LogLevel warn\n"
      << "Listen 127.0.0.1:" << port_ << "\n"
      << "ServerName 127.0.0.1\n"
      << "LoadModule mpm_event_module " << kModules << "mod_mpm_event.so\n"
      << "LoadModule authz_core_module " << kModules << "mod_authz_core.so\n"
      << "LoadModule mime_module " << kModules << "mod_mime.so\n"
      << "LoadModule dir_module " << kModules << "mod_dir.so\n"
      << "LoadModule headers_module " << kModules << "mod_headers.so\n"
      << "LoadModule deflate_module " << kModules << "mod_deflate.so\n"
      << "LoadModule filter_module " << kModules << "mod_filter.so\n"
      << (options_.cgid ? "LoadModule cgid_module " + std::string(kModules) + "mod_cgid.so\nScriptSock " + server +
                                "run/cgid.sock\n"
                          : "LoadModule cgi_module " + std::string(kModules) + "mod_cgi.so\n");
    if (options_.kestoval_module) c << "LoadModule kestoval_module " << KESTOVAL_MODULE_PATH << "\n";
    if (options_.test_module) c << "LoadModule kestoval_testmod_module " << KESTOVAL_TESTMOD_PATH << "\n";
    // User and Group are set only when running as root, matching give_to_worker.
    if (::geteuid() == 0) c << "User www-data\nGroup www-data\n";
    // The max keeps ServerLimit and the worker totals valid when servers is 0. With 2 servers of 4
    // threads, MaxRequestWorkers and MaxSpareThreads are both 8.
    c << "StartServers " << options_.servers << "\n"
      << "ServerLimit " << std::max(options_.servers, 1) << "\n"
      << "ThreadsPerChild " << options_.threads_per_child << "\n"
      << "ThreadLimit " << options_.threads_per_child << "\n"
      << "MaxRequestWorkers " << options_.threads_per_child * std::max(options_.servers, 1) << "\n"
      << "MinSpareThreads 1\nMaxSpareThreads " << options_.threads_per_child * std::max(options_.servers, 1)
      << "\n"
      << "KeepAlive On\nMaxKeepAliveRequests 0\nTimeout 30\n"
      << "LimitRequestLine 1048576\nLimitRequestFieldSize 1048576\n"
      << "TypesConfig /etc/mime.types\n"
      << "DocumentRoot \"" << doc_root() << "\"\n"
      << "<Directory \"" << doc_root() << "\">\n  Require all granted\n  Options +ExecCGI\n</Directory>\n"
      << "DirectoryIndex index.html\n";
    if (options_.test_module) {
        c << "<Location /t/echo>\n  SetHandler kestoval-echo\n</Location>\n"
          << "<Location /t/sleep>\n  SetHandler kestoval-sleep\n</Location>\n"
          << "<Location /t/drain>\n  SetHandler kestoval-drain\n</Location>\n";
    }
    // Extra configuration comes last, so it can refer to everything loaded above.
    c
      << options_.extra_conf << "\n";
    std::string path = server + "httpd.conf";
    write_file(path, c.str());
    return path;
}

std::vector<std::string> Httpd::command(const std::vector<std::string>& extra) const {
    std::vector<std::string> argv{kApache, "-f", server_dir() + "httpd.conf"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

namespace {
// Runs argv with a clean environment; returns the child's pid. Output goes to out_path.
int spawn(const std::vector<std::string>& argv, const std::string& out_path) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // The child becomes its own process-group leader so stop() can signal the server and all its
    // children through -pid.
    if (pid == 0) {
        ::setpgid(0, 0);
        int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        char path_env[] = "PATH=/usr/sbin:/usr/bin:/bin";
        char lang_env[] = "LANG=C";
        // If execve returns, _exit(127) ends the child without running the parent's exit handlers
        // or flushing its copied stdio buffers.
        char* env[] = {path_env, lang_env, nullptr};
        ::execve(argv[0].c_str(), args.data(), env);
        ::_exit(127);
    }
    return pid;
}
}  // namespace

std::pair<int, std::string> Httpd::config_test() const {
    std::string out = server_dir() + "configtest.out";
    int pid = spawn(command({"-t"}), out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out)};
}

void Httpd::start() {
    // An already running server is left alone.
    if (pid_ > 0) return;
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_port();
        write_conf();
        ::unlink((server_dir() + "httpd.pid").c_str());
        // -X runs a single process in the foreground; otherwise the server stays in the foreground
        // but keeps its worker processes.
        pid_ = spawn(command(options_.one_process ? std::vector<std::string>{"-X"}
                                                  : std::vector<std::string>{"-D", "FOREGROUND"}),
                     server_dir() + "console.out");
        // Readiness means the port accepts a connection, checked every 5 ms for up to 15 s. A
        // child that exits first clears pid_ and ends the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            int fd = connect_loopback(port_);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A server that is still running but never accepted connections is stopped and not
        // retried.
        if (pid_ > 0) {
            stop();
            break;
        }
        // The port may have been taken between probe and bind: try another.
        if (error_log().find("could not bind") == std::string::npos &&
            read_file(server_dir() + "console.out").find("could not bind") == std::string::npos) {
            // Any other early exit is final; only a bind failure earns a new port.
            break;
        }
    }
    // Every failed attempt ends here with both the console output and the error log.
    throw std::runtime_error("httpd did not start:\n" + read_file(server_dir() + "console.out") + error_log());
}

void Httpd::stop() {
    // pid_ is reset at the end, so a second call, such as the destructor after an explicit stop(),
    // does nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        // After 10 s the whole process group is killed and the main process is reaped with a
        // blocking wait.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = 0;
}

std::string Httpd::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string Httpd::error_log() const { return read_file(server_dir() + "error.log"); }

HttpResponse Httpd::get(const std::string& path, const std::vector<std::string>& headers) const {
    return request("GET", path, "", headers);
}

HttpResponse Httpd::request(const std::string& method, const std::string& path, const std::string& body,
                            const std::vector<std::string>& headers) const {
    HttpResponse response;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw std::runtime_error("curl_easy_init");
    std::string target = url(path);
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    // PATH_AS_IS sends dot segments and repeated slashes unchanged. With content decoding off,
    // compressed bodies arrive exactly as the server sent them.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    // No "Expect: 100-continue" round trip: tests want one plain request.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    // A transport failure is reported as the negated CURLcode, so a refused connection
    // (CURLE_COULDNT_CONNECT, 7) gives status -7.
    if (rc != CURLE_OK) response.status = -static_cast<long>(rc);
    return response;
}

std::string Httpd::raw(const std::string& bytes, int timeout_ms) const {
    RawConnection connection(port_, bytes);
    connection.read_to_end(timeout_ms);
    return connection.received();
}

// Finds the server's direct children by reading each /proc/<pid>/stat.
std::vector<fs::path> Httpd::workers() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in parentheses may contain spaces, so the fields are read after the
        // last ')': state first, then the parent pid.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid == pid_) found.push_back(entry.path());
    }
    return found;
}

// Reports the largest resident and peak resident size, in kB, over all workers; std::stol stops at
// the " kB" suffix.
Httpd::Memory Httpd::worker_memory() const {
    Memory m;
    for (const fs::path& worker : workers()) {
        std::string line;
        std::ifstream status(worker / "status");
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) m.rss_kb = std::max(m.rss_kb, std::stol(line.substr(6)));
            if (line.rfind("VmHWM:", 0) == 0) m.peak_kb = std::max(m.peak_kb, std::stol(line.substr(6)));
        }
    }
    return m;
}

// True when any worker has a mapping whose line ends with path, such as a loaded shared object.
bool Httpd::worker_maps(const std::string& path) const {
    for (const fs::path& worker : workers()) {
        std::ifstream maps(worker / "maps");
        std::string line;
        while (std::getline(maps, line)) {
            if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
                return true;
            }
        }
    }
    return false;
}

// A send that fails stops sending without throwing; the test sees the effect when it reads.
RawConnection::RawConnection(int port, const std::string& bytes) : fd_(connect_loopback(port)) {
    if (fd_ < 0) throw std::runtime_error("connect");
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

RawConnection::~RawConnection() { ::close(fd_); }

// Text already in received_ satisfies the wait at once. Bytes read before a timeout or close are
// kept even when this returns false.
bool RawConnection::wait_for(const std::string& text, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    pollfd pfd{fd_, POLLIN, 0};
    while (received_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        received_.append(buf, static_cast<size_t>(n));
    }
    return true;
}

size_t RawConnection::read_to_end(int timeout_ms, size_t keep) { return read_up_to(std::string::npos, timeout_ms, keep); }

// Each poll waits up to timeout_ms afresh, so the limit applies to idle time, not to the whole
// read.
size_t RawConnection::read_up_to(size_t most, int timeout_ms, size_t keep) {
    size_t total = 0;
    char buf[65536];
    pollfd pfd{fd_, POLLIN, 0};
    while (total < most && ::poll(&pfd, 1, timeout_ms) > 0) {
        ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, most - total), 0);
        if (n <= 0) break;
        total += static_cast<size_t>(n);
        received_.append(buf, static_cast<size_t>(n));
        // Only the last keep bytes stay in received_, while the return value counts every byte
        // read: with keep = 4, reading "abcdef" leaves "cdef" and returns 6.
        if (received_.size() > keep) received_.erase(0, received_.size() - keep);
    }
    return total;
}

}  // namespace kestoval::test
