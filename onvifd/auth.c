#include "auth.h"

#include <ctype.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vc.h"

#define MAX_ACCOUNTS 16
#define ACCOUNTS_FOR 2         /* seconds an account list is trusted */
#define CREATED_SKEW 300       /* a token's Created within 5 min of now */
/* A used token nonce is kept until its token's Created has left the window
 * (the token is refused as stale from then on), and never given up before:
 * with the table full of tokens still inside their windows a new token is
 * refused rather than an old one forgotten, which would let a recorded
 * token be replayed. Only tokens that passed their digest are kept, so only
 * an account's holder can fill it; 16384 tokens in ten minutes is more
 * than any client of ours sends. Each account holds at most its share of
 * the table (the whole table over the number of accounts), and past it
 * only its own new tokens are refused: one account's client cannot shut
 * the others out. Each nonce has two buckets and goes into the one with
 * room, which keeps the buckets even. */
#define NONCE_BUCKETS 2048
#define NONCES_PER_BUCKET 8
#define NONCE_CAPACITY (NONCE_BUCKETS * NONCES_PER_BUCKET)
/* The accounts that hold kept nonces: those of the list, and a few more
 * that a changed list dropped while their nonces are still kept. */
#define NONCE_OWNERS (4 * MAX_ACCOUNTS)
/* Digest challenges: those handed out and not yet answered, in a pool of
 * their own that requests without a login may churn (the oldest gives
 * way); a challenge answered with a good login moves to the pool of logins
 * in use, which only other good logins take room in. */
#define CHALLENGES_OPEN 256
#define CHALLENGES_IN_USE 256
#define CHALLENGE_FOR 300

typedef struct {
  char user[64];
  char pass[128];
} account_t;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static onvifd_clock_t clock_fn = NULL;
static account_t accounts[MAX_ACCOUNTS];
static int account_count = 0;
static int accounts_loaded = 0;
static time_t accounts_at = 0;

typedef struct {
  unsigned char hash[16];
  uint64_t owner; /* the account's name, hashed (owner_of) */
  time_t until;   /* 0: a free slot */
} token_nonce_t;
static token_nonce_t token_nonces[NONCE_BUCKETS][NONCES_PER_BUCKET];

/* How many kept nonces each account holds, counted afresh in the first
 * call of each second (the kept nonces leave their windows by the second)
 * and counted up with each nonce kept in between. */
typedef struct {
  uint64_t owner;
  int count;
} nonce_owner_t;
static nonce_owner_t nonce_owners[NONCE_OWNERS];
static int nonce_owner_count = 0;
static time_t nonce_owners_at = 0;

typedef struct {
  char nonce[33];
  time_t issued;
  time_t last_used;
  unsigned long last_nc;
  int open;
} challenge_t;
static challenge_t challenges_open[CHALLENGES_OPEN];
static challenge_t challenges_in_use[CHALLENGES_IN_USE];

static time_t now(void) { return clock_fn ? clock_fn() : time(NULL); }

void onvifd_auth_set_clock(onvifd_clock_t c) { clock_fn = c; }

void onvifd_auth_reset(void) {
  pthread_mutex_lock(&lock);
  account_count = 0;
  accounts_loaded = 0;
  accounts_at = 0;
  memset(token_nonces, 0, sizeof token_nonces);
  nonce_owner_count = 0;
  nonce_owners_at = 0;
  memset(challenges_open, 0, sizeof challenges_open);
  memset(challenges_in_use, 0, sizeof challenges_in_use);
  pthread_mutex_unlock(&lock);
}

/* Reads the accounts afresh when the last read is older than 2 s. The
 * exchange runs outside the lock; a failed read keeps the last list (and
 * is not tried again for 2 s), so a busy or garbling vidcore opens nothing
 * and slows no request more than once in a while. */
