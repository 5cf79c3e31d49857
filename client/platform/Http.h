// The HTTP request object: one per request, synchronous, with separate
// resolve, connect, send and receive time-outs. Only http and https; TLS
// certificates are verified.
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
    virtual void setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) = 0;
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

// True when the backend's library can be initialised.
bool curlAvailable();

}  // namespace velomin::platform
