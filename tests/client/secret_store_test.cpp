// Data protection against a real Secret Service: a private session bus and
// keyring daemon per run, so nothing reaches the desktop of whoever runs it.
#include "platform/DataProtection.h"
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>

namespace velomin::platform {
namespace {

// Every test reaches this well-known Secret Service name only through the probe connection. Those
// calls never auto-start a service, so no daemon from the bus's service files can take the name
// first.
const char kSecretsName[] = "org.freedesktop.secrets";

// Shares one private dbus-daemon and one probe connection across the suite, and starts a fresh
// keyring daemon for each test. Each test skips instead of failing when either daemon cannot be
// brought up.
class SecretStoreTest : public ::testing::Test {
protected:
    // Starts dbus-daemon with its address printed on stdout, reads that line, and opens a GDBus
    // connection to it as probe_. Any failure only sets skipReason_, so every test's SetUp skips.
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            skipReason_ = "dbus-daemon or gnome-keyring-daemon is not installed";
            return;
        }
        bus_ = new QProcess;
        bus_->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.endsWith('\n') && clock.elapsed() < 5000 && bus_->waitForReadyRead(100)) line += bus_->readAll();
        // Trimming drops the trailing newline, so the address can go straight to GDBus and to
        // setenv as a C string.
        address_ = line.trimmed();
        GError* error = nullptr;
        // With no address read, probe_ stays null and the check two lines down sets the skip
        // reason.
        if (!address_.isEmpty())
            probe_ = g_dbus_connection_new_for_address_sync(
                address_.constData(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        // The error text is unused; only whether probe_ is null decides the skip.
        if (error) g_error_free(error);
        if (!probe_) skipReason_ = "a private session bus did not start";
    }

    // Closes the probe before stopping the bus it is connected to. The 5 s wait keeps the daemon
    // from outliving the suite.
    static void TearDownTestSuite() {
        if (probe_) {
            g_dbus_connection_close_sync(probe_, nullptr, nullptr);
            g_object_unref(probe_);
            probe_ = nullptr;
        }
        if (bus_) {
            bus_->terminate();
            bus_->waitForFinished(5000);
        }
        delete bus_;
        bus_ = nullptr;
    }

    // Order matters here. A key file left over from earlier would spoil the existence checks, and
    // the keyring must own the name before the address is exported. Because skipReason_ is static,
    // one failed keyring start skips every later test too.
    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        QFile::remove(keyFile());
        ASSERT_TRUE(keyringData_.isValid());
        if (!startKeyring()) {
            skipReason_ = "a private keyring daemon did not offer an unlocked default collection within 5 s";
            GTEST_SKIP() << skipReason_;
        }
        useStore(true);
    }

    // Runs SetUp's steps in reverse: the address is unset before the keyring stops, and the key
    // file is removed last.
    void TearDown() override {
        useStore(false);
        stopKeyring();
        QFile::remove(keyFile());
    }

