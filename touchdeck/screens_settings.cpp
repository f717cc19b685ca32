// The screens reached from the settings menu: the seven menu screens of
// one layout, the device information and system time screens, the
// scheduled-record list and editor, the pickers, and the HDCP, QR, help
// and bluetooth screens. Built once at start-up, as the record screen is.
#include "fill_common.h"
#include "screens_build.h"
#include "ui_widget.h"
#include "widget.h"

#include <QLabel>
#include <QTableWidget>


namespace screens {

// The names of one menu screen's objects; a row's objects end in its number.
struct MenuScreen {
    QWidget *screen;
    QWidget *title;
    // A name stem, not a widget: menu_frame appends the row number, so "Vi_frame_" gives
    // "Vi_frame_0", "Vi_frame_1" and so on.
    const char *frame;
    QWidget *hint_bar;
    QWidget *hint_0;
    QWidget *hint_1;
    QWidget *back;
};

// The parts every menu screen shares: rows at (7 + 4k)V, row 0 focused,
// the hint bar at hint_y. The title is left to the caller (the list
// screen's has no class).
void menu_frame(const MenuScreen &m, int rows, int hint_y, int U, int V, const QFont &f31)
{
    // The last row ends at (7 + 4 × rows)V, and hint_y has to lie at or below that unless the
    // caller hides or moves rows. The main menu's ten rows end at 47V and its bar starts at 48V;
    // the system screen's fourteen end at 63V and its bar starts at 64V.
    for (int k = 0; k < rows; ++k)
        nth(m.screen, m.frame, k).geo(0, (7 + 4 * k) * V, 27 * U, 4 * V).cls(k == 0 ? "frame4" : "frame1");
    // The bar holds two lines of 4V. The return picture shares the second with hint_1 and starts
    // half a unit further right: with U = 16 at 40 px against 32.
    Obj(m.hint_bar).cls("frame1").geo(0, hint_y, 27 * U, 8 * V);
    Obj(m.hint_0).geo(2 * U, 0, 20 * U, 4 * V).font(f31);
    Obj(m.hint_1).geo(2 * U, 4 * V, 20 * U, 4 * V).font(f31);
    Obj(m.back).geo(part(2.5, U), 4 * V, 3 * U, 4 * V).picture(":/icon/return.svg", 3 * V, 3 * V);
}

// The title covers 2V to 6V, which leaves 1V free above the first row at 7V.
void menu_title(QWidget *title, int U, int V, const QFont &title_font)
{
    Obj(title).cls("label").geo(0, 2 * V, 27 * U, 4 * V).align(kCentred).font(title_font);
}

// The standard enter button of a row, with the enter icon.
void enter_button(Obj b, int U, int V)
{
    // Both decimal factors are truncated, so the button cannot outgrow its 4V row: with V = 9 it
    // starts at 6 and is 29 high, ending at 35 of 36. Obj is passed by value, but the copy points
    // at the same widget, so the caller's object sees the changes.
    b.geo(23 * U, part(0.75, V), 3 * U, part(3.25, V)).icon(":/icon/enter.svg").icon_size(3 * U, 3 * V);
}

// A row's standard name and value cells.
void name_value(Obj name, Obj value, int U, int V, const QFont &f31)
{
    // Name, value and enter button adjoin: 2U to 15U, 15U to 23U, and from 23U the button placed
    // by enter_button. Widening one cell means narrowing its neighbour.
    name.geo(2 * U, 0, 13 * U, 4 * V).font(f31);
    value.geo(15 * U, 0, 8 * U, 4 * V).align(kRight).font(f31);
}

}  // namespace screens

