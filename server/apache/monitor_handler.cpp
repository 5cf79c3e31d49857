// "/qivShowApacheLog/" commands: the live table's data page, the recording
// switches and the clearing of the table.
#include <string>

#include "command_common.h"
// command_common.h brings httpd.h, which the other httpd headers need first.
#include "http_protocol.h"
#include "core/gbk_texts.h"
#include "core/pages.h"

namespace {

int list_table(request_rec* r, kestoval::LiveSwitches& sw) {
    kestoval::MonitorQuery q = kestoval::ParseMonitorQuery(r->args);
    // The value is stored in the shared switches that qiv_live_insert reads as the keep time for
    // each new row, so a listing changes recording for every later request of this process.
    sw.nIIsLogRefTime.store(q.logreftime, std::memory_order_relaxed);
    kestoval::LiveListFilter filter;
    filter.reftime = q.reftime;
    // Grouping by host happens only when showtype is exactly "3".
    filter.by_host = q.showtype == "3";
    filter.dn = q.dn;
    filter.shownum = q.shownum;
    // Built under the table lock, sent after it: a slow reader must not hold
    // up the server's requests.
    std::string page(kestoval::kDataMarker);
    // The result is ignored: without a table mutex the page holds only the data marker.
    qiv_live_list(filter, q.logreftime, page);
    return qiv_send_page(r, page);
}

int restart(request_rec* r) {
    qiv_live_restart();
    return qiv_send_page(r, kestoval::CommandPage({kestoval::gbk::kRestartBegin, kestoval::gbk::kRestartDone}));
}

int handle(request_rec* r) {
    // Other paths are declined, leaving them to later handlers.
    if (r->uri == nullptr || !kestoval::IsOwnCommandPath(r->uri, kestoval::kMonitorCmdPrefix)) return DECLINED;
    qiv_mark_command(r);
    qiv_command_headers(r);
    // Only GET is served; other methods get a page naming the method, with a null method shown as
    // empty.
    if (!qiv_is_get(r)) return qiv_send_page(r, kestoval::ReqMetPage(r->method ? r->method : ""));
    auto command = kestoval::AuthorizeCommand(r->uri, kestoval::kMonitorCmdPrefix, qiv_config().strPassWord,
                                              qiv_local_date(), qiv_apr_md5);
    if (!command) return qiv_send_page(r, kestoval::PasswordErrorPage(true));

    kestoval::LiveSwitches& sw = qiv_live_switches();
    // Every authorized command turns recording on first, so a listing, a script switch or a
    // restart also enables it; only kStatusOff clears it again below, and kStatusOn needs nothing
    // more.
    sw.nIIsLog.store(1, std::memory_order_relaxed);
    kestoval::MonitorCommand cmd = kestoval::FindMonitorCommand(*command);
    switch (cmd) {
        case kestoval::MonitorCommand::kDir:
            return list_table(r, sw);
        case kestoval::MonitorCommand::kScriptOn:
            sw.nIIsLogChkScript.store(1, std::memory_order_relaxed);
            break;
        case kestoval::MonitorCommand::kScriptOff:
            sw.nIIsLogChkScript.store(0, std::memory_order_relaxed);
            break;
        case kestoval::MonitorCommand::kStatusOn:
            break;
        case kestoval::MonitorCommand::kStatusOff:
            sw.nIIsLog.store(0, std::memory_order_relaxed);
            break;
        case kestoval::MonitorCommand::kRestart:
            // Restart empties the table under the lock and answers with a page of its own instead
            // of the switch answer.
            return restart(r);
        case kestoval::MonitorCommand::kUnknown:
            return qiv_send_page(r, kestoval::MonitorUnknownPage());
    }
    return qiv_send_page(r, kestoval::SwitchAnswerPage(cmd));
}

}  // namespace

int qivShowApacheLog_handler(request_rec* r) {
    return qiv_guard(r, "monitor command", int{HTTP_INTERNAL_SERVER_ERROR}, [r] { return handle(r); });
}
