// Synchronous HTTP GET and form POST whose answers the program reads. Both
// decode the answer from GBK and report transport failures in boxes of their
// own; status errors are left to the callers.
#pragma once

#include <QByteArray>
#include <QString>

namespace velomin {

// The closing customer-service sentence of error and answer boxes.
QString ContactSentence();

// The HTTP component this build loads, named as an operator installs it:
// the Debian package of the libcurl it links.
QString HttpComponentName();

// What the callers of the helpers say when the HTTP component is missing,
// before their closing contact sentence.
QString HttpComponentMissingMessage();

// A larger answer is a request failure. The largest real answer, a full
// live-monitor page, is about 2 MB.
inline constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

// Results of qivGetMessage.
enum : int {
    kGetOk = 1,
    kGetNotFound = 2,
    kGetOtherStatus = 3,
    kGetRequestError = 4,
    kGetNoComponent = 5,
};

int qivGetMessage(const QString& url, const QString& body, QString& response, int sendTimeoutMs,
                  int receiveTimeoutMs);

// 1 on status 200, else 0. showErrors == 1 shows the request-error box.
int qivPostMessage(const QString& url, const QString& body, QString& response, int sendTimeoutMs,
                   int receiveTimeoutMs, int showErrors);

// Decodes answer bytes: below 128 one character, else a pair of bytes making
// one character of the code page (U+FFFD where it defines none). A byte of
// 128 or more before an ASCII byte that no pair can end with becomes U+FFFD
// alone. False when the bytes end with a lone lead byte.
bool AnsiBytesToText(const QByteArray& bytes, QString& text);

}  // namespace velomin
