/* The client side of the local link. Replies may arrive in several writes
 * and be longer than one receive: the exchange reads until the buffer holds
 * one whole JSON value, so a reply is never taken cut. */
#include "link.h"

#include <cJSON.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* Applies only after a failed connect; a failed send or receive goes straight to the next attempt. */
int onvifd_link_retry_pause_ms = 1000;

static void pause_ms(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  /* nanosleep writes the time still left back into ts, so a wait cut short by a signal goes on
     with the rest. */
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

/* Opens nothing; the first request connects. sock starts at -1 because 0 is a valid descriptor,
   which ipc_client_disconnect would otherwise close. */
int ipc_client_init(IPC_localclientContext *ctx, const char *socket_path) {
  if (!ctx) {
    fprintf(stderr, "Error: IPC_localclientContext is NULL\n");
    return -1;
  }
  if (!socket_path) {
    fprintf(stderr, "Error: socket_path is NULL\n");
    return -1;
  }
  ctx->sock = -1;
  ctx->connected = 0;
  ctx->received = 0;
  ctx->reply[0] = '\0';
  snprintf(ctx->socket_path, sizeof ctx->socket_path, "%s", socket_path);
  pthread_mutex_init(&ctx->lock, NULL);
  return 0;
}

int ipc_client_connect(IPC_localclientContext *ctx) {
  if (ctx->connected) return 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    perror("socket creation failed");
    return -1;
  }
  /* Bounds each single send or receive at 5 s, so a silent peer cannot hold the context's lock for
     good. */
  struct timeval tv = {5, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) < 0) {
    perror("setsockopt(SO_SNDTIMEO) failed");
    close(fd);
    return -1;
  }
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0) {
    perror("setsockopt(SO_RCVTIMEO) failed");
    close(fd);
    return -1;
  }
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  /* sun_path is much shorter than ctx->socket_path; the precision leaves room for the terminator. */
  snprintf(addr.sun_path, sizeof addr.sun_path, "%.*s", (int)sizeof addr.sun_path - 1, ctx->socket_path);
  if (connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
    perror("connect failed");
    close(fd);
    ctx->sock = -1;
    return -1;
  }
  ctx->sock = fd;
  ctx->connected = 1;
  ctx->received = 0;
  ctx->reply[0] = '\0';
  for (int i = 0; i < 3; i++) printf("Connected to [%s] server\n", ctx->socket_path);
  return 0;
}

/* Also run after a failed send or receive, so that a late reply to the old request cannot be read
   as the answer to the next one. */
void ipc_client_disconnect(IPC_localclientContext *ctx) {
  if (ctx->sock >= 0) close(ctx->sock);
  ctx->sock = -1;
  ctx->connected = 0;
  ctx->received = 0;
  printf("Disconnected from server\n");
}

/* Braces and brackets share one depth counter, and those inside strings do not count. For
   {"a":"}"} the brace in the string is skipped and the last one brings depth to 0, giving 9;
   {"a":[1 gives 0, and OK gives -1. */
long onvifd_json_value_end(const char *text, size_t len) {
  size_t i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) i++;
  if (i == len) return 0;
  if (text[i] != '{' && text[i] != '[') return -1;
  int depth = 0, in_string = 0;
  for (; i < len; i++) {
    char c = text[i];
    if (in_string) {
      /* Steps over the escaped character, so \" does not end the string. A backslash at the very
         end of the text ends the loop, and the value counts as incomplete. */
      if (c == '\\') i++;
      else if (c == '"') in_string = 0;
      continue;
    }
    if (c == '"') in_string = 1;
    else if (c == '{' || c == '[') depth++;
    else if (c == '}' || c == ']') {
      if (--depth == 0) return (long)(i + 1);
    }
  }
  return 0;
}

