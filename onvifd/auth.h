/* onvifd's logins: the accounts of the system settings, checked by
 * WS-Security UsernameToken (PasswordDigest) or HTTP digest (MD5, qop auth).
 * Comparisons take constant time and an unknown user costs what a known one
 * does; used nonces are kept in bounded tables. */
#ifndef ONVIFD_AUTH_H
#define ONVIFD_AUTH_H

#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ONVIFD_AUTH_REALM "onvifd"

/* The clock of the checks (wall time: tokens carry their creation time);
 * tests step their own. */
typedef time_t (*onvifd_clock_t)(void);
void onvifd_auth_set_clock(onvifd_clock_t clock);

/* 1 when the system settings hold an account (read through the link,
 * kept for at most 2 s). */
int onvifd_auth_required(void);

/* 0 when the token names an account and its digest, Created and nonce
 * hold; -1 otherwise (PasswordText included). */
int onvifd_wsse_verify(const char *user, const char *password_type, const char *password,
                       const char *nonce_b64, const char *created);

/* A fresh digest challenge, the value of WWW-Authenticate. */
void onvifd_digest_challenge(char *out, size_t out_size);
/* 0 when the Authorization value (after "Digest ") answers an open
 * challenge of ours for an account; method and uri of the request. */
int onvifd_digest_verify(const char *method, const char *uri, const char *authorization);

/* Forgets accounts, nonces and challenges (tests). */
void onvifd_auth_reset(void);

#ifdef __cplusplus
}
#endif

#endif