void Widget::Setting_menu_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->Setting_menu_widget;
    menu_title(ui->Setting_Title, U, V, title_font);
    menu_frame({s, ui->Setting_Title, "Setting_frame_", ui->Setting_frame_hint, ui->Set_hint_0, ui->Set_hint_1,
                ui->Set_return},
               10, 48 * V, U, V, f31);
    // Hidden after menu_frame has placed and styled it, so nine rows remain in view, ending at
    // 43V.
    ui->Setting_frame_9->hide();
    static const char *const pictures[] = {":/icon/video_set.svg", ":/icon/storage.svg",   ":/icon/audio_set.svg",
                                           ":/icon/HDMI.svg",      ":/icon/Timer_set.svg", ":/icon/video_list.svg",
                                           ":/icon/system_set.svg", ":/icon/QR.svg",       ":/icon/Help.svg"};
    // The picture table has nine entries for ten rows, and its order is the row order. The k < 9
    // test keeps row 9 from reading past its end, so an entry added or removed there must be
    // matched by this bound.
    for (int k = 0; k < 10; ++k) {
        Obj icon = nth(s, "Set_icon_", k);
        icon.geo(2 * U, 0, 3 * U, 4 * V);
        if (k < 9)
            icon.picture(pictures[k], 3 * V, 3 * V);
        // Text cells start at 5U and are normally 13U wide, ending at 18U. Rows 7 and 8 get 18U
        // and 15U instead.
        const int w = k == 7 ? 18 * U : k == 8 ? 15 * U : 13 * U;
        Obj info = nth(s, "Set_info_", k);
        info.geo(5 * U, 0, w, 4 * V);
        if (k < 9)
            info.font(f31);
        nth(s, "Set_enter_", k).geo(21 * U, 0, 4 * U, 4 * V);
    }
}

void Widget::Video_setting_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->Video_setting_widget;
    menu_title(ui->Video_set_title, U, V, title_font);
    menu_frame({s, ui->Video_set_title, "Video_set_frame_", ui->Video_set_hint, ui->Video_set_hint_0,
                ui->Video_set_hint_1, ui->Video_set_return},
               10, 44 * V, U, V, f31);
    // The hint bar starts at 44V, inside the place of row 9 (43V to 47V). It fits only because
    // that row is hidden and the nine others end at 43V.
    ui->Video_set_frame_9->hide();
    for (int k = 0; k < 10; ++k) {
        Obj name = nth(s, "Video_set_info_", k);
        Obj value = nth(s, "Video_set_icon_", k);
        Obj enter = nth(s, "Video_set_enter_", k);
        // Rows 0 to 3 use the standard cells. Rows 4 to 8 are indented by two units, and in both
        // of their variants the value still ends at 23U, where the enter button begins: 4 + 14 + 5
        // for row 5, 4 + 13 + 6 for the others. Row 9 is hidden and keeps the form's cells.
        if (k <= 3) {
            name_value(name, value, U, V, f31);
        } else if (k == 5) {
            name.geo(4 * U, 0, 14 * U, 4 * V).font(f31);
            value.geo(18 * U, 0, 5 * U, 4 * V).align(kRight).font(f31);
        } else if (k <= 8) {
            name.geo(4 * U, 0, 13 * U, 4 * V).font(f31);
            value.geo(17 * U, 0, 6 * U, 4 * V).align(kRight).font(f31);
        }
        if (k <= 8) {
            enter_button(enter, U, V);
            enter.font(f31);
        }
    }
}

void Widget::Audio_setting_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->Audio_setting_widget;
    menu_title(ui->Audio_set_title, U, V, title_font);
    menu_frame({s, ui->Audio_set_title, "Audio_set_frame_", ui->Audio_set_hint, ui->Audio_hint_0, ui->Audio_hint_1,
                ui->Audio_return},
               6, 36 * V, U, V, f31);
    // Rows 2 and 3 are hidden, so rows 4 and 5 move up into their places at 15V and 19V. This has
    // to come after menu_frame, which puts them at 23V and 27V by their numbers.
    ui->Audio_set_frame_0->setGeometry(0, 7 * V, 27 * U, 4 * V);
    ui->Audio_set_frame_1->setGeometry(0, 11 * V, 27 * U, 4 * V);
    ui->Audio_set_frame_4->setGeometry(0, 15 * V, 27 * U, 4 * V);
    ui->Audio_set_frame_5->setGeometry(0, 19 * V, 27 * U, 4 * V);
    ui->Audio_set_frame_2->hide();
    ui->Audio_set_frame_3->hide();
    for (int k = 0; k < 2; ++k) {
        name_value(nth(s, "Audio_set_info_", k), nth(s, "Audio_set_icon_", k), U, V, f31);
        enter_button(nth(s, "Audio_set_enter_", k), U, V);
    }
    // The two volume rows: name, slider, value, and an enter button
    // without an icon.
    QSlider *sliders[] = {ui->Audio_slider, ui->Audio_slider_2};
    for (int i = 0; i < 2; ++i) {
        const int k = 4 + i;
        // Both names end at or before 13U, where the slider starts: 2 + 9 = 11 and 2 + 11 = 13.
        nth(s, "Audio_set_info_", k).geo(2 * U, 0, (i == 0 ? 9 : 11) * U, 4 * V).font(f31);
        // The value stands right of the slider, not over its end, where
        // the handle of a full volume would hide its digits.
        sliders[i]->setGeometry(13 * U, 0, 8 * U, 4 * V);
        // The range comes before the value, since a slider clamps its value to the range in force.
        // The value cell's "0" below matches this starting position.
        sliders[i]->setRange(0, 100);
        sliders[i]->setValue(0);
        nth(s, "Audio_set_icon_", k).geo(22 * U, 0, 4 * U, 4 * V).text(QStringLiteral("0")).font(f31);
        nth(s, "Audio_set_enter_", k).geo(21 * U, 0, 4 * U, 4 * V);
    }
    // The two hidden rows get their font but keep the form's rectangles, so showing one of them
    // again would also need a layout for its cells.
    for (int k : {2, 3}) {
        nth(s, "Audio_set_info_", k).font(f31);
        nth(s, "Audio_set_icon_", k).font(f31);
    }
    // Focus goes to the hint line and not to a slider, because a focused QSlider takes the arrow
    // keys for itself and changes its value.
    ui->Audio_hint_0->setFocus(Qt::OtherFocusReason);
}

