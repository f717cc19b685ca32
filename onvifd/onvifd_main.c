/* onvifd soap_port onvif_port http_port: the ONVIF services beside vidcore. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "discovery.h"
#include "hostroot_c.h"
#include "link.h"
#include "server.h"
#include "soapStub.h"

/* Thread body of the HTTP side. When the port cannot be bound the whole process exits, discovery
   included, since there would be no service to announce. */
static void *web_services(void *arg) {
  (void)arg;
  printf("[%s][%d][%s][%s] start \n", __FILE__, __LINE__, __TIME__, __func__);
  struct soap *master = onvifd_http_bind("0.0.0.0", onvifd_onvif_port);
  if (!master) {
    printf("%s:%s:%d flag = %d\n", __FILE__, "SoapBind", __LINE__, 0);
    printf("tcpsocket SoapBind failed!\n");
    printf("[%s][%d][%s][%s] error \n", __FILE__, __LINE__, __TIME__, __func__);
    fflush(stdout);
    exit(1);
  }
  printf("%s:%s:%d flag = %d, sockFD = %d, pSoap->master = %d\n", __FILE__, "SoapBind", __LINE__, 0, master->master,
         master->master);
  fflush(stdout);
  onvifd_http_loop(master);
  soap_destroy(master);
  soap_end(master);
  soap_free(master);
  return NULL;
}

int main(int argc, char **argv) {
  printf("onvifd: ONVIF services\n");
  if (argc < 4) {
    printf("Usage: ./onvifd soap_port onvif_port http_port \n");
    return -1;
  }
  if (!argv[1] || !argv[2] || !argv[3]) {
    printf("Error: soap_port and onvif_port and http_port != null \n");
    return -1;
  }
  /* strtol gives 0 for text that is no number. onvifd_onvif_port is shared: it is the port bound
     in web_services and the one written into the service addresses, so it has to be set before the
     threads start. */
  int soap_port = (int)strtol(argv[1], NULL, 10);
  onvifd_onvif_port = (int)strtol(argv[2], NULL, 10);
  int http_port = (int)strtol(argv[3], NULL, 10);
  printf("soap_port=%d \n", soap_port);
  printf("onvif_port=%d \n", onvifd_onvif_port);
  printf("http_port=%d \n", http_port);
  setvbuf(stdout, NULL, _IOLBF, 0);

  char vidcore_path[1024], web_path[1024];
  hostroot_fs_path("/tmp/domain_socket_vidcore", vidcore_path, sizeof vidcore_path);
  hostroot_fs_path("/tmp/domain_socket_web_server", web_path, sizeof web_path);
  /* The links must be set up before any thread runs, because onvifd_link_setup initialises the
     mutexes that requests lock. */
  onvifd_set_request_hook(onvifd_local_request);
  onvifd_link_setup(vidcore_path, web_path);

  pthread_t discovery, web;
  pthread_create(&discovery, NULL, onvifd_discovery_thread, NULL);
  pthread_create(&web, NULL, web_services, NULL);
  /* Returning from main would end the process and both threads with it. */
  for (;;) sleep(1);
}