static void refresh_accounts(void) {
  pthread_mutex_lock(&lock);
  time_t t = now();
  int fresh = accounts_at != 0 && t - accounts_at <= ACCOUNTS_FOR && t >= accounts_at;
  if (!fresh) accounts_at = t; /* one reader at a time; the others keep the list */
  pthread_mutex_unlock(&lock);
  if (fresh) return;
  cJSON *reply = vc_get_sys_all_info();
  const cJSON *list = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(reply, "data"), "accounts");
  /* The settings hold an array of accounts (none in the factory's); a
   * document without the key has none, anything else there is garbled. */
  if (!cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(reply, "data")) || (list && !cJSON_IsArray(list))) {
    cJSON_Delete(reply);
    return;
  }
  account_t read[MAX_ACCOUNTS];
  int n = 0;
  const cJSON *a;
  cJSON_ArrayForEach(a, list) {
    const char *u = vc_str(a, "username", NULL);
    const char *p = vc_str(a, "password", NULL);
    if (!u || !*u || !p || n == MAX_ACCOUNTS) continue;
    snprintf(read[n].user, sizeof read[n].user, "%s", u);
    snprintf(read[n].pass, sizeof read[n].pass, "%s", p);
    n++;
  }
  cJSON_Delete(reply);
  pthread_mutex_lock(&lock);
  memcpy(accounts, read, sizeof(account_t) * (size_t)n);
  account_count = n;
  accounts_loaded = 1;
  accounts_at = now();
  pthread_mutex_unlock(&lock);
}

int onvifd_auth_required(void) {
  refresh_accounts();
  pthread_mutex_lock(&lock);
  /* Until the settings have been read once, nobody is let in unasked. */
  int required = !accounts_loaded || account_count > 0;
  pthread_mutex_unlock(&lock);
  return required;
}

/* The password of user, or a stand-in of the same shape when there is no
 * such account: the caller's work is the same either way. */
static int password_of(const char *user, char *out, size_t out_size) {
  int found = 0;
  pthread_mutex_lock(&lock);
  for (int i = 0; i < account_count; i++) {
    size_t ul = strlen(accounts[i].user);
    if (strlen(user) == ul && CRYPTO_memcmp(accounts[i].user, user, ul) == 0 && !found) {
      snprintf(out, out_size, "%s", accounts[i].pass);
      found = 1;
    }
  }
  pthread_mutex_unlock(&lock);
  if (!found) snprintf(out, out_size, "%s", "-no-such-account-");
  return found;
}

static int digest(const EVP_MD *md, const unsigned char *const parts[], const size_t lens[], int n,
                  unsigned char *out, unsigned int *out_len) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  int ok = ctx && EVP_DigestInit_ex(ctx, md, NULL);
  for (int i = 0; ok && i < n; i++) ok = EVP_DigestUpdate(ctx, parts[i], lens[i]);
  ok = ok && EVP_DigestFinal_ex(ctx, out, out_len);
  EVP_MD_CTX_free(ctx);
  return ok ? 0 : -1;
}

/* "YYYY-MM-DDThh:mm:ss[.frac](Z|±hh:mm)" to seconds since the epoch. */
static int parse_created(const char *s, time_t *out) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  int used = 0;
  if (sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
             &tm.tm_sec, &used) != 6)
    return -1;
  const char *p = s + used;
  if (*p == '.')
    for (p++; isdigit((unsigned char)*p); p++) {
    }
  long offset = 0;
  if (*p == 'Z') {
    p++;
  } else if (*p == '+' || *p == '-') {
    int hh, mm;
    if (sscanf(p + 1, "%2d:%2d", &hh, &mm) != 2) return -1;
    offset = (hh * 3600L + mm * 60L) * (*p == '+' ? 1 : -1);
    p += 6;
  }
  if (*p) return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  time_t t = timegm(&tm);
  if (t == (time_t)-1) return -1;
  *out = t - offset;
  return 0;
}

/* FNV-1a of an account's name. */
static uint64_t owner_of(const char *user) {
  uint64_t h = 1469598103934665603ULL;
  for (const unsigned char *p = (const unsigned char *)user; *p; p++) h = (h ^ *p) * 1099511628211ULL;
  return h;
}

