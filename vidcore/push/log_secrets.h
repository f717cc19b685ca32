// The secrets of the push targets (stream keys, passphrases, publisher
// passwords) that no log line may show: our own lines and what the
// transport libraries print through our log callbacks write each as "****".
#pragma once

#include <string>

// Registers a secret while a stream uses it (an empty one is ignored); a
// secret registered twice stays until it is removed twice.
void log_secrets_add(const std::string &secret);
void log_secrets_remove(const std::string &secret);
// Every occurrence of the secret in the text written as "****".
std::string mask_secret(std::string text, const std::string &secret);
// The value of every "passphrase=" option in the text written as "****".
void mask_passphrase_options(std::string &text);
// Every registered secret in the text written as "****".
std::string mask_registered_secrets(std::string text);