void Widget::Storage_setting_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->Storage_setting_widget;
    menu_title(ui->Storage_set_title, U, V, title_font);
    menu_frame({s, ui->Storage_set_title, "Storage_set_frame_", ui->Storage_set_hint, ui->Storage_hint_0,
                ui->Storage_hint_1, ui->Storage_return},
               4, 36 * V, U, V, f31);
    // Rows 0 to 2 follow the standard pattern. Row 3 differs, so it is laid out by hand below and
    // left out of this loop.
    for (int k = 0; k < 3; ++k) {
        name_value(nth(s, "Storage_set_info_", k), nth(s, "Storage_set_icon_", k), U, V, f31);
        enter_button(nth(s, "Storage_set_enter_", k), U, V);
    }
    // Row 3 has four adjoining cells: name from 2U to 12U, a button with text to 19U, the value to
    // 23U and the enter icon to 26U. The icon is an object of its own here because the enter
    // button is used for text.
    Obj(ui->Storage_set_info_3).geo(2 * U, 0, 10 * U, 4 * V).font(f31);
    Obj(ui->Storage_set_enter_3).geo(12 * U, part(0.75, V), 7 * U, part(3.25, V)).font(fonts[29 - 18]);
    Obj(ui->Storage_set_icon_3).geo(19 * U, 0, 4 * U, 4 * V).align(kRight).font(f31);
    Obj(ui->Storage_set_enter_icon)
        .geo(23 * U, 0, 3 * U, 4 * V)
        .icon(":/icon/enter.svg")
        .icon_size(3 * U, 3 * V);
}

void Widget::System_setting_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->System_setting_widget;
    menu_title(ui->System_set_title, U, V, title_font);
    menu_frame({s, ui->System_set_title, "System_set_frame_", ui->System_set_hint, ui->System_set_hint_0,
                ui->System_set_hint_1, ui->System_set_return},
               14, 64 * V, U, V, f31);
    for (int k = 0; k < 14; ++k) {
        Obj name = nth(s, "System_set_info_", k);
        Obj value = nth(s, "System_set_icon_", k);
        Obj enter = nth(s, "System_set_enter_", k);
        // Three row layouts share this loop. Rows 0 to 2 split name and value at 15U, rows 3 to 8
        // at 12U to give longer values 11U, and in both the value ends at 23U before the enter
        // button. From row 9 on there is no enter icon, and the button stands at the left edge of
        // the row.
        if (k <= 2) {
            name.geo(2 * U, 0, 13 * U, 4 * V);
            value.geo(15 * U, 0, 8 * U, 4 * V);
            enter_button(enter, U, V);
        } else if (k <= 8) {
            name.geo(2 * U, 0, 10 * U, 4 * V);
            value.geo(12 * U, 0, 11 * U, 4 * V);
            enter_button(enter, U, V);
        } else {
            enter.geo(2 * U, 0, 3 * U, 4 * V);
            value.geo(18 * U, 0, 6 * U, 4 * V);
            // Row 9's name stops at 14U, clear of its value cell at 18U; the names of rows 10 to
            // 13 are 20U wide.
            name.geo(2 * U, 0, (k == 9 ? 12 : 20) * U, 4 * V);
        }
        // Alignment and fonts are common to all three layouts. Values use the 28-px font, smaller
        // than the 31-px names.
        value.align(kRight).font(fonts[28 - 18]);
        name.font(f31);
        enter.font(f31);
    }
}

