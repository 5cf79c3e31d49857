#include "platform/Http.h"

#include "platform/Services.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace velomin::platform {
namespace {

bool globalInit() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// Codes of our own phase time-outs, reported as libcurl reports its own.
HttpError timeoutError(const char* phase, int ms) {
    return {CURLE_OPERATION_TIMEDOUT,
            QStringLiteral("%1 timed out after %2 ms").arg(QLatin1String(phase)).arg(ms)};
}

class CurlHttpObject : public HttpObject {
public:
    explicit CurlHttpObject(CURL* easy) : easy_(easy) {}
    ~CurlHttpObject() override {
        if (headers_) curl_slist_free_all(headers_);
        curl_easy_cleanup(easy_);
    }

    bool open(const QByteArray& method, const QString& url, HttpError& error) override {
        // Callers join typed values into addresses unencoded: escape what an
        // address cannot carry (a blank becomes %20) instead of refusing it.
        const QUrl parsed(url, QUrl::TolerantMode);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || parsed.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            error = {CURLE_URL_MALFORMAT, QStringLiteral("not an http or https address")};
            return false;
        }
        method_ = method;
        url_ = parsed.toEncoded();
        return true;
    }

    void setRequestHeader(const QByteArray& name, const QByteArray& value) override {
        headers_ = curl_slist_append(headers_, (name + ": " + value).constData());
    }

    void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override {
        resolveMs_ = resolveMs;
        connectMs_ = connectMs;
        sendMs_ = sendMs;
        receiveMs_ = receiveMs;
    }

    bool send(const QByteArray& body, HttpError& error) override;

    int status() const override { return status_; }
    int readyState() const override { return readyState_; }
    QByteArray responseBody() const override { return response_; }

private:
    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* me = static_cast<CurlHttpObject*>(self);
        me->response_.append(data, static_cast<qsizetype>(size * count));
        me->lastData_ = me->clock_.elapsed();
        return size * count;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow) {
        auto* me = static_cast<CurlHttpObject*>(self);
        if (ulNow >= me->bodySize_) me->uploaded_ = true;
        return 0;
    }

    CURL* easy_;
    curl_slist* headers_ = nullptr;
    QByteArray method_;
    QByteArray url_;
    int resolveMs_ = 0, connectMs_ = 0, sendMs_ = 0, receiveMs_ = 0;
    int status_ = 0;
    int readyState_ = 1;
    QByteArray response_;
    QElapsedTimer clock_;
    qint64 lastData_ = -1;
    bool uploaded_ = false;
    curl_off_t bodySize_ = 0;
};

bool CurlHttpObject::send(const QByteArray& body, HttpError& error) {
    if (url_.isEmpty()) {
        error = {CURLE_URL_MALFORMAT, QStringLiteral("request not opened")};
        return false;
    }
    // libcurl knows one connect time-out for resolving and connecting; the
    // phases are watched below, each against its own limit.
    curl_easy_setopt(easy_, CURLOPT_URL, url_.constData());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlHttpObject::onData);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlHttpObject::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    if (method_ == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.constData());
        // The whole body goes with the headers; no waiting for 100-continue.
        headers_ = curl_slist_append(headers_, "Expect:");
    } else if (method_ != "GET") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_.constData());
    }
    if (method_ == "GET" && !body.isEmpty()) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "GET");
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    bodySize_ = body.size();
    uploaded_ = body.isEmpty();

    CURLM* multi = curl_multi_init();
    if (!multi) {
        error = {CURLE_OUT_OF_MEMORY, QStringLiteral("cannot create a transfer")};
        return false;
    }
    curl_multi_add_handle(multi, easy_);
    clock_.start();
    readyState_ = 2;
    CURLcode result = CURLE_OK;
    bool done = false;
    qint64 resolvedAt = -1, connectedAt = -1, sentAt = -1;
    while (!done) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done) break;

        const qint64 now = clock_.elapsed();
        curl_off_t t = 0;
        if (resolvedAt < 0 && curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &t) == CURLE_OK && t > 0)
            resolvedAt = now;
        if (connectedAt < 0 && curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &t) == CURLE_OK && t > 0)
            connectedAt = now;
        if (connectedAt >= 0 && resolvedAt < 0) resolvedAt = connectedAt;
        if (connectedAt >= 0 && sentAt < 0 && uploaded_) sentAt = now;
        if (resolvedAt < 0 && now > resolveMs_) {
            error = timeoutError("resolving the host", resolveMs_);
            break;
        }
        if (resolvedAt >= 0 && connectedAt < 0 && now - resolvedAt > connectMs_) {
            error = timeoutError("connecting", connectMs_);
            break;
        }
        if (connectedAt >= 0 && sentAt < 0 && now - connectedAt > sendMs_) {
            error = timeoutError("sending", sendMs_);
            break;
        }
        // Receiving times out when no data came for that long.
        if (sentAt >= 0 && now - std::max(sentAt, lastData_) > receiveMs_) {
            error = timeoutError("receiving", receiveMs_);
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
    }
    curl_multi_remove_handle(multi, easy_);
    curl_multi_cleanup(multi);
    if (!done) {
        response_.clear();
        return false;
    }
    if (result != CURLE_OK) {
        error = {static_cast<qint64>(result), QString::fromUtf8(curl_easy_strerror(result))};
        response_.clear();
        return false;
    }
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    readyState_ = 4;
    return true;
}

}  // namespace

std::unique_ptr<HttpObject> createHttpObject(HttpError& error) {
    return services().createHttp(error);
}

std::unique_ptr<HttpObject> createCurlHttpObject(HttpError& error) {
    CURL* easy = globalInit() ? curl_easy_init() : nullptr;
    if (!easy) {
        error = {CURLE_FAILED_INIT, QStringLiteral("libcurl cannot be initialised")};
        return nullptr;
    }
    return std::make_unique<CurlHttpObject>(easy);
}

bool curlAvailable() {
    return globalInit();
}

}  // namespace velomin::platform
