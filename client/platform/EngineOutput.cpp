#include "platform/EngineOutput.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace velomin::platform {

Q_LOGGING_CATEGORY(velominLog, "velomin")

namespace {

QtMessageHandler previousHandler = nullptr;

void ownMessagesOnly(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt and the engine log under their own categories or the default one;
    // a fatal message still says why the program ends.
    const bool own = context.category && qstrcmp(context.category, velominLog().categoryName()) == 0;
    if ((own || type == QtFatalMsg) && previousHandler) previousHandler(type, context, message);
}

// Qt falls back to this directory itself, with a warning each run.
void provideRuntimeDirectory() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const QByteArray dir = "/tmp/runtime-" + QByteArray::number(getuid());
    mkdir(dir.constData(), 0700);
    struct stat st {};
    // Someone else's directory, or one others may enter, is not ours to use:
    // Qt's warning then says what is wrong.
    if (lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0077) != 0)
        return;
    qputenv("XDG_RUNTIME_DIR", dir);
}

}  // namespace

bool engineDiagnosticsWanted() {
    const QByteArray v = qgetenv(kEngineDiagnosticsVariable);
    return !v.isEmpty() && v != "0";
}

void quietBrowserEngine() {
    provideRuntimeDirectory();
    if (engineDiagnosticsWanted()) return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The engine's own log (network, GPU) only for fatal errors.
    if (!flags.contains("--log-level=") && !flags.contains("--enable-logging")) {
        if (!flags.isEmpty()) flags += ' ';
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--log-level=3");
    }
    previousHandler = qInstallMessageHandler(ownMessagesOnly);
}

}  // namespace velomin::platform
