/*
 * Carries out HTTP and HTTPS requests over libcurl behind the HttpObject interface. open checks
 * and percent-encodes the address, and the setters only record headers, phase limits and a size
 * cap; send must follow open, because it refuses an object with no address. send configures the
 * easy handle and runs transfer once per redirect hop, following redirects itself so that it can
 * turn a request into a GET and keep a body from leaving its origin. transfer drives a multi
 * handle in a polling loop and times each phase of the exchange against its own limit.
 */
#include "platform/Http.h"

#include "platform/Services.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>

namespace velomin::platform {
namespace {

// Up to ten redirects are followed; a redirect answer to the eleventh request fails.
constexpr int kMaxRedirects = 10;

bool globalInit() {
    // The static runs curl_global_init once per process and keeps its result, so a failed
    // initialisation is not retried.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

HttpError failure(CURLcode code) {
    return {static_cast<qint64>(code), curlFailureText(code)};
}

// Our own phase time-outs carry libcurl's code for a time-out.
HttpError timeoutError(const QString& phase, qint64 ms) {
    return {CURLE_OPERATION_TIMEDOUT, QStringLiteral("%1超时（%2 毫秒）").arg(phase).arg(ms)};
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Scheme, host and port, the port made explicit.
QString originOf(const QByteArray& url) {
    const QUrl u = QUrl::fromEncoded(url);
    const QString scheme = u.scheme().toLower();
    // A missing port becomes the scheme's default, so an https address with and without ":443"
    // yields the same origin.
    return scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') +
           QString::number(u.port(scheme == QLatin1String("https") ? 443 : 80));
}

// Headers that describe a request body go when the body goes.
bool describesBody(const QPair<QByteArray, QByteArray>& header) {
    // The match is case-insensitive, so Content-Type and content-length both count.
    return header.first.toLower().startsWith("content-");
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

class CurlHttpObject : public HttpObject {
public:
    explicit CurlHttpObject(CURL* easy) : easy_(easy) {}
    ~CurlHttpObject() override { curl_easy_cleanup(easy_); }

    bool open(const QByteArray& method, const QString& url, HttpError& error) override {
        // Callers join typed values into addresses unencoded: escape what an
        // address cannot carry (a blank becomes %20) instead of refusing it.
        const QUrl parsed(url, QUrl::TolerantMode);
        // A relative address, one without a host, or a scheme other than http or https is refused
        // before anything is stored.
        if (!parsed.isValid() || parsed.host().isEmpty() || !isWebScheme(parsed.scheme().toLower())) {
            error = {CURLE_URL_MALFORMAT, QStringLiteral("服务器地址不是有效的 http 或 https 地址")};
            return false;
        }
        method_ = method;
        url_ = parsed.toEncoded();
        return true;
    }

    void setRequestHeader(const QByteArray& name, const QByteArray& value) override {
        // Headers only accumulate: a repeated name is sent twice, and the list lasts across
        // redirect hops.
        headers_.append({name, value});
    }

    void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override {
        resolveMs_ = resolveMs;
        connectMs_ = connectMs;
        sendMs_ = sendMs;
        receiveMs_ = receiveMs;
    }

    // A negative value, the default -1, means no cap.
    void setMaxResponseBytes(qint64 bytes) override { maxResponse_ = bytes; }

    bool send(const QByteArray& body, HttpError& error) override;

    int status() const override { return status_; }
    int readyState() const override { return readyState_; }
    QByteArray responseBody() const override { return response_; }

private:
    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* me = static_cast<CurlHttpObject*>(self);
        const auto n = static_cast<qint64>(size * count);
        // With a cap of 1000, 900 bytes kept and a 200-byte chunk, 1100 > 1000: the chunk is
        // refused, and returning 0 makes libcurl end with a write error, which transfer reports as
        // too large through tooLarge_.
        if (me->maxResponse_ >= 0 && me->response_.size() + n > me->maxResponse_) {
            me->tooLarge_ = true;
            return 0;  // ends the transfer
        }
        me->response_.append(data, n);
        return size * count;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow) {
        auto* me = static_cast<CurlHttpObject*>(self);
        // Sending counts as finished once the uploaded count reaches the body length; with no
        // body, transfer presets uploaded_.
        if (ulNow >= me->bodySize_) me->uploaded_ = true;
        return 0;
    }

    bool transfer(CURLM* multi, const QByteArray& method, const QByteArray& url, const QByteArray* body,
                  HttpError& error);

    CURL* easy_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QByteArray method_;
    QByteArray url_;
    int resolveMs_ = 0, connectMs_ = 0, sendMs_ = 0, receiveMs_ = 0;
    qint64 maxResponse_ = -1;
    int status_ = 0;
    int readyState_ = 1;
    QByteArray response_;
    // Started once per send, so the overall budget spans every hop.
    QElapsedTimer clock_;
    bool uploaded_ = false;
    bool tooLarge_ = false;
    curl_off_t bodySize_ = 0;
};

// One request and its answer, redirects not followed. body is null for a
// request without one.
bool CurlHttpObject::transfer(CURLM* multi, const QByteArray& method, const QByteArray& url, const QByteArray* body,
                              HttpError& error) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.constData());
    // Cleared first so that a method chosen on an earlier hop does not carry over to this one.
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
    Slist headers;
    // Rebuilt on every hop from headers_, so body headers removed after a 303 are no longer sent.
    for (const auto& h : headers_)
        headers.reset(curl_slist_append(headers.release(), (h.first + ": " + h.second).constData()));
    if (body) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body->constData());
        // POSTFIELDS makes libcurl send a POST; any other method that carries a body is set by
        // name.
        if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.constData());
        // The whole body goes with the headers; no waiting for 100-continue.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
    } else {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, nullptr);
        // Switches the handle back to GET, since an earlier hop may have left it in POST mode.
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers.get());
    bodySize_ = body ? body->size() : 0;
    uploaded_ = bodySize_ == 0;
    tooLarge_ = false;
    response_.clear();

    curl_multi_add_handle(multi, easy_);
    const qint64 start = clock_.elapsed();
    // The whole exchange, redirects included, takes no longer than the four
    // limits together.
    const qint64 budget = qint64(resolveMs_) + connectMs_ + sendMs_ + receiveMs_;
    CURLcode result = CURLE_OK;
    bool done = false;
    qint64 resolvedAt = -1, connectedAt = -1, sentAt = -1;
    while (!done) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // All queued messages are drained; only this one easy handle is attached, so a DONE
        // message ends this transfer.
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done) break;

        // libcurl knows one connect time-out for resolving and connecting;
        // each phase is watched here against its own limit.
        const qint64 now = clock_.elapsed();
        curl_off_t t = 0;
        // A phase counts as finished when libcurl's timing for it turns positive, timed by our own
        // clock at the poll where that is first seen.
        if (resolvedAt < 0 && curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &t) == CURLE_OK && t > 0)
            resolvedAt = now;
        if (connectedAt < 0 && curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &t) == CURLE_OK && t > 0)
            connectedAt = now;
        // If the connection is seen before the name lookup, resolving counts as finished at that
        // same moment, so the connect phase cannot stay pending.
        if (connectedAt >= 0 && resolvedAt < 0) resolvedAt = connectedAt;
        if (connectedAt >= 0 && sentAt < 0 && uploaded_) sentAt = now;
        // The receive limit counts from the end of sending, not from the last
        // byte: a server that trickles its answer cannot hold us longer.
        struct Phase {
            const char16_t* name;
            qint64 since;
            int limit;
        } const phase = resolvedAt < 0    ? Phase{u"解析服务器域名", start, resolveMs_}
                        : connectedAt < 0 ? Phase{u"连接服务器", resolvedAt, connectMs_}
                        : sentAt < 0      ? Phase{u"向服务器发送请求", connectedAt, sendMs_}
                                          : Phase{u"等待服务器应答", sentAt, receiveMs_};
        // With a 5000 ms connect limit, resolved at 120 and now at 5200, 5080 > 5000 gives the
        // connect-phase time-out.
        if (now - phase.since > phase.limit) {
            error = timeoutError(QString::fromUtf16(phase.name), phase.limit);
            break;
        }
        if (now > budget) {
            error = timeoutError(QStringLiteral("访问服务器"), budget);
            break;
        }
        // Waits at most 20 ms for activity, so the limits are checked at least that often.
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
    }
    // The handle comes off the multi handle on every path, so the next hop can add it again.
    curl_multi_remove_handle(multi, easy_);
    // After one of our own time-outs, error has already been set inside the loop.
    if (!done) return false;
    // A length announced over the cap and a chunk refused by onData are reported as the same size
    // error.
    if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && tooLarge_)) {
        error = {CURLE_FILESIZE_EXCEEDED, QStringLiteral("服务器返回的数据过大（超过 %1 字节）").arg(maxResponse_)};
        return false;
    }
    if (result != CURLE_OK) {
        error = failure(result);
        return false;
    }
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    // status_ changes only after a completed exchange.
    status_ = static_cast<int>(code);
    return true;
}

