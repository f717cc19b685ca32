// The page layouts as rows: a widget (or a run of numbered widgets), its
// rectangle in grid units for each layout, font slot, class, alignment,
// icon size and start visibility. layout_rows.cpp holds the table.
#pragma once

#include <string>
#include <vector>

namespace look {

// One coordinate: (u + uk * k) grid units + px pixels + screen * W (or H),
// formed in double precision and truncated once.
struct Term {
    double u = 0, uk = 0, px = 0, screen = 0;
};

// What one layout sets on the widget; unset parts are left as they are.
struct Side {
    bool has_rect = false;
    Term rect[4];
    int font = 0;
    std::string cls;
    bool hide = false;
    bool show = false;
    double icon_w = 0, icon_h = 0;
    int align = 0;
    std::string text; // a fixed text, the same in every language
};

struct Row {
    std::string object; // "<k>" is replaced by k; "@member" or "@list[<k>]" names the window's own widgets
    int k0 = 0, k1 = 0;
    Side lcd, hdmi;
};

// The rows of one page layout (named as the layout functions are), in order.
const std::vector<Row> &rows_of(const char *page);

// Parses one coordinate ("6k-6", "40-4px", "22.5", "W+5px"); false on text
// that is not one.
bool parse_term(const std::string &text, Term *out);

// Every page with rows, for the tests.
std::vector<std::string> pages_with_rows();

} // namespace look
