// What answers show of the secrets they carry: the one masking of every
// answer that holds a stored secret and goes to a caller elsewhere than on
// the device (the LAN reaches vidcore's API and the web service without a
// login). The value of every name that says it is a secret (in JSON
// members, form fields, query parameters, XML elements and attributes,
// HTML inputs and HTTP headers) and the login of every URL read
// "********"; what a caller sends back as it was shown keeps the stored
// value.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// What a masked secret reads.
constexpr const char *kSecretMask = "********";

// Whether a name (a JSON member's, a form field's, a query parameter's, an
// XML element's or attribute's, the name of an HTML input) says its value
// is a secret. The name is split into words at punctuation, at digits and
// where the case changes ("onvif_password", "rtspPwd", "X-Api-Key",
// "ns:AuthKey", "APIKey2"); it is a secret when its last word is password,
// passwd, passphrase, pwd, psw, pass, psk, secret, token, key or apikey, or
// a last word run together in one case ends in one of the longer ones
// ("userpassword", "wpapsk", "accesstoken"). The words around decide:
// "token_enabled", "key_length", "passwords", "hotkey", "bypass" are not
// secrets, nor are the references a camera names tokens (its profile,
// preset, source, configuration and node tokens).
bool secret_name(const std::string &name);
// Whether an HTTP header carries a login, a key or a session: a secret
// name, a name with the word "auth" or "authorization", or Cookie (any
// case).
bool secret_header_name(const std::string &name);

// The document with the value of every member of a secret name, at any
// depth, masked where it holds one (a non-empty string, a number, a
// non-empty object or array; null, "", true and false stay as they are),
// and every URL text in it with its login and the values of its secret
// query parameters masked.
Json mask_secrets(Json doc);
// A document sent back after it was shown masked keeps the stored values
// wherever it sends the mask: a member of a secret name that reads
// "********" takes the stored value at the same place (objects by member
// name, arrays by position), and a URL text takes back the login and the
// query values it shows masked (keep_secret_url).
void keep_secrets(Json &sent, const Json &stored);

// A header list [{"name", "value"}...] with the values of those headers
// masked.
Json mask_secret_headers(Json headers);
// A header list sent back with masked values keeps the stored values: the
// n-th masked header of a name takes the value of the n-th stored header
// of that name (any case).
void keep_secret_headers(Json &headers, const Json &stored);

// A URL with its login ("scheme://********:********@host") and the value of
// every query parameter of a secret name (the name as written or
// percent-decoded; an empty value stays empty) masked.
std::string mask_secret_url(const std::string &url);
// A URL sent back with masked parts keeps the stored ones while it names
// the stored URL's scheme, host and port: a masked login takes the stored
// login, and the n-th masked parameter of a name the value of the n-th
// parameter of that name in the stored URL. Toward another place the mask
// stays as it was sent: a stored secret never follows a URL elsewhere.
std::string keep_secret_url(const std::string &url, const std::string &stored);

// A request body with the value of every field of a secret name masked:
// a JSON text as mask_secrets masks its document; an XML or HTML text's
// elements of a secret name (without their prefix) that hold text alone or
// one CDATA section, its attributes of a secret name, and the "value" of
// an element whose "name" is a secret name or whose "type" is "password"
// (an HTML input); otherwise each name=value field of a form (split at '&'
// and at line ends). An empty value stays empty, and a text with nothing
// to hide is shown as it is.
std::string mask_secret_body_text(const std::string &text);
// A body sent back with masked values keeps the stored values: the masked
// form of the stored text itself gives the stored text back byte for byte;
// in any other JSON text as keep_secrets keeps a document's, and in XML
// and form texts the n-th masked value of a name takes the n-th stored
// value of that name.
std::string keep_secret_body_text(const std::string &text, const std::string &stored);
