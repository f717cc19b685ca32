// The four-button window of a choice list (camera numbers, group numbers,
// tally cameras): with the focus on one of the first four positions the
// first button holds the list's own first choice and entries 0 to 2 follow;
// further on, the entries from four before the focused one up to it fill
// the buttons. `text(pos, &out)` gives an entry's text, false for an entry
// that is missing or incomplete (skipped, its button left as it was).
#pragma once

#include <QPushButton>
#include <QString>

template <typename Text>
void choice_window_fill(QPushButton *const (&buttons)[4], int index, const QString &first, Text text) {
    int next = 0, from = 0, to = 0;
    if (index <= 3) {
        buttons[next++]->setText(first);
        to = 2;
    } else {
        from = index - 4;
        to = index;
    }
    for (int pos = from; pos <= to && next < 4; ++pos) {
        QString t;
        if (text(pos, &t))
            buttons[next++]->setText(t);
    }
}
