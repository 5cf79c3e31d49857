// Per-user protection of a byte string: only the same user account on the
// same computer can unprotect it. Authenticated encryption under a random key
// of the user's own; any doubt about the key or the data fails closed.
#pragma once

#include <QByteArray>

#include <optional>

namespace velomin::platform {

std::optional<QByteArray> ProtectData(const QByteArray& clear);
std::optional<QByteArray> UnprotectData(const QByteArray& protectedData);

}  // namespace velomin::platform
