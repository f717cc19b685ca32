/*
 * Takes a text as an address only when inet_pton reads it whole.
 */
#include "system.h"

#include <arpa/inet.h>

bool is_valid_ipv4(const std::string &text) {
    in_addr a;
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}
