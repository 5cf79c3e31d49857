// The live request table of this server process and its three writers. The
// table lives in the core; this file adds the process's one lock and the
// binding of a row to its request.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "layer.h"
// layer.h first: httpd.h must precede the other httpd headers.
#include "apr_thread_mutex.h"
#include "apr_time.h"

namespace {

apr_thread_mutex_t* g_mutex = nullptr;
std::unique_ptr<kestoval::LiveTable> g_table;
kestoval::LiveSwitches g_switches;

// Held for every access to the table. Without a mutex the table is never
// touched (see qiv_live_init).
class TableLock {
public:
    TableLock() { apr_thread_mutex_lock(g_mutex); }
    ~TableLock() { apr_thread_mutex_unlock(g_mutex); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

bool recording() { return g_switches.nIIsLog.load(std::memory_order_relaxed) == 1 && g_mutex != nullptr; }

kestoval::LiveTable::Token token_of(request_rec* r) {
    const QivRequestState* st = qiv_state_find(r);
    return st != nullptr ? st->live_token : 0;
}

void set_token(request_rec* r, kestoval::LiveTable::Token token) { qiv_state(r).live_token = token; }

// The start time as the listing shows it. Breaking a time into local time
// takes a process-wide lock in the C library; requests of one second share
// the text, so each thread does it once a second at most.
const char* local_time_text(apr_time_t when) {
    thread_local apr_time_t cached_second = -1;
    thread_local char text[64];
    apr_time_t second = apr_time_sec(when);
    if (second != cached_second) {
        apr_time_exp_t t;
        apr_time_exp_lt(&t, when);
        snprintf(text, sizeof text, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", t.tm_year + 1900, t.tm_mon + 1,
                 t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        cached_second = second;
    }
    return text;
}

}  // namespace

static_assert(sizeof(uintptr_t) >= sizeof(kestoval::LiveTable::Token), "row token must fit a pointer");

void qiv_live_init(apr_pool_t* p) {
    // Created here, before the server forks its children: each child gets its
    // own copy of the (unlocked) mutex and of the empty table.
    g_mutex = nullptr;
    try {
        if (!g_table) g_table = std::make_unique<kestoval::LiveTable>();
    } catch (const std::bad_alloc&) {
        g_table.reset();
    }
    if (!g_table || apr_thread_mutex_create(&g_mutex, APR_THREAD_MUTEX_DEFAULT, p) != APR_SUCCESS) {
        g_mutex = nullptr;
        qivWriteLog(p, "<br>apr_thread_mutex_create error!\r\n");
    }
}

kestoval::LiveSwitches& qiv_live_switches() { return g_switches; }

void qiv_live_insert(request_rec* r) {
    if (!recording() || r->uri == nullptr) return;
    // httpd 2.4 runs this hook again for an internal redirect (ErrorDocument and
    // the like), but log_transaction only for the request the client sent: a row
    // for the redirect would stay running for ever. The client's request has its row.
    if (r->prev != nullptr) return;
    if (g_switches.nIIsLogChkScript.load(std::memory_order_relaxed) == 1) {
        if (!kestoval::IsScriptPath(r->uri, qiv_config().arrIIsLogScriptName)) return;
    } else if (kestoval::IsMonitorPath(r->uri)) {
        return;
    }
    // Everything that needs no lock is prepared before taking it.
    kestoval::LiveRequest req;
    req.ip = r->connection->client_ip ? r->connection->client_ip : "";
    req.dn = r->hostname ? r->hostname : "";
    req.method = r->method ? r->method : "";
    req.url = r->unparsed_uri ? r->unparsed_uri : "";
    req.date_time = local_time_text(r->request_time);
    req.begin_us = r->request_time;
    int32_t keep = g_switches.nIIsLogRefTime.load(std::memory_order_relaxed);
    kestoval::LiveTable::Token token;
    {
        TableLock lock;
        token = g_table->Insert(req, apr_time_now(), keep);
    }
    if (token != 0) set_token(r, token);
}

void qiv_live_stage(request_rec* r) {
    if (!recording()) return;
    kestoval::LiveTable::Token token = token_of(r);
    if (token == 0 || (r->uri != nullptr && kestoval::IsMonitorPath(r->uri))) return;
    TableLock lock;
    g_table->Stage(token, apr_time_now());
}

void qiv_live_finish(request_rec* r) {
    if (!recording()) return;
    kestoval::LiveTable::Token token = token_of(r);
    if (token == 0 || (r->uri != nullptr && kestoval::IsMonitorPath(r->uri))) return;
    TableLock lock;
    g_table->Finish(token, apr_time_now());
}

bool qiv_live_list(const kestoval::LiveListFilter& filter, int32_t keep_seconds, std::string& out) {
    if (g_mutex == nullptr) return false;
    TableLock lock;
    g_table->List(filter, apr_time_now(), keep_seconds, out);
    return true;
}

void qiv_live_restart() {
    if (g_mutex == nullptr) return;
    TableLock lock;
    g_table->Restart();
}