    // The tests only check whether a file exists at this path. ProtectData writes it when no store
    // is reachable and removes it once the key moves into the store.
    static QString keyFile() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/kestoval/user.key");
    }

    // Toggles the process-wide session bus address. While it is set, the code under test reaches
    // the private bus; while it is unset, that code runs as if there were no store.
    static void useStore(bool on) {
        if (on)
            setenv("DBUS_SESSION_BUS_ADDRESS", address_.constData(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // The keyring keeps its files apart from the key file, so a restart over
    // the same directory shows what the store itself kept.
    bool startKeyring() {
        // Each start gets a new QProcess; stopKeyring reset the previous one.
        keyring_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address_));
        // keyringData_ belongs to the test, so a restart within one test reopens the same keyring
        // files, and the next test starts empty.
        env.insert(QStringLiteral("XDG_DATA_HOME"), keyringData_.path());
        keyring_->setProcessEnvironment(env);
        // With --unlock the daemon reads a password from stdin. --foreground keeps it a child
        // process, so terminate() can stop it.
        keyring_->start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!keyring_->waitForStarted(5000)) return false;
        keyring_->write("test password");  // an empty one creates no login keyring
        keyring_->waitForBytesWritten(5000);
        // Closing stdin marks the end of the password.
        keyring_->closeWriteChannel();
        QElapsedTimer clock;
        clock.start();
        // Polls every 20 ms for up to 5 s until the default alias resolves.
        while (clock.elapsed() < 5000) {
            if (hasDefaultCollection()) return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Waits up to 5 s for the name to lose its owner, so a following start or check cannot see the
    // old daemon. On timeout it returns without reporting.
    void stopKeyring() {
        if (!keyring_) return;
        keyring_->terminate();
        keyring_->waitForFinished(5000);
        keyring_.reset();
        QElapsedTimer clock;
        clock.start();
        while (nameHasOwner() && clock.elapsed() < 5000) QThread::msleep(20);
    }

    // A fatal ASSERT inside a void helper returns only from the helper, so the calling test goes
    // on.
    void restartKeyring() {
        stopKeyring();
        ASSERT_TRUE(startKeyring());
    }

    // Sync call on probe_ with a 1000 ms timeout and no auto-start. It returns null on any error,
    // and the caller owns a non-null reply.
    static GVariant* call(const char* dest, const char* path, const char* iface, const char* method,
                          GVariant* args) {
        return g_dbus_connection_call_sync(probe_, dest, path, iface, method, args, nullptr,
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    }

    // A failed call reads as "no owner".
    static bool nameHasOwner() {
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", kSecretsName));
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned;
    }

    // Asked without auto-start: a libsecret call before our daemon owns the
    // name would start an unlocked-less one from the bus's service files.
    static bool hasDefaultCollection() {
        if (!nameHasOwner()) return false;
        GVariant* reply = call(kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                               "ReadAlias", g_variant_new("(s)", "default"));
        if (!reply) return false;
        const gchar* path = nullptr;
        // The "&o" format borrows the string from the reply, so the comparison must happen before
        // the unref.
        g_variant_get(reply, "(&o)", &path);
        // ReadAlias answers "/" when no collection holds the alias.
        const bool found = path && g_strcmp0(path, "/") != 0;
        g_variant_unref(reply);
        return found;
    }

    // Seals with the address unset, so ProtectData takes its no-store path, then points back at
    // the private bus.
    static std::optional<QByteArray> protectWithoutStore(const QByteArray& clear) {
        useStore(false);
        std::optional<QByteArray> sealed = ProtectData(clear);
        useStore(true);
        return sealed;
    }

    static inline std::string skipReason_;
    static inline QProcess* bus_ = nullptr;
    static inline QByteArray address_;
    static inline GDBusConnection* probe_ = nullptr;
    QTemporaryDir keyringData_;
    std::unique_ptr<QProcess> keyring_;
};

// The secret mixes ASCII and CJK text to check that multi-byte UTF-8 round-trips byte for byte.
TEST_F(SecretStoreTest, KeepsTheKeyInTheStoreAndWritesNoKeyFile) {
    const QByteArray secret = QStringLiteral("pass 密码").toUtf8();
    const auto sealed = ProtectData(secret);
    ASSERT_TRUE(sealed.has_value());
    // The sealed bytes must not carry the plaintext anywhere inside them.
    EXPECT_FALSE(sealed->contains(secret));
    EXPECT_EQ(UnprotectData(*sealed), secret);
    EXPECT_FALSE(QFile::exists(keyFile()));
    EXPECT_EQ(LookupStoredKey(32).state, SecretLookup::Found);

    // What the store wrote to its own files opens the data after it restarts.
    restartKeyring();
    EXPECT_EQ(UnprotectData(*sealed), secret);
    // A fresh seal after the restart also round-trips under the key the store reloaded.
    EXPECT_EQ(UnprotectData(*ProtectData("again")), "again");
    EXPECT_FALSE(QFile::exists(keyFile()));
}

// The first unprotect with the store reachable opens the file-keyed data. In doing so it moves the
// key into the store and deletes the file; the restart then shows the moved key persisted.
TEST_F(SecretStoreTest, MovesAnOlderKeyFileIntoTheStore) {
    const auto old = protectWithoutStore("saved before");
    ASSERT_TRUE(old.has_value());
    ASSERT_TRUE(QFile::exists(keyFile()));

    EXPECT_EQ(UnprotectData(*old), "saved before");
    EXPECT_FALSE(QFile::exists(keyFile()));
    EXPECT_EQ(LookupStoredKey(32).state, SecretLookup::Found);
    restartKeyring();
    EXPECT_EQ(UnprotectData(*old), "saved before");
}

// The store holds a key before the offline seal creates a key file, so two keys exist and the
// offline data still has to open.
TEST_F(SecretStoreTest, OpensDataSavedUnderAKeyFileBesideTheStoresKey) {
    ASSERT_TRUE(ProtectData("in the store").has_value());
    const auto offline = protectWithoutStore("saved without the store");
    ASSERT_TRUE(offline.has_value());
    EXPECT_EQ(UnprotectData(*offline), "saved without the store");
}

// A stored key we cannot read may be the one old data needs: nothing
// replaces it and no key file appears.
TEST_F(SecretStoreTest, FailsClosedOnAnUnreadableStoredKey) {
    // The attributes match the ones LookupStoredKey is expected to find.
    // SECRET_SCHEMA_DONT_MATCH_NAME keeps the schema name out of the lookup.
    static const SecretSchema schema = {
        "org.kestoval.DataProtectionKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    // One value is not base64 at all; the other is valid base64 of only 16 bytes.
    const struct {
        const char* name;
        QByteArray stored;
    } cases[] = {
        {"not base64", "#### not a key ####"},
        {"too short", QByteArray(16, 'k').toBase64()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Storing under the same attributes replaces the item, so the second case overwrites the
        // first.
        ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "test", c.stored.constData(),
                                               nullptr, nullptr, "application", "kestoval", "purpose",
                                               "data-protection-key", nullptr));
        EXPECT_FALSE(ProtectData("x").has_value());
        EXPECT_EQ(LookupStoredKey(32).state, SecretLookup::Failed);
        EXPECT_FALSE(QFile::exists(keyFile()));
        // Drops libsecret's cached service object, so the next pass and later tests open a new
        // one.
        secret_service_disconnect();
    }
}

}  // namespace
}  // namespace velomin::platform