/* One attempt's receive: 1 a whole value, 0 the attempt failed. */
static int receive_reply(IPC_localclientContext *ctx) {
  ctx->received = 0;
  ctx->reply[0] = '\0';
  time_t start = time(NULL);
  for (;;) {
    /* Looked at between receives, this also stops a peer that keeps sending without ever finishing
       a value. A receive already begun can still run its own 5 s beyond it. */
    if (time(NULL) - start > 4) {
      printf("Receive timeout\n");
      return 0;
    }
    if (ctx->received >= ONVIFD_REPLY_MAX) {
      printf("Reply too long\n");
      return 0;
    }
    ssize_t n = recv(ctx->sock, ctx->reply + ctx->received, (size_t)(ONVIFD_REPLY_MAX - ctx->received), 0);
    if (n > 0) {
      ctx->received += (int)n;
      ctx->reply[ctx->received] = '\0';
      long end = onvifd_json_value_end(ctx->reply, (size_t)ctx->received);
      /* Not JSON at all: nothing more to wait for, the caller reads it as
       * empty. */
      if (end != 0) return 1;
      continue;
    }
    if (n == 0) {
      printf("Server closed connection\n");
      return 0;
    }
    /* A time-out or a signal is no failure yet: the check at the top of the loop decides whether
       to go on. */
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    perror("recv failed");
    return 0;
  }
}

/* The lock is held over all attempts and their pauses, so other callers of this context wait. The
   length returned is that of the reply received, even when out took less; out is "" after a
   failure. */
int ipc_local_request(IPC_localclientContext *ctx, const char *path, const char *json, char *out,
                      size_t out_size) {
  if (!ctx || !path || !json) return -1;
  if (out && out_size) out[0] = '\0';
  char request[4096];
  snprintf(request, sizeof request, "%s?%s\n%s", path, "local", json);
  int result = -1;
  pthread_mutex_lock(&ctx->lock);
  for (int attempt = 0; attempt < 3; attempt++) {
    if (!ctx->connected && ipc_client_connect(ctx) != 0) {
      /* No pause follows the last attempt: three failed connects cost two pauses. */
      if (attempt < 2) pause_ms(onvifd_link_retry_pause_ms);
      continue;
    }
    /* MSG_NOSIGNAL makes a connection closed by the peer an error here instead of a SIGPIPE that
       would end the process. */
    if (send(ctx->sock, request, strlen(request), MSG_NOSIGNAL) < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) printf("Send timeout\n");
      else perror("send failed");
      ipc_client_disconnect(ctx);
      continue;
    }
    if (!receive_reply(ctx)) {
      ipc_client_disconnect(ctx);
      continue;
    }
    if (out && out_size) snprintf(out, out_size, "%s", ctx->reply);
    result = ctx->received;
    break;
  }
  pthread_mutex_unlock(&ctx->lock);
  return result;
}

static IPC_localclientContext vidcore_link;
static IPC_localclientContext web_link;

void onvifd_link_setup(const char *vidcore_socket, const char *web_socket) {
  ipc_client_init(&vidcore_link, vidcore_socket);
  ipc_client_init(&web_link, web_socket);
}

/* Parsing and printing again turns away text that is not JSON and drops its line breaks. A failed
   exchange is seen as length 0 with out empty; -1 means bad arguments, bad JSON or no memory. */
int onvifd_local_request(const char *group, const char *json, char *out, size_t out_size) {
  if (!out || !out_size) return -1;
  out[0] = '\0';
  cJSON *tree = json ? cJSON_Parse(json) : NULL;
  if (!tree) return -1;
  char *compact = cJSON_PrintUnformatted(tree);
  cJSON_Delete(tree);
  if (!compact) return -1;
  IPC_localclientContext *ctx = (group && strcmp(group, "network") == 0) ? &web_link : &vidcore_link;
  ipc_local_request(ctx, "/local", compact, out, out_size);
  free(compact);
  return (int)strlen(out);
}

/* All calls through onvifd_vidcore_call pass here, so a replacement can answer without any socket. */
static onvifd_request_hook_t request_hook = onvifd_local_request;

void onvifd_set_request_hook(onvifd_request_hook_t hook) { request_hook = hook ? hook : onvifd_local_request; }

int onvifd_vidcore_call(const char *group, const char *json, char *out, size_t out_size) {
  return request_hook(group, json, out, out_size);
}