void Widget::Vi_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->Vi_widget;
    menu_title(ui->Vi_title, U, V, title_font);
    menu_frame({s, ui->Vi_title, "Vi_frame_", ui->Vi_hint, ui->Vi_hint_0, ui->Vi_hint_1, ui->Vi_return}, 3, 36 * V, U,
               V, f31);
    // The first row is an information line, the second the first choice.
    set_class(ui->Vi_frame_0, "frame1");
    // menu_frame gives the focused look to row 0, so these two classes must be set after it; set
    // before, they would be overwritten.
    set_class(ui->Vi_frame_1, "frame4");
    Obj(ui->Vi_enter_0).geo(2 * U, 0, 3 * U, 4 * V);
    Obj(ui->Vi_info_0).geo(3 * U, 0, 8 * U, 4 * V).cls("label10").font(f31);
    Obj(ui->Vi_icon_0).geo(11 * U, 0, 13 * U, 4 * V).align(kRight).cls("label10").font(f31);
    // Only the two choices get an enter button with an icon. Row 0 is laid out separately above,
    // its wider value cell running from 11U to 24U.
    for (int k = 1; k < 3; ++k) {
        nth(s, "Vi_info_", k).geo(3 * U, 0, 13 * U, 4 * V).font(f31);
        nth(s, "Vi_icon_", k).geo(15 * U, 0, 8 * U, 4 * V).align(kRight).font(f31);
        enter_button(nth(s, "Vi_enter_", k), U, V);
    }
}

// Called from Screens_init directly, after the menu screens and not among them. The rows get
// frames and fonts here, but their texts are left to the code that opens the list.
void Widget::List_screen_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->List_widget;
    s->hide();
    // The same place and font as menu_title gives, but without the style class, which is why that
    // helper is not used.
    Obj(ui->List_Title).geo(0, 2 * V, 27 * U, 4 * V).align(kCentred).font(title_font);
    menu_frame({s, ui->List_Title, "List_frame_", ui->List_frame_hint, ui->List_hint_0, ui->List_hint_1,
                ui->List_return},
               3, 26 * V, U, V, f31);
    set_class(ui->List_info_0, "label");
    set_class(ui->List_info_1, "label");
    Obj(ui->List_icon_0).geo(2 * U, 0, 3 * U, 4 * V).picture(":/icon/video_list.svg", 3 * V, 3 * V);
    // Each row's text and enter button where row 0 has them: the form's
    // own 54 x 12 labels hold no text of the screen's font.
    QLabel *const infos[] = {ui->List_info_0, ui->List_info_1, ui->List_info_2};
    QWidget *const enters[] = {ui->List_enter_0, ui->List_enter_1, ui->List_enter_2};
    for (int k = 0; k < 3; ++k) {
        Obj(infos[k]).geo(5 * U, 0, 13 * U, 4 * V);
        Obj(enters[k]).geo(21 * U, 0, 4 * U, 4 * V);
    }
    for (QWidget *w : {static_cast<QWidget *>(ui->List_info_0), static_cast<QWidget *>(ui->List_info_1),
                       static_cast<QWidget *>(ui->List_info_2)})
        w->setFont(f31);
}

void Widget::Device_info_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    QWidget *s = ui->Device_info_widget;
    // The values take the wider part of the row: a model name such as
    // "Encoder-decoder 19" shows whole, not rolling through a short box.
    for (int k = 0; k < 7; ++k) {
        // Name and value adjoin at 13U, and the value ends at 26U, one unit inside the 27U screen.
        // The lookup compares whole names, so the stem "info_" with 0 finds "info_0" and not
        // "info_name_0".
        nth(s, "info_name_", k).geo(2 * U, (6 + 4 * k) * V, 11 * U, 4 * V).font(fonts[30 - 18]);
        nth(s, "info_", k).geo(13 * U, (6 + 4 * k) * V, 13 * U, 4 * V).font(fonts[30 - 18]);
    }
    // The seventh pair is laid out and then hidden, so it already has its place at 30V if it is
    // shown.
    ui->info_name_6->hide();
    ui->info_6->hide();
}