/* The count of an account's kept nonces; NULL when NONCE_OWNERS accounts
 * already hold some. Under the lock. */
static nonce_owner_t *owner_entry(uint64_t owner) {
  for (int i = 0; i < nonce_owner_count; i++)
    if (nonce_owners[i].owner == owner) return &nonce_owners[i];
  if (nonce_owner_count == NONCE_OWNERS) return NULL;
  nonce_owner_t *e = &nonce_owners[nonce_owner_count++];
  e->owner = owner;
  e->count = 0;
  return e;
}

/* Counts every account's kept nonces of the table afresh at time t, freeing
 * the slots whose windows have ended. Under the lock. */
static void count_owners(time_t t) {
  nonce_owner_count = 0;
  for (int b = 0; b < NONCE_BUCKETS; b++)
    for (int i = 0; i < NONCES_PER_BUCKET; i++) {
      token_nonce_t *e = &token_nonces[b][i];
      if (!e->until) continue;
      if (e->until < t) {
        e->until = 0;
        continue;
      }
      nonce_owner_t *o = owner_entry(e->owner);
      if (o) o->count++;
    }
  nonce_owners_at = t;
}

/* Records the nonce of a token of `user` created at `created`; -1 when it
 * is a replay, or when there is no room to remember it until its window
 * ends: the table is full, or the account holds its share of it. */
static int note_token_nonce(const char *user, const unsigned char *nonce, size_t len, time_t created) {
  unsigned char h[32];
  unsigned int hl = 0;
  const unsigned char *parts[] = {nonce};
  size_t lens[] = {len};
  if (digest(EVP_sha256(), parts, lens, 1, h, &hl) != 0) return -1;
  const uint64_t owner = owner_of(user);
  time_t t = now();
  token_nonce_t *buckets[2] = {token_nonces[(h[0] | (h[1] << 8)) % NONCE_BUCKETS],
                               token_nonces[(h[2] | (h[3] << 8)) % NONCE_BUCKETS]};
  int replay = 0;
  int free_count[2] = {0, 0};
  token_nonce_t *first_free[2] = {NULL, NULL};
  pthread_mutex_lock(&lock);
  if (nonce_owners_at != t) count_owners(t);
  nonce_owner_t *held = owner_entry(owner);
  const int share = NONCE_CAPACITY / (account_count > 0 ? account_count : 1);
  const int over_share = !held || held->count >= share;
  for (int b = 0; b < 2; b++)
    for (int i = 0; i < NONCES_PER_BUCKET; i++) {
      token_nonce_t *e = &buckets[b][i];
      if (e->until && e->until >= t) {
        if (memcmp(e->hash, h + 4, sizeof e->hash) == 0) replay = 1;
      } else {
        free_count[b]++;
        if (!first_free[b]) first_free[b] = e;
      }
    }
  token_nonce_t *free_slot = free_count[1] > free_count[0] ? first_free[1] : first_free[0];
  const int kept = !replay && !over_share && free_slot;
  if (kept) {
    memcpy(free_slot->hash, h + 4, sizeof free_slot->hash);
    free_slot->owner = owner;
    free_slot->until = created + CREATED_SKEW;
    held->count++;
  }
  pthread_mutex_unlock(&lock);
  if (!replay && over_share)
    fprintf(stderr, "onvifd: token of %s refused, the account holds its share of kept nonces (%d)\n", user, share);
  else if (!replay && !free_slot)
    fprintf(stderr, "onvifd: token refused, every kept nonce is still inside its window\n");
  return kept ? 0 : -1;
}

static int base64_decode(const char *in, unsigned char *out, size_t out_size) {
  size_t len = strlen(in);
  if (len == 0 || len % 4 != 0 || len / 4 * 3 > out_size) return -1;
  int n = EVP_DecodeBlock(out, (const unsigned char *)in, (int)len);
  if (n < 0) return -1;
  if (len >= 1 && in[len - 1] == '=') n--;
  if (len >= 2 && in[len - 2] == '=') n--;
  return n;
}

