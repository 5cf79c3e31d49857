// A private Apache httpd with the module under test, started on 127.0.0.1 for
// one test and stopped by pid when the test ends.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestoval::test {

struct HttpResponse {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names lower-cased; last value wins
    std::string header(const std::string& lower_name) const;
};

struct HttpdOptions {
    // kestoval.ini; written only when has_ini is true (a missing ini is a case too).
    std::string ini;
    bool has_ini = true;
    // Further files of the configuration directory: rule lists and templates.
    std::map<std::string, std::string> conf_files;
    // Files below DocumentRoot, by relative path.
    std::map<std::string, std::string> site_files;
    // Appended to the generated httpd.conf (e.g. SetInputFilter / SetOutputFilter).
    std::string extra_conf;
    // Load the module under test; without it the server is bare Apache.
    bool kestoval_module = true;
    // Load the test handlers module (mod_kestoval_testmod).
    bool test_module = true;
    // Scripts run by mod_cgid's daemon instead of mod_cgi.
    bool cgid = false;
    // -X: one process, so one live table and one configuration.
    bool one_process = false;
    int threads_per_child = 25;
    int servers = 2;
};

class Httpd {
public:
    explicit Httpd(HttpdOptions options = {});
    ~Httpd();
    Httpd(const Httpd&) = delete;
    Httpd& operator=(const Httpd&) = delete;

    void start();
    void stop();
    bool running() const { return pid_ > 0; }
    // The parent process; 0 while stopped.
    int pid() const { return pid_; }

    int port() const { return port_; }
    std::string url(const std::string& path) const;

    HttpResponse get(const std::string& path, const std::vector<std::string>& headers = {}) const;
    HttpResponse request(const std::string& method, const std::string& path, const std::string& body = "",
                         const std::vector<std::string>& headers = {}) const;
    // Sends bytes on a fresh connection and returns all that comes back until the
    // server closes it or timeout_ms passes without data.
    std::string raw(const std::string& bytes, int timeout_ms = 3000) const;

    // `apache2 -t` on the generated configuration: exit status and output.
    std::pair<int, std::string> config_test() const;

    // The largest resident and peak memory (VmRSS, VmHWM) over the server's
    // worker processes, in kB.
    struct Memory {
        long rss_kb = 0;
        long peak_kb = 0;
    };
    Memory worker_memory() const;
    // Whether a worker process has the file at path mapped into its memory now.
    bool worker_maps(const std::string& path) const;

    std::string error_log() const;
    const HttpdOptions& options() const { return options_; }

    static std::string root();  // the runtime root the test module was built for
    static std::string conf_dir();
    static std::string log_dir();
    static std::string doc_root();
    static std::string server_dir();

    // Files of the log directory, by name.
    static std::vector<std::string> log_files();
    static std::string read_file(const std::string& path);

private:
    std::vector<std::filesystem::path> workers() const;  // /proc entries of the worker processes
    void write_tree();
    std::string write_conf() const;
    std::vector<std::string> command(const std::vector<std::string>& extra) const;

    HttpdOptions options_;
    int port_ = 0;
    int pid_ = 0;
};

// A connection of the test's own that sends bytes and reads the answer as it
// arrives, for answers that come in stages or are too large to hold.
class RawConnection {
public:
    RawConnection(int port, const std::string& bytes);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Reads until text has arrived: false when timeout_ms pass first or the
    // server closes the connection without it.
    bool wait_for(const std::string& text, int timeout_ms);
    // Reads until the server closes the connection or timeout_ms pass without
    // data; only the last keep bytes stay in received(). Returns the number of
    // bytes this call read.
    size_t read_to_end(int timeout_ms, size_t keep = std::string::npos);
    // The same, but stops once most bytes have been read.
    size_t read_up_to(size_t most, int timeout_ms, size_t keep = std::string::npos);
    const std::string& received() const { return received_; }

private:
    int fd_ = -1;
    std::string received_;
};

// A connected socket to 127.0.0.1:port, or -1.
int connect_loopback(int port);

// How often what occurs in text.
size_t count_of(const std::string& text, const std::string& what);
// Every hourly file of the firewall log, in the order of their names.
std::string firewall_log();

// Configuration of a name-based virtual host that serves every request (it is
// the server's only one) and answers to 127.0.0.1 and to aliases.
std::string vhost_answering_to(const std::string& aliases);

// Bytes of a file under tests/data.
std::string testdata(const std::string& relative);

// Texts in the tests are written in UTF-8; the module speaks GBK.
std::string gbk(const std::string& utf8);

}  // namespace kestoval::test