bool CurlHttpObject::send(const QByteArray& body, HttpError& error) {
    if (url_.isEmpty()) {
        error = {CURLE_URL_MALFORMAT, QStringLiteral("请求没有打开")};
        return false;
    }
    // Set on every send; libcurl follows no redirects itself, because the loop below does.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlHttpObject::onData);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlHttpObject::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    // An announced length over the limit fails before any byte is kept.
    if (maxResponse_ >= 0) curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxResponse_));

    CURLM* multi = curl_multi_init();
    if (!multi) {
        error = {CURLE_OUT_OF_MEMORY, QStringLiteral("无法建立网络传输")};
        return false;
    }
    QByteArray method = method_;
    QByteArray url = url_;
    // POST always sends its body, even an empty one; any other method sends a body only when it is
    // non-empty.
    const QByteArray* payload = method == "POST" || !body.isEmpty() ? &body : nullptr;
    clock_.start();
    readyState_ = 2;
    bool answered = false;
    for (int redirects = 0;; ++redirects) {
        if (!transfer(multi, method, url, payload, error)) break;
        const char* location = nullptr;
        // A non-redirect status, a missing Location, or one pointing outside http and https makes
        // this hop's response the answer.
        if (!isRedirect(status_) || curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            !location || !isWebScheme(QUrl::fromEncoded(location).scheme().toLower())) {
            answered = true;
            break;
        }
        const QByteArray next(location);
        // A 303, and a 301 or 302 answering a POST, continue as a GET without a body, and the
        // body's headers are dropped for good.
        if (status_ == 303 || ((status_ == 301 || status_ == 302) && method == "POST")) {
            if (payload) headers_.removeIf(describesBody);
            method = "GET";
            payload = nullptr;
        } else if (payload && originOf(next) != originOf(url)) {
            // The body (a member password) stays with the origin it was meant for.
            answered = true;
            break;
        }
        if (redirects == kMaxRedirects) {
            error = failure(CURLE_TOO_MANY_REDIRECTS);
            break;
        }
        url = next;
    }
    curl_multi_cleanup(multi);
    // On failure the partial response and status are cleared, so a caller sees no half answer.
    if (!answered) {
        response_.clear();
        status_ = 0;
        return false;
    }
    readyState_ = 4;
    return true;
}

}  // namespace

