// Network figures of vidcore. Everything runs in a private network
// namespace of its own; without the right to make one the benchmark says
// why and measures nothing.
#include "net_bench_search.h"

#include "netns.h"

#include <cstdio>
#include <string>

int main() {
    std::string why;
    if (!e2e::private_network_once(&why) || !e2e::add_private_eth0(&why)) {
        printf("net_bench: nothing measured: %s\n", why.c_str());
        return 0;
    }
    int failed = 0;
    failed += bench_search_receive();
    failed += bench_search_list();
    return failed ? 1 : 0;
}
