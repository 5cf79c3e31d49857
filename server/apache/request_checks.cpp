// Request checks made before any handler runs, and the Accept-Encoding rewrite.
#include "layer.h"

#include "http_protocol.h"

int qiv_send_page(request_rec* r, std::string_view page) {
    ap_set_content_type(r, "text/html; charset=gb2312");
    ap_rwrite(page.data(), static_cast<int>(page.size()), r);
    return DONE;
}