std::unique_ptr<HttpObject> createHttpObject(HttpError& error) {
    // Goes through the factory held by services() instead of building a libcurl object directly.
    return services().createHttp(error);
}

std::unique_ptr<HttpObject> createCurlHttpObject(HttpError& error) {
    // The easy handle is created only after global initialisation succeeds; the new object owns it
    // and frees it in its destructor.
    CURL* easy = globalInit() ? curl_easy_init() : nullptr;
    if (!easy) {
        error = {CURLE_FAILED_INIT, QStringLiteral("libcurl 无法初始化")};
        return nullptr;
    }
    return std::make_unique<CurlHttpObject>(easy);
}

// Known libcurl codes get fixed user-facing texts, all TLS setup failures share one text, and any
// other code falls back to libcurl's own description.
QString curlFailureText(qint64 code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("无法解析服务器域名");
    case CURLE_COULDNT_CONNECT: return QStringLiteral("无法连接到服务器");
    case CURLE_OPERATION_TIMEDOUT: return QStringLiteral("访问服务器超时");
    case CURLE_SEND_ERROR: return QStringLiteral("发送请求时连接被服务器断开");
    case CURLE_RECV_ERROR: return QStringLiteral("接收应答时连接被服务器断开");
    case CURLE_PARTIAL_FILE: return QStringLiteral("服务器的应答不完整，连接已断开");
    case CURLE_GOT_NOTHING: return QStringLiteral("服务器没有返回任何数据");
    case CURLE_TOO_MANY_REDIRECTS: return QStringLiteral("服务器重定向次数过多");
    case CURLE_FILESIZE_EXCEEDED: return QStringLiteral("服务器返回的数据过大");
    case CURLE_PEER_FAILED_VERIFICATION: return QStringLiteral("服务器的 HTTPS 证书无法验证");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return QStringLiteral("与服务器建立 HTTPS 安全连接失败");
    default: return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    }
}

bool curlAvailable() {
    // Availability means only that global initialisation succeeded; no handle is created here.
    return globalInit();
}

}  // namespace velomin::platform
