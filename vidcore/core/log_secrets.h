// The secrets of the push targets (stream keys, passphrases, publisher
// passwords) that no log line may show: our own lines and what the
// transport libraries print through our log callbacks write each as "****".
#pragma once

#include <string>
#include <vector>

// Registers a secret while a stream uses it (an empty one is ignored); a
// secret registered twice stays until it is removed twice.
void log_secrets_add(const std::string &secret);
void log_secrets_remove(const std::string &secret);
// Every occurrence of the secret in the text written as "****".
std::string mask_secret(std::string text, const std::string &secret);
// The value of every "passphrase=" option in the text written as shown
// ("****" in the log); an empty value stays empty.
void mask_passphrase_options(std::string &text, const char *shown = "****");
// The value of every "passphrase=" option in the text, in order.
std::vector<std::string> passphrase_options(const std::string &text);
// Every "passphrase=" option of the text whose value is shown written with
// the value of the same option (by position) in from, where from has one.
void restore_passphrase_options(std::string &text, const std::string &from, const char *shown);
// Every registered secret in the text written as "****".
std::string mask_registered_secrets(std::string text);
