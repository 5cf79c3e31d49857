#include "platform/DataProtection.h"

#include "platform/SecretStore.h"

#include <QDir>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace velomin::platform {
namespace {

constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
const QByteArray kMagic = QByteArrayLiteral("KVP1");

QString keyDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kestoval");
}

QString keyPath() {
    return keyDir() + QStringLiteral("/user.key");
}

// The key file must be a regular file of this user that nobody else can read
// or write; anything else is refused rather than trusted.
std::optional<QByteArray> readKey() {
    const QByteArray path = QFile::encodeName(keyPath());
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    QByteArray key(kKeyLen, '\0');
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    (st.st_mode & 077) == 0 && st.st_size == kKeyLen &&
                    ::read(fd, key.data(), kKeyLen) == kKeyLen;
    ::close(fd);
    if (!ok) return std::nullopt;
    return key;
}

std::optional<QByteArray> randomKey() {
    QByteArray key(kKeyLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLen) != 1) return std::nullopt;
    return key;
}

std::optional<QByteArray> writeKeyFile(const QByteArray& key) {
    const QByteArray dir = QFile::encodeName(keyDir());
    if (!QDir().mkpath(keyDir())) return std::nullopt;
    ::chmod(dir.constData(), 0700);
    const QByteArray path = QFile::encodeName(keyPath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another instance may have created it meanwhile.
        return errno == EEXIST ? readKey() : std::nullopt;
    }
    const bool ok = ::write(fd, key.constData(), kKeyLen) == kKeyLen && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.constData());
        return std::nullopt;
    }
    return key;
}

bool keyFileExists() {
    struct stat st {};
    return ::lstat(QFile::encodeName(keyPath()).constData(), &st) == 0;
}

// The key lives in the desktop secret store when one answers, else in the key
// file. A key file left from a session without a store moves into the store
// once one answers, so data protected under it stays readable.
std::optional<QByteArray> userKey(bool create) {
    const StoredKey stored = LookupStoredKey(kKeyLen);
    switch (stored.state) {
    case SecretLookup::Found:
        return stored.key;
    case SecretLookup::Failed:
        // The store may hold the key to data already protected: a new key would orphan it.
        return std::nullopt;
    case SecretLookup::NoStore: {
        std::optional<QByteArray> key = readKey();
        if (key || !create) return key;
        key = randomKey();
        return key ? writeKeyFile(*key) : std::nullopt;
    }
    case SecretLookup::NotFound:
        break;
    }
    if (std::optional<QByteArray> key = readKey()) {
        if (StoreKey(*key)) ::unlink(QFile::encodeName(keyPath()).constData());
        return key;
    }
    // A key file we do not trust is not replaced behind the user's back.
    if (!create || keyFileExists()) return std::nullopt;
    const std::optional<QByteArray> key = randomKey();
    if (!key) return std::nullopt;
    // A store that cannot take a new key (no default keyring) leaves it to the
    // key file; it moves into the store later.
    return StoreKey(*key) ? key : writeKeyFile(*key);
}

// Binds the data to this account as well as to the key.
QByteArray associatedData() {
    return QByteArrayLiteral("kestoval-user-") + QByteArray::number(static_cast<qulonglong>(geteuid()));
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::optional<QByteArray> ProtectData(const QByteArray& clear) {
    const std::optional<QByteArray> key = userKey(true);
    if (!key) return std::nullopt;
    QByteArray nonce(kNonceLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceLen) != 1) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const QByteArray aad = associatedData();
    QByteArray cipher(clear.size() + 16, '\0');
    QByteArray tag(kTagLen, '\0');
    int len = 0, total = 0;
    auto* k = reinterpret_cast<const unsigned char*>(key->constData());
    auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                          reinterpret_cast<const unsigned char*>(clear.constData()),
                          static_cast<int>(clear.size())) != 1)
        return std::nullopt;
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()) != 1)
        return std::nullopt;
    total += len;
    cipher.resize(total);
    return kMagic + nonce + cipher + tag;
}

namespace {

std::optional<QByteArray> openWith(const QByteArray& key, const QByteArray& data) {
    const QByteArray nonce = data.mid(kMagic.size(), kNonceLen);
    const QByteArray tag = data.right(kTagLen);
    const QByteArray cipher = data.mid(kMagic.size() + kNonceLen, data.size() - kMagic.size() - kNonceLen - kTagLen);
    const QByteArray aad = associatedData();
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray clear(cipher.size() + 16, '\0');
    int len = 0, total = 0;
    auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()), &len,
                          reinterpret_cast<const unsigned char*>(cipher.constData()),
                          static_cast<int>(cipher.size())) != 1)
        return std::nullopt;
    total = len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen,
                            const_cast<char*>(tag.constData())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()) + total, &len) != 1)
        return std::nullopt;
    total += len;
    clear.resize(total);
    return clear;
}

}  // namespace

std::optional<QByteArray> UnprotectData(const QByteArray& data) {
    if (data.size() < kMagic.size() + kNonceLen + kTagLen || !data.startsWith(kMagic)) return std::nullopt;
    const std::optional<QByteArray> key = userKey(false);
    std::optional<QByteArray> clear = key ? openWith(*key, data) : std::nullopt;
    // Data protected in a session without the store used the key file, which
    // stays beside a key the store already had.
    if (!clear) {
        const std::optional<QByteArray> fileKey = readKey();
        if (fileKey && fileKey != key) clear = openWith(*fileKey, data);
    }
    return clear;
}

}  // namespace velomin::platform
