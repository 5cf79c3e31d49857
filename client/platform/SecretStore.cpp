#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>

namespace velomin::platform {
namespace {

const SecretSchema kSchema = {
    "org.kestoval.DataProtectionKey",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// Without a session bus address GLib would try to autolaunch one; we only
// talk to a bus that the desktop session already runs.
bool sessionBusReachable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    Error error(raw);
    if (!bus) return false;
    // Losing the bus must not end the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    return true;
}

bool noServiceOnBus(const GError* e) {
    return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// The store may restart between our rare calls; a cached proxy would then
// hold a session the new store does not know.
struct Disconnect {
    ~Disconnect() { secret_service_disconnect(); }
};

}  // namespace

StoredKey LookupStoredKey(int keyLength) {
    if (!sessionBusReachable()) return {};
    Disconnect disconnect;
    GHashTable* attributes = secret_attributes_build(&kSchema, "application", "kestoval", "purpose",
                                                     "data-protection-key", nullptr);
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(
        nullptr, &kSchema, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &raw);
    g_hash_table_unref(attributes);
    Error error(raw);
    if (error) return {noServiceOnBus(error.get()) ? SecretLookup::NoStore : SecretLookup::Failed, {}};
    if (!items) return {SecretLookup::NotFound, {}};

    StoredKey result{SecretLookup::Failed, {}};
    // A locked item, a missing secret or a malformed key is still a key we
    // cannot read: never replace it with a new one.
    auto* item = static_cast<SecretItem*>(items->data);
    if (!secret_item_get_locked(item)) {
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize len = 0;
            const gchar* text = secret_value_get(value, &len);
            const QByteArray key =
                QByteArray::fromBase64(QByteArray(text, static_cast<qsizetype>(len)),
                                       QByteArray::AbortOnBase64DecodingErrors);
            if (key.size() == keyLength) result = {SecretLookup::Found, key};
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

bool StoreKey(const QByteArray& key) {
    if (!sessionBusReachable()) return false;
    Disconnect disconnect;
    GError* raw = nullptr;
    const gboolean ok = secret_password_store_sync(
        &kSchema, SECRET_COLLECTION_DEFAULT, "kestoval data protection key", key.toBase64().constData(),
        nullptr, &raw, "application", "kestoval", "purpose", "data-protection-key", nullptr);
    Error error(raw);
    return ok && !error;
}

}  // namespace velomin::platform
