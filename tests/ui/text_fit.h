// Texts that do not fit: every shot (ui::shot) walks the widgets it shows
// and lists each visible label, button and table cell whose text is wider
// or taller than its box, drawn where a sibling is, or run through by what
// shows under the see-through frames it stands on, and fails the running
// test on each one that tests/ui/text-fit-reviewed.json does not list. A
// label or cell that wraps, and a cell its view elides, is measured as it
// is drawn: wrapped, or not at all.
#pragma once

#include <QRect>
#include <QSize>

#include <string>
#include <vector>

class QWidget;

namespace ui {

struct TextFault {
    std::string path;  // the widget's object path from its window, "Widget/frame/label_title"
    std::string cls;   // its class, "QLabel"
    std::string text;  // the text as the widget holds it
    std::string fault; // "wider", "taller" or "covered" (by a sibling, or by what shows under its frame)
    QRect box;         // the text's box (the contents rectangle, or a cell) in the window's coordinates
    QSize need;        // what the text takes in the widget's font
    std::string other; // for "covered": the path of the widget that covers it
};

// The faults of the widgets `top` shows (itself and its visible children).
std::vector<TextFault> text_faults(QWidget *top);
// The line that names a fault for the developer who mends it.
std::string describe(const TextFault &f);
// The list of tests/ui/text-fit-reviewed.json that holds `f` for the
// program `program` ("lcdpanel", "touchdeck", "joypanel"): "reviewed" (a
// layout that fixes both box and text), "open" (seen, not yet mended), or
// null.
const char *text_fault_listed(const TextFault &f, const std::string &program);
// The program a test program tests: "lcd_shell_start_tests" -> "lcdpanel".
std::string tested_program(const std::string &test_program);

} // namespace ui
