/*
 * Runs one blocking HTTP request per call and turns its result into return codes and error boxes.
 * qivGetMessage and qivPostMessage both go through exchange. Exchange makes a fresh request
 * object, sets headers, timeouts and a size cap, sends, and decodes the answer with
 * AnsiBytesToText. It then sorts the result into one of four outcomes. The public functions show a
 * box for transport failures and return a number. A status other than 200 returns silently.
 */
#include "core/HttpHelpers.h"

#include "platform/CodePage.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Wait.h"

#include <kestoval/build_settings.h>

namespace velomin {
namespace {

using platform::HttpError;
using platform::MsgIcon;

// Resolving and connecting have fixed limits on every request; only the send and receive limits
// come from the callers.
constexpr int kResolveMs = 5000;
constexpr int kConnectMs = 5000;

const QString kCrLf = QStringLiteral("\r\n");

// Shared tail of both error boxes: a heading, the error's number and description, then the contact
// sentence after a blank line.
QString errorLines(const HttpError& e) {
    return QStringLiteral("错误信息：") + kCrLf + kCrLf + QStringLiteral("Err.Number = ") +
           QString::number(e.number) + kCrLf + QStringLiteral("Err.Description = ") + e.description + kCrLf +
           kCrLf + ContactSentence();
}

// Shown when opening, sending or decoding failed; it lists server checks before the error lines.
void showRequestError(const HttpError& e) {
    platform::MsgBox(QStringLiteral("访问服务器时发生错误，请重试！") + kCrLf + kCrLf +
                         QStringLiteral("（1）检查服务器端指定域名是否可以访问，可以在IE浏览器中测试访问！") + kCrLf +
                         QStringLiteral("（2）检查服务器是否安装防火墙软件！") + kCrLf +
                         QStringLiteral("（3）检查服务器防火墙软件是否起用！") + kCrLf + kCrLf + errorLines(e),
                     MsgIcon::Error);
}

// Shown when no request object could be created, naming the component the user should install.
void showComponentError(const HttpError& e) {
    platform::MsgBox(QStringLiteral("访问服务器时发生错误：") + kCrLf + kCrLf +
                         QStringLiteral("当前运行客户端软件的电脑可能没有安装 ") + HttpComponentName() +
                         QStringLiteral(" 软件，请检查是否安装！") +
                         kCrLf + kCrLf + errorLines(e),
                     MsgIcon::Error);
}

// Ok needs status 200 on a finished request; Status is any other received status; RequestError
// covers open, send and decode failures; NoComponent means no request object.
enum class Outcome { Ok, Status, RequestError, NoComponent };

struct Exchange {
    // RequestError is the default, so the early returns after a failed open or send report it
    // without setting the outcome.
    Outcome outcome = Outcome::RequestError;
    int status = 0;
    QString text;
    HttpError error;
};

// One request through a fresh request object, inside the busy wait; the
// callers' boxes come after it, with the ordinary cursor. Bodies and
// addresses are never logged: they may carry passwords and digests.
Exchange exchange(const QByteArray& method, const QString& url, const QByteArray& body, int sendMs, int receiveMs) {
    // The wait object lives until the function returns, so it covers creation, sending and
    // decoding but none of the callers' boxes.
    const platform::Wait wait;
    Exchange x;
    std::unique_ptr<platform::HttpObject> http = platform::createHttpObject(x.error);
    if (!http) {
        x.outcome = Outcome::NoComponent;
        return x;
    }
    // A failed open leaves its error in x.error and the outcome at RequestError.
    if (!http->open(method, url, x.error)) return x;
    // A POST gets its length and form type; any other method gets the text/html header, although
    // its body is sent too.
    if (method == "POST") {
        http->setRequestHeader("Content-Length", QByteArray::number(body.size()));
        http->setRequestHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
    } else {
        http->setRequestHeader("Content-type", "text/html;charset=gb2312");
    }
    http->setTimeouts(kResolveMs, kConnectMs, sendMs, receiveMs);
    http->setMaxResponseBytes(kMaxAnswerBytes);
    if (!http->send(body, x.error)) return x;
    // Decoded whatever the status: an undecodable answer is a request failure.
    QString text;
    // The answer is decoded before the status is read, so an answer that ends inside a double-byte
    // character is a RequestError even on a 404.
    if (!AnsiBytesToText(http->responseBody(), text)) {
        x.error = {5, QStringLiteral("服务器的应答在一个双字节字符的中间结束")};
        return x;
    }
    x.status = http->status();
    // Status 200 with another ready state still counts as Status, not Ok.
    if (x.status == 200 && http->readyState() == 4) {
        x.outcome = Outcome::Ok;
        x.text = text;
    } else {
        x.outcome = Outcome::Status;
    }
    return x;
}

}  // namespace

QString HttpComponentName() {
    return QStringLiteral("libcurl4");
}

QString HttpComponentMissingMessage() {
    return QStringLiteral("访问连接错误，当前系统采用了 AJAX 技术，需要 ") + HttpComponentName() +
           QStringLiteral(" 支持。\r\n\r\n请检当前办公电脑是否安装 ") + HttpComponentName() +
           QStringLiteral(" 组件，请重试！");
}

QString ContactSentence() {
    return QStringLiteral("若有疑问，请联系我们的客服人员，我们将热诚为你解答。") + QStringLiteral(" 网站 ") +
           QStringLiteral(KESTOVAL_PRODUCT_SITE);
}

// Sends the body as UTF-8. The response is cleared first, so it stays empty for every result
// except kGetOk. A 404 gives kGetNotFound; any other non-200 status gives kGetOtherStatus with no
// box.
int qivGetMessage(const QString& url, const QString& body, QString& response, int sendTimeoutMs,
                  int receiveTimeoutMs) {
    response.clear();
    const Exchange x = exchange("GET", url, body.toUtf8(), sendTimeoutMs, receiveTimeoutMs);
    switch (x.outcome) {
    case Outcome::Ok:
        response = x.text;
        return kGetOk;
    case Outcome::Status:
        return x.status == 404 ? kGetNotFound : kGetOtherStatus;
    case Outcome::RequestError:
        showRequestError(x.error);
        return kGetRequestError;
    case Outcome::NoComponent:
        showComponentError(x.error);
        return kGetNoComponent;
    }
    // Reached only if the outcome holds a value outside the enum.
    return kGetRequestError;
}

// Returns 1 only for Ok. The request-error box depends on showErrors being exactly 1, but the
// missing-component box is always shown.
int qivPostMessage(const QString& url, const QString& body, QString& response, int sendTimeoutMs,
                   int receiveTimeoutMs, int showErrors) {
    response.clear();
    const Exchange x = exchange("POST", url, body.toUtf8(), sendTimeoutMs, receiveTimeoutMs);
    switch (x.outcome) {
    case Outcome::Ok:
        response = x.text;
        return 1;
    case Outcome::Status:
        return 0;
    case Outcome::RequestError:
        if (showErrors == 1) showRequestError(x.error);
        return 0;
    case Outcome::NoComponent:
        showComponentError(x.error);
        return 0;
    }
    return 0;
}

// Example: bytes 'A', lead, trail give "A" plus the pair's character. 'A' followed by a lone lead
// byte clears the text and returns false.
bool AnsiBytesToText(const QByteArray& bytes, QString& text) {
    text.clear();
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            text.append(QChar(b));
            continue;
        }
        // A lead byte that is the last byte empties the output, so callers never get a partly
        // decoded text.
        if (i + 1 >= bytes.size()) {
            text.clear();
            return false;
        }
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        // A stray byte before markup or a line end must not swallow it.
        if (!platform::ansiTrailByte(trail)) {
            text.append(QChar(QChar::ReplacementCharacter));
            continue;
        }
        // Consumes the trail byte. A pair for which the code page defines no character becomes
        // U+FFFD.
        ++i;
        text.append(platform::ansiPairToChar(b, trail).value_or(QChar(QChar::ReplacementCharacter)));
    }
    return true;
}

}  // namespace velomin
