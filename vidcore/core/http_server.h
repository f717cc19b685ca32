// vidcore's HTTP JSON API on 0.0.0.0 at ports.http + 8888.
#pragma once

class Framework;

// Starts the local socket, registers the routes and serves the API on the
// calling thread until /stop or http_server_stop(). Returns 0 after a clean
// stop, -1 when the port could not be bound.
int http_server_init(Framework &fw);

// Ends the serving loop (safe from any thread; not from a signal handler).
void http_server_stop();

// True while the API server is listening.
bool http_server_running();
