#include "discovery.h"

#include <unistd.h>

#include "server.h"

/* Not served yet: the thread idles so the process layout stays. */
void *onvifd_discovery_thread(void *arg) {
  (void)arg;
  while (onvifd_run) sleep(1);
  return NULL;
}