int onvifd_wsse_verify(const char *user, const char *password_type, const char *password,
                       const char *nonce_b64, const char *created) {
  if (!user || !password || !nonce_b64 || !created || !password_type) return -1;
  /* A suffix match: some clients send the type without its URI part. */
  size_t tl = strlen(password_type);
  if (tl < 14 || strcmp(password_type + tl - 14, "PasswordDigest") != 0) return -1;
  time_t when;
  if (parse_created(created, &when) != 0) return -1;
  time_t t = now();
  if (when > t + CREATED_SKEW || when < t - CREATED_SKEW) return -1;
  unsigned char nonce[96];
  int nl = base64_decode(nonce_b64, nonce, sizeof nonce);
  if (nl <= 0) return -1;
  unsigned char given[32];
  int gl = base64_decode(password, given, sizeof given);
  char pass[128];
  int known = password_of(user, pass, sizeof pass);
  unsigned char want[32];
  unsigned int wl = 0;
  const unsigned char *parts[] = {nonce, (const unsigned char *)created, (const unsigned char *)pass};
  size_t lens[] = {(size_t)nl, strlen(created), strlen(pass)};
  if (digest(EVP_sha1(), parts, lens, 3, want, &wl) != 0) return -1;
  int match = gl == (int)wl && CRYPTO_memcmp(given, want, wl) == 0;
  OPENSSL_cleanse(pass, sizeof pass);
  if (!known || !match) return -1;
  return note_token_nonce(user, nonce, (size_t)nl, when);
}

/* A closed or expired slot of the pool, else the one used longest ago. */
static challenge_t *oldest_slot(challenge_t *pool, int n, time_t t) {
  challenge_t *slot = &pool[0];
  for (int i = 0; i < n; i++) {
    if (!pool[i].open || t - pool[i].issued > CHALLENGE_FOR) return &pool[i];
    if (pool[i].last_used < slot->last_used) slot = &pool[i];
  }
  return slot;
}

static challenge_t *find_challenge(challenge_t *pool, int n, const char *nonce) {
  for (int i = 0; i < n; i++)
    if (pool[i].open && strcmp(pool[i].nonce, nonce) == 0) return &pool[i];
  return NULL;
}

void onvifd_digest_challenge(char *out, size_t out_size) {
  unsigned char raw[16];
  char nonce[33];
  if (RAND_bytes(raw, sizeof raw) != 1) memset(raw, 0, sizeof raw);
  for (int i = 0; i < 16; i++) sprintf(nonce + 2 * i, "%02x", raw[i]);
  time_t t = now();
  pthread_mutex_lock(&lock);
  challenge_t *slot = oldest_slot(challenges_open, CHALLENGES_OPEN, t);
  memset(slot, 0, sizeof *slot);
  snprintf(slot->nonce, sizeof slot->nonce, "%s", nonce);
  slot->issued = t;
  slot->last_used = t;
  slot->open = 1;
  pthread_mutex_unlock(&lock);
  snprintf(out, out_size, "Digest realm=\"%s\", qop=\"auth\", nonce=\"%s\", algorithm=MD5", ONVIFD_AUTH_REALM,
           nonce);
}

/* The value of key in a digest header, quoted or not, into out. */
static int header_value(const char *h, const char *key, char *out, size_t out_size) {
  size_t kl = strlen(key);
  const char *p = h;
  while (*p) {
    while (*p == ' ' || *p == ',' || *p == '\t') p++;
    const char *k = p;
    while (*p && *p != '=' && *p != ',') p++;
    size_t this_len = (size_t)(p - k);
    while (this_len && k[this_len - 1] == ' ') this_len--;
    if (*p != '=') continue;
    p++;
    while (*p == ' ') p++;
    char buf[512];
    size_t n = 0;
    if (*p == '"') {
      for (p++; *p && *p != '"'; p++) {
        if (*p == '\\' && p[1]) p++;
        if (n + 1 < sizeof buf) buf[n++] = *p;
      }
      if (*p == '"') p++;
    } else {
      for (; *p && *p != ','; p++)
        if (n + 1 < sizeof buf && *p != ' ') buf[n++] = *p;
    }
    buf[n] = '\0';
    if (this_len == kl && strncasecmp(k, key, kl) == 0) {
      snprintf(out, out_size, "%s", buf);
      return 0;
    }
  }
  return -1;
}

