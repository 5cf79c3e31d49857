// The desktop secret store (Secret Service on the session bus), as far as the
// data protection key needs it.
#pragma once

#include <QByteArray>

namespace velomin::platform {

enum class SecretLookup {
    NoStore,   // no session bus or no Secret Service on it
    Failed,    // the store answered but could not hand out the key
    NotFound,
    Found,
};

struct StoredKey {
    SecretLookup state = SecretLookup::NoStore;
    QByteArray key;
};

StoredKey LookupStoredKey(int keyLength);
bool StoreKey(const QByteArray& key);

}  // namespace velomin::platform
