// The two-input bridge's debug console: a line editor over the console's
// characters (a command word and three hexadecimal arguments) and the
// commands that show and change the routing or pause the driver. It runs
// inside every driver pass; the boards give it no input, so it only ever
// acts when a console callback hands it characters. The audio commands
// check their arguments and connect nothing: this chip has no audio
// processor ports.
#include "bsp.h"
#include "driver.h"

#include <cstring>

namespace {

constexpr int kWordMax = 8, kArgMax = 4;

struct Console {
    int state = 0;
    char word[kWordMax + 1] = {};
    int word_len = 0;
    char arg[3][kArgMax + 1] = {};
    int arg_len[3] = {};
    uint32_t value[3] = {};
    bool paused = false;
    uint32_t routed = 1; // the routed input, from 1
} g;

void echo(uint8_t ch) {
    ConsoleWriteBytes(&ch, 1);
    if (ch == '\r') {
        const uint8_t lf = '\n';
        ConsoleWriteBytes(&lf, 1);
    }
}

AvPort *entry(AvPort *first, uint32_t n) {
    AvPort *p = first;
    for (uint32_t i = 0; p && i < n; ++i)
        p = p->next;
    return p;
}

// Argument i (0-2) ends: its hexadecimal value is taken.
void take_arg(int i) { g.value[i] = HexStrToInt(g.arg[i], uint32_t(g.arg_len[i])); }

void append(char *text, int &len, int max, char ch) {
    if (len < max) {
        text[len++] = ch;
        text[len] = 0;
    }
}

// Backspace in argument i: its last character, or back to the field
// before when it is empty.
void erase(int i) {
    if (g.arg_len[i] > 0)
        g.arg[i][--g.arg_len[i]] = 0;
    else
        g.state = i == 0 ? 1 : i + 1;
}

} // namespace

void ConsoleReset() {
    const bool paused = g.paused;
    const uint32_t routed = g.routed;
    g = Console{};
    g.paused = paused;
    g.routed = routed;
}

int ConsoleExecute(AvPort *first) {
    const char *w = g.word;
    if (!std::strcmp(w, "S")) {
        DrvPrintf("Current Routing Rx%x=>Tx1, Rx%x=>Tx2", g.routed, 2u);
    } else if (!std::strcmp(w, "P")) {
        g.paused = true;
        DrvPrintf("Software Paused");
    } else if (!std::strcmp(w, "G")) {
        g.paused = false;
        DrvPrintf("Software Continued");
    } else if (!std::strcmp(w, "C")) {
        const uint32_t rx = g.value[0];
        if (rx < 1 || rx > 4) {
            DrvPrintf("Invalid Rx! ReTry!");
        } else if (g.arg_len[2] > 0) {
            DrvPrintf("Don't input 3rd argument!");
        } else if (rx > 2) {
            DrvPrintf("Invalid Tx! Retry!");
        } else {
            AvPort *in = entry(first, rx - 1), *tx4 = entry(first, 2), *tx5 = entry(first, 3);
            if (in && tx4 && tx5) {
                port_connect(in, tx4, 2);
                port_connect(in, tx5, 2);
            }
            g.routed = rx;
            DrvPrintf("Current Routing Rx%x=>Tx1, Rx%x=>Tx2", rx, rx);
        }
    } else if (!std::strcmp(w, "E")) {
        const uint32_t rx = g.value[0], ap = g.value[1];
        if (rx < 1 || rx > 4)
            DrvPrintf("Invalid Rx! ReTry!");
        else if (ap < 1 || ap > 2)
            DrvPrintf("Invalid AP port! ReTry!");
        else if (rx != 2 && rx != g.routed)
            DrvPrintf("Rx must connect to Tx before audio extraction! ReTry!");
    } else if (!std::strcmp(w, "I")) {
        const uint32_t ap = g.value[0], tx = g.value[1];
        if (ap < 1 || ap > 2)
            DrvPrintf("Invalid AP! ReTry!");
        else if (tx < 1 || tx > 2)
            DrvPrintf("Invalid Tx port! ReTry!");
    }
    return 0;
}

void ConsolePoll(AvPort *first) {
    uint8_t byte = 0;
    if (ConsoleReadByte(&byte) < 0)
        return;
    echo(byte);
    const char ch = char(byte);
    const bool ret = IsReturnChar(ch), space = IsSpaceChar(ch), back = IsBackspaceChar(ch);
    const char up = ret || space || back ? 0 : CharToUpper(ch);
    if (!ret && !space && !back && !up)
        return;
    auto run = [&] {
        ConsoleExecute(first);
        ConsoleReset();
    };
    switch (g.state) {
    case 0:
        if (up) {
            append(g.word, g.word_len, kWordMax, up);
            g.state = 1;
        }
        break;
    case 1:
        if (ret) {
            run();
        } else if (space) {
            g.state = !std::strcmp(g.word, "REP") ? 5 : 2;
        } else if (back) {
            if (g.word_len > 0)
                g.word[--g.word_len] = 0;
        } else {
            append(g.word, g.word_len, kWordMax, up);
        }
        break;
    case 2:
    case 3:
    case 4: {
        const int i = g.state - 2;
        if (ret || (space && i == 2)) {
            take_arg(i);
            run();
        } else if (space) {
            take_arg(i);
            ++g.state;
        } else if (back) {
            erase(i);
        } else {
            append(g.arg[i], g.arg_len[i], kArgMax, up);
        }
        break;
    }
    case 5:
        if (ret) {
            append(g.arg[0], g.arg_len[0], kArgMax, '\r');
            ConsoleExecute(first);
        } else if (space) {
            append(g.arg[0], g.arg_len[0], kArgMax, ' ');
        } else if (back) {
            erase(0);
        } else {
            append(g.arg[0], g.arg_len[0], kArgMax, up);
        }
        break;
    default:
        ConsoleReset();
        break;
    }
}

void ConsoleTask(AvPort *first) {
    // While paused the whole pass, and the daemon's loop, waits here.
    do
        ConsolePoll(first);
    while (g.paused);
}

void ConsoleStateReset() { g = Console{}; }