void Widget::System_time_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f30 = fonts[30 - 18];
    // One field of the clock, its position and width counted in U and multiplied out in the loop
    // below.
    struct Field {
        QWidget *w;
        int x, width;
    };
    // The year's four digits take four units in the field class's padding.
    const Field fields[] = {{ui->year, 3, 4}, {ui->month, 8, 2}, {ui->day, 11, 2},
                            {ui->hour, 14, 2}, {ui->min, 17, 2},  {ui->sec, 20, 2}};
    // One unit stays free between neighbouring fields: the year runs from 3U to 7U and the month
    // starts at 8U, the month ends at 10U and the day starts at 11U.
    for (const Field &f : fields)
        Obj(f.w).geo(f.x * U, 6 * V, f.width * U, 4 * V).cls("label7").font(f30);
    Obj(ui->System_time_hint).cls("frame1").geo(0, 15 * V, 27 * U, 8 * V);
    Obj(ui->System_time_hint_0).geo(2 * U, 0, 20 * U, 4 * V).font(f30);
    Obj(ui->System_time_hint_1).geo(2 * U, 4 * V, 20 * U, 4 * V).font(f30);
    Obj(ui->System_time_return).geo(part(2.5, U), 4 * V, 3 * U, 4 * V).picture(":/icon/return.svg", 3 * V, 3 * V);
}

void Widget::Scheduled_record_list_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    Obj(ui->Scheduled_record_setting).cls("label").geo(0, 2 * V, 42 * U, 4 * V).align(kCentred).font(title_font);
    Obj(ui->Scheduled_record_add_frame).cls("frame2").geo(0, 7 * V, 42 * U, 4 * V);
    Obj(ui->Add_Scheduled_record_task).cls("label").geo(2 * U, 0, 10 * U, 4 * V).font(f31);
    Obj(ui->Add_Scheduled_record_task_icon).cls("pushbutton5").geo(32 * U, 0, 8 * U, 4 * V).font(fonts[28 - 18]);
    // The seven widths add up to 42U, the outer two being 1U margins. With the header hidden, the
    // 20V height shows five rows of 4V. No current cell is asked for, as the table starts without
    // rows.
    set_up_table(ui->Scheduled_record_list,
                 {"tablewidget3", 7, -1, false, QRect(0, 12 * V, 42 * U, 20 * V),
                  {U, 4 * U, 7 * U, 7 * U, 11 * U, 11 * U, U}, 4 * V, fonts[28 - 18], false, true});
    Obj(ui->Scheduled_record_hint).cls("frame1").geo(0, 34 * V, 40 * U, 8 * V);
    Obj(ui->Scheduled_record_hint_0).geo(2 * U, 0, 36 * U, 4 * V).font(f31);
    Obj(ui->Scheduled_record_hint_1).geo(2 * U, 4 * V, 36 * U, 4 * V).font(f31);
    Obj(ui->Scheduled_record_return)
        .geo(part(2.5, U), 4 * V, 3 * U, 4 * V)
        .picture(":/icon/return.svg", 3 * V, 3 * V);
}

