// The HTTP request object: one per request, synchronous, with separate
// resolve, connect, send and receive time-outs. Only http and https; TLS
// certificates are verified.
//
// Redirects are followed as browsers do, up to ten: 301 and 302 after a POST
// and every 303 go on as a GET without the body and without the headers that
// described it; 307 and 308 keep method and body, but a body never goes to
// another origin (scheme, host and port) than the one it was sent to: such a
// redirect is not followed and is itself the answer.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace velomin::platform {

struct HttpError {
    qint64 number = 0;      // the failure's code, as the backend numbers it
    QString description;
};

class HttpObject {
public:
    virtual ~HttpObject() = default;
    virtual bool open(const QByteArray& method, const QString& url, HttpError& error) = 0;
    virtual void setRequestHeader(const QByteArray& name, const QByteArray& value) = 0;
    // Each phase ends within its own limit; the receive limit bounds the
    // whole receive phase, however slowly the answer trickles in.
    virtual void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) = 0;
    // An answer body larger than this fails the request as it arrives.
    virtual void setMaxResponseBytes(qint64 bytes) = 0;
    // Sends the request and waits for the whole answer; false on any failure
    // to reach the server or to read its answer (a status is no failure).
    virtual bool send(const QByteArray& body, HttpError& error) = 0;
    virtual int status() const = 0;
    virtual int readyState() const = 0;  // 4 once the answer is complete
    virtual QByteArray responseBody() const = 0;
};

// A new request object from the installed backend; nullptr with error set
// when the component cannot be created.
std::unique_ptr<HttpObject> createHttpObject(HttpError& error);

// The real backend: libcurl.
std::unique_ptr<HttpObject> createCurlHttpObject(HttpError& error);

// The operator's words for a failure of the real backend: Chinese for those
// met in practice, libcurl's own text for the rest.
QString curlFailureText(qint64 code);

// True when the backend's library can be initialised.
bool curlAvailable();

}  // namespace velomin::platform
