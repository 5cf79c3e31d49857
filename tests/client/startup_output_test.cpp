// What the program itself prints to the terminal when it starts: nothing of
// the browser engine's unless asked for, and its own problems in Chinese.
#include "platform/EngineOutput.h"

#include "support/Controls.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace velomin {
namespace {

struct ProgramRun {
    QString output;
    qint64 ms = 0;
    bool finished = false;
    int exitCode = -1;
};

// Runs the program in a fresh home, without a runtime directory, until
// enough() holds for its output or ms have passed, then ends it.
ProgramRun runProgram(const QProcessEnvironment& extra, const std::function<bool(const QString&)>& enough, int ms) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_RUNTIME_DIR", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN", "QTWEBENGINE_CHROMIUM_FLAGS",
                            platform::kEngineDiagnosticsVariable})
        env.remove(QString::fromLatin1(var));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    for (const QString& key : extra.keys()) {
        const QString value = extra.value(key);
        if (value.isEmpty()) env.remove(key);
        else env.insert(key, value);
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    ProgramRun run;
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(VELOMIN_PROGRAM_PATH), {});
    if (!program.waitForStarted(10000)) return run;
    test::waitFor(
        [&] {
            run.output += QString::fromUtf8(program.readAll());
            return program.state() == QProcess::NotRunning || enough(run.output);
        },
        ms);
    run.ms = clock.elapsed();
    run.finished = program.state() == QProcess::NotRunning;
    if (run.finished) {
        run.exitCode = program.exitCode();
    } else {
        program.terminate();
        if (!program.waitForFinished(10000)) program.kill();
        program.waitForFinished(5000);
    }
    return run;
}

QProcessEnvironment vars(std::initializer_list<std::pair<const char*, const char*>> list) {
    QProcessEnvironment env;
    for (const auto& [k, v] : list) env.insert(QString::fromLatin1(k), QString::fromUtf8(v));
    return env;
}

// The engine's diagnostics, asked for, show up while it starts; the same
// start without the variable prints nothing at all over a longer while.
TEST(StartupOutput, TheEngineIsQuietUnlessAskedFor) {
    const ProgramRun loud = runProgram(vars({{"QT_QPA_PLATFORM", "offscreen"}, {platform::kEngineDiagnosticsVariable, "1"}}),
                                [](const QString& out) { return out.contains(QStringLiteral("qt.webenginecontext")); },
                                60000);
    ASSERT_FALSE(loud.finished) << loud.output.toStdString();
    ASSERT_TRUE(loud.output.contains(QStringLiteral("qt.webenginecontext"))) << loud.output.toStdString();

    const ProgramRun quiet = runProgram(vars({{"QT_QPA_PLATFORM", "offscreen"}}), [](const QString&) { return false; },
                                 int(loud.ms) + 4000);
    EXPECT_FALSE(quiet.finished);
    EXPECT_EQ(quiet.output.toStdString(), "");
}

// Without any display the program says why in its own words and ends.
TEST(StartupOutput, NoDisplaySaysWhyInChinese) {
    const ProgramRun run = runProgram(vars({{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}),
                               [](const QString&) { return false; }, 30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("没有可用的图形显示"))) << run.output.toStdString();
    EXPECT_EQ(run.output.count(QLatin1Char('\n')), 1) << run.output.toStdString();
}

}  // namespace
}  // namespace velomin
