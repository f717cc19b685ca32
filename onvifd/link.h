/* onvifd's link to vidcore's local socket and to the web service's: one
 * JSON request, one JSON reply, on a connection kept between requests. */
#ifndef ONVIFD_LINK_H
#define ONVIFD_LINK_H

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A reply is one whole JSON value, read across as many receives as it
 * takes; more than this is refused (the link then reads as empty). */
#define ONVIFD_REPLY_MAX (64 * 1024)

typedef struct IPC_localclientContext {
  char socket_path[1024];
  int sock;
  int connected;
  char reply[ONVIFD_REPLY_MAX + 1];
  int received;
  pthread_mutex_t lock; /* one exchange at a time per context */
} IPC_localclientContext;

int ipc_client_init(IPC_localclientContext *ctx, const char *socket_path);
int ipc_client_connect(IPC_localclientContext *ctx);
void ipc_client_disconnect(IPC_localclientContext *ctx);
/* Sends "<path>?local\n<json>", copies the reply into out (cut to
 * out_size - 1); returns the reply's length or -1 after three attempts. */
int ipc_local_request(IPC_localclientContext *ctx, const char *path, const char *json, char *out,
                      size_t out_size);

/* The pause between two attempts (1000 ms; tests shorten it). */
extern int onvifd_link_retry_pause_ms;

/* The two links: vidcore, and the web service (group "network"). */
void onvifd_link_setup(const char *vidcore_socket, const char *web_socket);
int onvifd_local_request(const char *group, const char *json, char *out, size_t out_size);
typedef int (*onvifd_request_hook_t)(const char *group, const char *json, char *out, size_t out_size);
void onvifd_set_request_hook(onvifd_request_hook_t hook);
int onvifd_vidcore_call(const char *group, const char *json, char *out, size_t out_size);

/* Length of the first whole JSON value at the start of text (leading white
 * space counted), 0 while it is not complete, -1 when text starts with no
 * object or array. */
long onvifd_json_value_end(const char *text, size_t len);

#ifdef __cplusplus
}
#endif

#endif