void Widget::Scheduled_record_set_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f31 = fonts[31 - 18];
    QWidget *s = ui->Scheduled_record_set_widget;

    // These objects are looked up by name, so one that the form does not have is passed over
    // instead of stopping the build.
    for (const char *name :
         {"Scheduled_record_disk_title", "Scheduled_record_disk", "Scheduled_record_disk_left",
          "Scheduled_record_disk_right", "Scheduled_record_format_title", "Scheduled_record_format",
          "Scheduled_record_format_left", "Scheduled_record_format_right", "Scheduled_record_week_day_title"})
        Obj(s, QString::fromLatin1(name)).hide();

    Obj(ui->Scheduled_record_set_hint).cls("frame1").font(f31);
    for (QWidget *w :
         {static_cast<QWidget *>(ui->Scheduled_record_mode_title), static_cast<QWidget *>(ui->Scheduled_record_mode),
          static_cast<QWidget *>(ui->Scheduled_record_mode_left), static_cast<QWidget *>(ui->Scheduled_record_mode_right),
          static_cast<QWidget *>(ui->Scheduled_record_week_title), static_cast<QWidget *>(ui->Scheduled_record_week),
          static_cast<QWidget *>(ui->Scheduled_record_week_left), static_cast<QWidget *>(ui->Scheduled_record_week_right),
          static_cast<QWidget *>(ui->Scheduled_record_week_day), static_cast<QWidget *>(ui->Scheduled_record_start),
          static_cast<QWidget *>(ui->Scheduled_record_stop)}) {
        set_class(w, "label");
        w->setFont(f31);
    }
    // The date and time fields of the start and stop lines: x and width in U.
    static const char *const fields[] = {"year", "month", "day", "hour", "min"};
    static const int field_x[] = {10, 14, 17, 20, 23};
    static const int field_w[] = {3, 2, 2, 2, 2};
    for (int line = 0; line < 2; ++line) {
        const char *stem = line == 0 ? "Scheduled_record_start_" : "Scheduled_record_stop_";
        const int y = line == 0 ? 16 * V : 24 * V;
        for (int i = 0; i < 5; ++i)
            Obj(s, QString::fromLatin1(stem) + QString::fromLatin1(fields[i]))
                .cls("label7")
                .geo(field_x[i] * U, y, field_w[i] * U, 4 * V)
                .align(kCentred)
                .font(f31);
    }
    // The button fills 29V to 33V, between the stop line ending at 28V and the hint bar starting
    // at 34V.
    Obj(ui->Scheduled_record_task_save).cls("pushbutton6").geo(20 * U, 29 * V, 5 * U, 4 * V).font(f31);

    Obj(ui->Scheduled_record_mode_title).geo(2 * U, 2 * V, 8 * U, 4 * V);
    Obj(ui->Scheduled_record_mode_right).geo(10 * U, 2 * V, 3 * U, 4 * V);
    Obj(ui->Scheduled_record_mode).geo(13 * U, 2 * V, 7 * U, 4 * V).align(kCentred);
    Obj(ui->Scheduled_record_mode_left).geo(17 * U, 2 * V, 3 * U, 4 * V);
    Obj(ui->Scheduled_record_week_right).geo(10 * U, 6 * V, 3 * U, 4 * V);
    Obj(ui->Scheduled_record_week).geo(13 * U, 6 * V, 7 * U, 4 * V).align(kCentred);
    Obj(ui->Scheduled_record_week_left).geo(17 * U, 6 * V, 3 * U, 4 * V);
    Obj(ui->Scheduled_record_week_title).geo(2 * U, 10 * V, 8 * U, 4 * V);
    Obj(ui->Scheduled_record_week_day).geo(2 * U, 10 * V, 23 * U, 4 * V).align(kCentred);
    Obj(ui->Scheduled_record_start).geo(2 * U, 16 * V, 8 * U, 4 * V);
    Obj(ui->Scheduled_record_stop).geo(2 * U, 24 * V, 8 * U, 4 * V);

    Obj(ui->Scheduled_record_set_hint).geo(0, 34 * V, 27 * U, 8 * V);
    Obj(ui->Scheduled_record_set_hint_0).geo(2 * U, 0, 20 * U, 4 * V).font(f31);
    Obj(ui->Scheduled_record_set_hint_1).geo(2 * U, 4 * V, 20 * U, 4 * V).font(f31);
    Obj(ui->Scheduled_record_set_return)
        .geo(part(2.5, U), 4 * V, 3 * U, 4 * V)
        .picture(":/icon/return.svg", 3 * V, 3 * V);

    // The button named _right stands left of its value: it shows the
    // previous-page arrow.
    for (QWidget *w : {static_cast<QWidget *>(ui->Scheduled_record_mode_right),
                       static_cast<QWidget *>(ui->Scheduled_record_week_right)})
        Obj(w).icon(":/icon/last_page.svg").icon_size(2 * V, 2 * V);
    // The counterpart of the loop above: the buttons named _left start at 17U, right of the others
    // at 10U, and so carry the next-page arrow.
    for (QWidget *w : {static_cast<QWidget *>(ui->Scheduled_record_mode_left),
                       static_cast<QWidget *>(ui->Scheduled_record_week_left)})
        Obj(w).icon(":/icon/next_page.svg").icon_size(2 * V, 2 * V);
}

