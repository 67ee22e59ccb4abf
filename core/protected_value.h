// The protected form of a secret settings value (the Proxy value, which may carry a user name
// and password): encrypted with libsodium's crypto_secretbox under a key that belongs to the
// current user ($XDG_CONFIG_HOME/vornplayer/secret.key, default ~/.config; the file is made
// with mode 0600 in a folder of mode 0700 on first use). Stored as "enc1:" followed by the
// base64 of nonce and cipher text, so a clear-text value written by hand is told apart and
// still read as it stands. The clear text is never logged. Any thread.
#pragma once

#include <QString>

#include <optional>

namespace vorn {

// The key file's full path.
QString protectedValueKeyFile();

// True when text is in the protected form (begins with the marker).
bool isProtectedValue(const QString& text);

// The protected form of clear; nullopt when the key file cannot be read or made.
std::optional<QString> protectValue(const QString& clear);

// The clear text of a stored value: a value without the marker as it stands; a protected value
// decrypted; a protected value that does not decrypt (another user's key, a damaged value, no
// key) gives the empty text, never the stored text.
QString unprotectValue(const QString& stored);

} // namespace vorn
