// The keypad's calibration of the rocker (seven positions) and the ship
// keys (three), one step at a time: the keypad's replies, the step shown
// on the calibration page, and the confirm key that ends the current step.
#include "link_text.h"
#include "pages.h"
#include "shared_icon.h"
#include "ui_widget.h"
#include "widget.h"

#include <QDebug>
#include <QIcon>
#include <QLabel>

namespace {

// Indexed by rocker_step, so the order must follow the keypad's reply codes: 0x9D is step 0 and
// 0xA3 is step 6.
const char *const kRockPictures[7] = {":/icon/rock_center.png", ":/icon/rock_up.png",    ":/icon/rock_down.png",
                                      ":/icon/rock_left.png",   ":/icon/rock_right.png", ":/icon/rock_clockwise.png",
                                      ":/icon/rock_anticlockwise.png"};
const char *const kShipPictures[3] = {":/icon/ship_center.png", ":/icon/ship_left.png", ":/icon/ship_right.png"};

constexpr int kRockFinish = 0xA4;
constexpr int kShipFinish = 0xAB;

// Calibration over: the main menu.
void calibration_done(Widget &w) {
    // 2 is neither the rocker (1) nor the ship keys (0), so later replies are ignored and
    // Correct_page_refresh returns early.
    w.calib_type = 2;
    w.cur_page = page::kMainMenu;
    w.Page_show();
}

} // namespace

// Reads elements 1 and 4, so the frame must hold at least five. The first is the reply code, the
// second its result, and calib_type decides which range of codes counts.
void Widget::correct_verify(const uint16_t *frame) {
    const int c = frame[1];
    const int r = frame[4];
    if (calib_type == 1) {
        if (c >= 0x9D && c <= kRockFinish)
            qDebug() << "rock correct" << c << r << rocker_step;
        if (c >= 0x9D && c <= 0xA2 && (r == 0 || r == 1)) {
            // Result 1 moves on and 0 repeats the step: 0x9F gives 2 + 1 = 3 or 2 + 0 = 2. The
            // highest, 0xA2 with 1, gives 6, the last picture.
            rocker_step = c - 0x9D + r;
            Kb_correct_step_send();
        } else if (c == 0xA3 && r == 1) {
            // The last position has no next step, so the finish command goes out instead. The page
            // is left only when the reply kRockFinish arrives with result 1.
            Kb_cmd_send(kRockFinish, 1, 0, 0, 0, 2);
        } else if (c == 0xA3 && r == 0) {
            rocker_step = 6;
            Kb_correct_step_send();
        } else if (c == kRockFinish && r == 1) {
            rocker_step = 0;
            calibration_done(*this);
        }
        Correct_page_refresh();
    } else if (calib_type == 0) {
        if (c >= 0xA8 && c <= kShipFinish)
            qDebug() << "ship correct" << c << r << ship_step;
        if ((c == 0xA8 || c == 0xA9) && (r == 0 || r == 1)) {
            // Same sum from 0xA8: 0xA9 with result 1 gives step 2, the last ship picture.
            ship_step = c - 0xA8 + r;
            Kb_correct_step_send();
        } else if (c == 0xAA && r == 1) {
            ship_step = 0;
            Kb_cmd_send(kShipFinish, 1, 0, 0, 0, 2);
        } else if (c == 0xAA && r == 0) {
            ship_step = 2;
            Kb_correct_step_send();
        } else if (c == kShipFinish && r == 1) {
            ship_step = 0;
            calibration_done(*this);
        }
        Correct_page_refresh();
    }
}

void Widget::Correct_page_refresh() {
    if ((display_mode != 0 && display_mode != 1) || (calib_type != 0 && calib_type != 1))
        return;
    const bool rock = calib_type == 1;
    const int step = rock ? rocker_step : ship_step;
    // Keeps the index inside the picture arrays, seven for the rocker and three for the ship keys.
    if (step < 0 || step > (rock ? 6 : 2))
        return;
    // Whole-number grid units: a 1280 x 800 screen gives 16 and 16, so mode 0 asks for 640 x 768
    // and mode 1 for 288 x 320.
    const int uw = screen_width / 80;
    const int uh = screen_height / 48;
    const QSize want = display_mode == 0 ? QSize(screen_width / 2, 48 * uh) : QSize(18 * uw, 20 * uh);
    const QIcon &icon = shared_icon(QString::fromLatin1(rock ? kRockPictures[step] : kShipPictures[step]));
    // actualSize can be smaller than the wanted size, so a small picture is not enlarged.
    ui->correct_icon->setPixmap(icon.pixmap(icon.actualSize(want)));
    ui->correct_hint->setText(kb::lang_text(lang, "correct", rock ? "rock" : "ship", step));
}

void Widget::Correct_cancel() { Kb_correct_step_cancel(); }
void Widget::Correct_cancel2() { Kb_correct_step_cancel(); }
