// joypanel's JSON: the language file, vidcore's replies and the pages'
// documents, on nlohmann's insertion-ordered document.
#pragma once

#include <nlohmann/json.hpp>

using KbJson = nlohmann::ordered_json;

#include <exception>
#include <iostream>

// Runs one entry of the window (a slot, a timer, a request of the /osd
// server): an exception it throws is written as "Failed to parse JSON: "
// and its text, and the program goes on.
template <class F> void kb_guarded(F &&entry) {
    try {
        entry();
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
    }
}
