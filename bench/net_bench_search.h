// The device-search rows of net_bench; each prints its row and answers 0,
// or 1 when it could not measure. Both run inside the program's private
// network namespace, on its "eth0".
#pragma once

// Processor time of the search's receive thread per datagram while a list
// collects and answers arrive at 1,000 a second, against a bare
// recvfrom-and-parse loop receiving the same datagrams.
int bench_search_receive();
// How long a list of 200 answering devices takes past its 5 s window.
int bench_search_list();