static void md5_hex(const char *const parts[], int n, char out[33]) {
  const unsigned char *p[12];
  size_t l[12];
  for (int i = 0; i < n; i++) {
    p[i] = (const unsigned char *)parts[i];
    l[i] = strlen(parts[i]);
  }
  unsigned char h[16];
  unsigned int hl = 0;
  if (digest(EVP_md5(), p, l, n, h, &hl) != 0) memset(h, 0, sizeof h);
  for (int i = 0; i < 16; i++) sprintf(out + 2 * i, "%02x", h[i]);
}

int onvifd_digest_verify(const char *method, const char *uri, const char *authorization) {
  if (!method || !authorization) return -1;
  char user[64], realm[64], nonce[64], duri[512], response[64], qop[16], nc[16], cnonce[128], alg[16];
  if (header_value(authorization, "username", user, sizeof user) || header_value(authorization, "realm", realm, sizeof realm) ||
      header_value(authorization, "nonce", nonce, sizeof nonce) || header_value(authorization, "uri", duri, sizeof duri) ||
      header_value(authorization, "response", response, sizeof response) ||
      header_value(authorization, "qop", qop, sizeof qop) || header_value(authorization, "nc", nc, sizeof nc) ||
      header_value(authorization, "cnonce", cnonce, sizeof cnonce))
    return -1;
  if (header_value(authorization, "algorithm", alg, sizeof alg) == 0 && strcasecmp(alg, "MD5") != 0) return -1;
  if (strcmp(qop, "auth") != 0 || strcmp(realm, ONVIFD_AUTH_REALM) != 0 || strlen(response) != 32) return -1;
  if (uri && strcmp(uri, duri) != 0) return -1;
  char *end = NULL;
  unsigned long count = strtoul(nc, &end, 16);
  if (!*nc || *end) return -1;

  char pass[128];
  int known = password_of(user, pass, sizeof pass);
  char ha1[33], ha2[33], want[33];
  const char *p1[] = {user, ":", realm, ":", pass};
  md5_hex(p1, 5, ha1);
  OPENSSL_cleanse(pass, sizeof pass);
  const char *p2[] = {method, ":", duri};
  md5_hex(p2, 3, ha2);
  const char *p3[] = {ha1, ":", nonce, ":", nc, ":", cnonce, ":", qop, ":", ha2};
  md5_hex(p3, 11, want);
  int match = CRYPTO_memcmp(want, response, 32) == 0;
  if (!known || !match) return -1;

  /* The nonce must be one of ours, open, and its count rising. A
   * challenge's first good answer moves it out of the pool that requests
   * without a login churn. */
  time_t t = now();
  int ok = 0;
  pthread_mutex_lock(&lock);
  challenge_t *c = find_challenge(challenges_in_use, CHALLENGES_IN_USE, nonce);
  int in_use = c != NULL;
  if (!c) c = find_challenge(challenges_open, CHALLENGES_OPEN, nonce);
  if (c && t - c->issued > CHALLENGE_FOR) {
    c->open = 0;
  } else if (c && count > c->last_nc) {
    c->last_nc = count;
    c->last_used = t;
    ok = 1;
    if (!in_use) {
      challenge_t *to = oldest_slot(challenges_in_use, CHALLENGES_IN_USE, t);
      *to = *c;
      c->open = 0;
    }
  }
  pthread_mutex_unlock(&lock);
  return ok ? 0 : -1;
}