void Widget::Resolution_list_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    // This replaces the rectangle from Screens_init, 26V high from 29V, with one of 24V from 28V,
    // which is centred on 40V. To move the screen, change it here.
    Obj(ui->Resolution_widget).cls("widget1").geo(27 * U, 28 * V, 27 * U, 24 * V);
    set_up_table(ui->Resolution_list, {"tablewidget3", 1, -1, false, QRect(0, 0, 27 * U, 30 * V), {21 * U}, 4 * V,
                                       fonts[30 - 18], true, false});
}

void Widget::Time_zone_list_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    Obj(ui->Time_zone_widget).cls("widget1").geo(26 * U, 20 * V, 29 * U, 40 * V);
    // The table sits 1U and 2V inside its 29U × 40V widget. Its 36V show nine of the 25 rows at a
    // time, and as the recipe switches the scroll bars off, the view has to follow the current
    // cell to reach the rest.
    set_up_table(ui->Time_zone_list, {"tablewidget3", 1, 25, false, QRect(U, 2 * V, 27 * U, 36 * V), {27 * U}, 4 * V,
                                      fonts[28 - 18], true, true});
}

void Widget::audio_format_list_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    Obj(ui->widget_audio_format).cls("widget1").geo(31 * U, 38 * V, 19 * U, 4 * V);
    set_up_table(ui->audio_format_list, {"tablewidget3", 1, 2, false, QRect(0, 0, 19 * U, 4 * V), {19 * U}, 4 * V,
                                         fonts[30 - 18], true, false});
}

void Widget::audio_source_list_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    set_class(ui->widget_audio_source, "widget1");
    QTableWidget *t = ui->audio_source_list;
    // The recipe without a geometry: the table keeps the form's until the
    // source count sizes it.
    const QRect form_rect = t->geometry();
    // The geometry is read before this call and handed back through the recipe, because
    // set_up_table always sets one.
    set_up_table(t, {"tablewidget3", 1, -1, false, form_rect, {19 * U}, 4 * V, fonts[30 - 18], true, true});

    // The reply is descended one level at a time, and each level is tested for presence and type
    // before it is used. A failed or incomplete reply therefore leaves audio_sources as it was
    // instead of throwing.
    const TdJson reply = get_hardware_version();
    if (reply.is_object()) {
        const auto data = reply.find("data");
        if (data != reply.end() && data->is_object()) {
            const auto functions = data->find("functions");
            if (functions != data->end() && functions->is_object()) {
                const auto list = functions->find("audio_input_source_list");
                if (list != functions->end())
                    audio_sources = *list;
            }
        }
    }
    // Without a source list the table keeps the form's rectangle and no rows are added.
    if (audio_sources.is_null())
        return;
    // A list counts its entries, and a single plain value counts as one source.
    const size_t n = audio_sources.is_array() || audio_sources.is_object() ? audio_sources.size() : 1;
    // Outside one to four sources the picker is not resized, although audio_sources keeps what was
    // read.
    if (n < 1 || n > 4)
        return;
    // One row of 4V per source, centred on 40V: three sources with V = 9 give a height of 108 and
    // a y of 360 - 54 = 306.
    const int h = static_cast<int>(n) * 4 * V;
    // At least three rows are made even for one or two sources, while the height follows the real
    // count, so the surplus rows lie below the visible part.
    t->setRowCount(n < 3 ? 3 : static_cast<int>(n));
    ui->widget_audio_source->setGeometry(31 * U, 40 * V - h / 2, 19 * U, h);
    t->setGeometry(0, 0, 19 * U, h);
    // Repeated because the recipe's own choice of a current cell was made before these rows
    // existed.
    t->setCurrentCell(0, 0);
}

