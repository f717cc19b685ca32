// The pages' rows of ui_bench: a refresh plus paint of one page, timed.
#pragma once

#include <QWidget>

#include <functional>

namespace page_rows {

// Microseconds of the monotonic clock.
double now_us();

// The median of refresh `i` followed by the page's paint into an image.
double refresh_paint_us(QWidget *page, const std::function<void(int)> &refresh, int frames);

// A page, its name in the table and how it is refreshed with frame `i`.
struct Row {
    const char *name;
    QWidget *page;
    std::function<void(int)> refresh;
};

} // namespace page_rows