void Widget::HDCP_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    // Qt passes a widget's font on to children that set none, so the 26-px font serves as the
    // default in this box; the check box and the buttons set their own below.
    Obj(ui->HDCP_widget).cls("widget1").geo(18 * U, 25 * V, 44 * U, 34 * V).font(fonts[26 - 18]);
    Obj(ui->HDCP_hint).cls("label9").geo(2 * U, 2 * V, 40 * U, 16 * V).font(fonts[26 - 18]);
    ui->checkBox->setGeometry(2 * U, 18 * V, 40 * U, 8 * V);
    ui->checkBox->setChecked(false);
    ui->checkBox->setFont(fonts[24 - 18]);
    // The buttons stand symmetrically in the 44U box: 9U lie left of the one at 9U, and 9U remain
    // right of this one, which ends at 35U. Both start hidden.
    Obj(ui->Support).cls("pushbutton6").geo(27 * U, 26 * V, 8 * U, 4 * V).font(fonts[28 - 18]).hide();
    Obj(ui->Not_support).cls("pushbutton6").geo(9 * U, 26 * V, 8 * U, 4 * V).font(fonts[28 - 18]).hide();
}

void Widget::QR_info_init()
{
    using namespace screens;
    const int V = unit_v;
    // Only pictures, alignment and fonts are set here. The rectangles are left to the qr_place
    // call at the end, so a change of layout belongs there.
    Obj(ui->next_QR).picture(":/icon/next_qr.svg", 3 * V, 3 * V);
    Obj(ui->AP_hint).align(kCentred).font(fonts[22 - 18]);
    Obj(ui->Wifi_hint).align(kCentred).font(fonts[22 - 18]);
    Obj(ui->AP_hint_2).align(kCentred).font(fonts[21 - 18]);
    Obj(ui->qr_hint).align(kCentred).font(fonts[28 - 18]);
    // Laid out from the start as for a device without an address or a
    // hotspot, until the screen's refresh reads them: the form's 54 x 12
    // captions hold none of their texts.
    fill::qr_place(*this, false, false);
}

void Widget::Help_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    ui->Help_widget->setGeometry(24 * U, 10 * V, 30 * U, 60 * V);
    // The picture is fitted into the whole 30U × 60V with its aspect ratio kept, so it may leave
    // part of the label empty.
    Obj(ui->Help_info).geo(0, 0, 30 * U, 60 * V).picture(":/icon/help.jpg", 30 * U, 60 * V);
    ui->QR_widget_f->hide();
}

void Widget::bt_set_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    Obj(ui->widget_bt_set).cls("widget1").geo(19 * U, 20 * V, 42 * U, 40 * V);
    Obj(ui->Bt_set_title).cls("label").geo(0, 2 * V, 42 * U, 4 * V).align(kCentred).font(title_font);
    Obj(ui->add_bt_dev).geo(0, 7 * V, 42 * U, 4 * V).font(fonts[28 - 18]);
    Obj(ui->pair_bt_title).cls("label10").geo(2 * U, 12 * V, 15 * U, 4 * V).font(fonts[26 - 18]);
    // The six widths add up to 42U, with 1U columns as gaps between the wider ones. The 12V height
    // shows three rows and ends at 29V, 1V above the hint bar.
    set_up_table(ui->bt_pair_list, {"tablewidget3", 6, -1, false, QRect(0, 17 * V, 42 * U, 12 * V),
                                    {2 * U, 15 * U, U, 15 * U, U, 8 * U}, 4 * V, fonts[28 - 18], false, true});
    Obj(ui->bt_set_hint).cls("frame1").geo(0, 30 * V, 42 * U, 8 * V);
    Obj(ui->bt_hint_3).geo(2 * U, 0, 38 * U, 4 * V).font(fonts[30 - 18]);
    Obj(ui->bt_hint_4).geo(2 * U, 4 * V, 38 * U, 4 * V).font(fonts[30 - 18]);
    Obj(ui->bt_return).geo(part(2.5, U), 4 * V, 3 * U, 4 * V).picture(":/icon/return.svg", 3 * V, 3 * V);
}

void Widget::Auto_pair_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    Obj(ui->Auto_pair_widget).cls("widget1").geo(16 * U, 10 * V, 49 * U, 60 * V);
    Obj(ui->bt_hint).geo(2 * U, 2 * V, 45 * U, 8 * V).align(kCentred).font(fonts[31 - 18]);
    // The picture's box ends at 32U while the text beside it starts at 28U, so the two boxes share
    // four units; a wider picture would run under the text.
    Obj(ui->bt_icon).geo(2 * U, 10 * V, 30 * U, 40 * V).picture(":/icon/yindao.png", 30 * U, 40 * V);
    Obj(ui->bt_hint_2).geo(28 * U, 20 * V, 20 * U, 20 * V).font(fonts[31 - 18]);
}
