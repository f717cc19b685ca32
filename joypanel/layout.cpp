// The window's look: the layout and style switch, the two builders on the
// 80 x 48 grid, the keyboard-test page, the widgets the form lacks, and the
// page layouts, each read from the rows of layout_rows.cpp by one applier.
#include "widget.h"

#include "form.h"
#include "layout_rows.h"
#include "qrcodegenerate.h"
#include "ui_widget.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTableWidget>

#include <cmath>

namespace {

// The widgets the window makes itself, addressed in the rows as "@name[i]".
QWidget *member_widget(Widget &w, const QString &name, int i) {
    // The list may be empty or shorter than the row's range, so an index outside it gives null and
    // apply_rows passes over that k. A button name written without brackets arrives with -1 and
    // ends the same way.
    auto at = [i](const QList<QPushButton *> &l) -> QWidget * {
        return i >= 0 && i < l.size() ? l[i] : nullptr;
    };
    // The rows' names differ from the member names: output_type stands for disp_dev_popup_frame
    // and its buttons, protocol_select for the ndi_ctrl pair, stream_select for the ndi_stream
    // pair. A name changed in layout_rows.cpp has to change here too.
    if (name == QLatin1String("output_type_frame"))
        return w.disp_dev_popup_frame;
    if (name == QLatin1String("output_type_buttons"))
        return at(w.output_type_buttons);
    if (name == QLatin1String("protocol_select_frame"))
        return w.ndi_ctrl_frame;
    if (name == QLatin1String("protocol_select_buttons"))
        return at(w.ndi_ctrl_buttons);
    if (name == QLatin1String("stream_select_frame"))
        return w.ndi_stream_frame;
    if (name == QLatin1String("stream_select_buttons"))
        return at(w.ndi_stream_buttons);
    if (name == QLatin1String("channel4_hint_label"))
        return w.channel4_hint_label;
    // An unknown @ name ends as null without a log line, since row_widget reports missing names
    // just for the form's widgets.
    return nullptr;
}

// Turns a row's object and its number k into a widget: a leading @ leads to member_widget, other
// names are looked up in the form. Null means there is no such widget, and apply_rows skips it.
QWidget *row_widget(Widget &w, const look::Row &r, int k) {
    QString name = QString::fromStdString(r.object);
    if (name.startsWith(QLatin1Char('@'))) {
        // For @output_type_buttons[<k>] the bracket sits at 20, so mid takes the 19 characters
        // between @ and the bracket. What stands inside the brackets is not read; k itself is the
        // index.
        int br = name.indexOf(QLatin1Char('['));
        return member_widget(w, name.mid(1, br < 0 ? -1 : br - 1), br < 0 ? -1 : k);
    }
    // With k at 2, C4_info_<k>_5 becomes C4_info_2_5; a name without the mark passes unchanged.
    name.replace(QLatin1String("<k>"), QString::number(k));
    QWidget *wd = form_member(*w.ui, name.toLatin1().constData());
    // Each name the form lacks is told once.
    static QSet<QString> missing_logged;
    // The set is static and outlives a layout switch, so a missing name does not fill the log when
    // the rows are applied again.
    if (!wd && !missing_logged.contains(name)) {
        missing_logged.insert(name);
        qWarning() << "layout: no widget" << name;
    }
    return wd;
}

// Works out one coordinate: grid units, with k's share, times the unit, plus plain pixels, plus a
// share of the screen. The sum is made in double and cut toward zero once at the end, so fractions
// add up first. The LCD height H-3-2.5px is 1152 - 72 - 2.5 = 1077.5, which gives 1077.
int pixels(const look::Term &t, int k, int unit, int screen) {
    double v = (t.u + t.uk * k) * unit + t.px + t.screen * screen;
    return static_cast<int>(v);
}

// Applies a page's rows for one layout side. Screen size, units and font sizes must be set before,
// as rectangles and fonts are taken from them here. A setting the side leaves empty is not
// touched, so after a switch the widget keeps what the other layout gave it.
void apply_rows(Widget &w, const char *page, bool hdmi) {
    // Rows run in table order and a later one overrides an earlier: System_set_<k>_frame gives
    // frames 1 to 6 the class frame5, then the row for System_set_2_frame makes that one frame6.
    for (const look::Row &r : look::rows_of(page)) {
        const look::Side &s = hdmi ? r.hdmi : r.lcd;
        for (int k = r.k0; k <= r.k1; ++k) {
            QWidget *wd = row_widget(w, r, k);
            if (!wd)
                continue;
            // Style sheet rules can pick widgets by this property, but changing it does not
            // restyle a widget that is already polished. ui_change therefore sets the sheet after
            // the layout has run.
            if (!s.cls.empty())
                wd->setProperty("class", QString::fromStdString(s.cls));
            if (s.hide)
                wd->hide();
            // With both flags on one side the show comes last and wins; with neither, the
            // visibility stays as it was.
            if (s.show)
                wd->show();
            // x and width use the column unit and the screen width, y and height the row unit and
            // the screen height. This choice of axis, not the letter W or H in the row, decides
            // which screen size a term is a share of.
            if (s.has_rect)
                wd->setGeometry(pixels(s.rect[0], k, w.unit_w, w.screen_width),
                                pixels(s.rect[1], k, w.unit_h, w.screen_height),
                                pixels(s.rect[2], k, w.unit_w, w.screen_width),
                                pixels(s.rect[3], k, w.unit_h, w.screen_height));
            // A width of 0 means the row names no icon size, and widgets that are not buttons are
            // passed over. icon=4x4/2x2 gives 96 x 96 pixels on the LCD, where both units are 24.
            if (s.icon_w > 0)
                if (auto *b = qobject_cast<QAbstractButton *>(wd))
                    b->setIconSize(QSize(static_cast<int>(s.icon_w * w.unit_w),
                                         static_cast<int>(s.icon_h * w.unit_h)));
            // Font 0 means none, and 1 to 19 are the ones ui_change sizes. The widget gets a copy,
            // so sizing the fonts after the layout would not reach it.
            if (s.font > 0 && s.font < 20)
                wd->setFont(w.fonts[s.font]);
            // 0 leaves the alignment alone. Labels and line edits share no base class with this
            // setter, so both types are tried in turn; other widgets ignore the setting.
            if (s.align) {
                if (auto *l = qobject_cast<QLabel *>(wd))
                    l->setAlignment(Qt::Alignment(s.align));
                else if (auto *e = qobject_cast<QLineEdit *>(wd))
                    e->setAlignment(Qt::Alignment(s.align));
            }
            if (!s.text.empty())
                if (auto *l = qobject_cast<QLabel *>(wd))
                    l->setText(QString::fromStdString(s.text));
        }
    }
}

void place(QWidget *wd, int x, int y, int width, int height) {
    if (wd)
        wd->setGeometry(x, y, width, height);
}

// A primary screen that can carry the grid: one pixel per column and row.
bool hdmi_screen_usable() {
    QScreen *s = QGuiApplication::primaryScreen();
    static bool logged = false;
    // The units are whole-number quotients, W / 80 and H / 48. A screen 79 pixels wide would get a
    // column unit of 0, and widths given in grid units would collapse to nothing.
    if (s && s->geometry().width() >= 80 && s->geometry().height() >= 48)
        return true;
    // Both ui_change and Layout_hdmi ask, on one switch after another, so the message is told once
    // a run.
    if (!logged) {
        logged = true;
        qDebug() << "hdmi ui: no primary screen of at least 80 x 48 pixels, keeping the lcd layout";
    }
    return false;
}

// If the sheet cannot be opened, the window keeps the one it has. A loaded sheet replaces the
// window's own and reaches its children, which also brings the classes set by the rows into
// effect.
void load_sheet(Widget &w, const char *path) {
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed to open style sheet file!";
        return;
    }
    w.setStyleSheet(QString::fromUtf8(f.readAll()));
}

// Shows a tally state as a frame class: 0 gives frame2, 1 frame31, 2 frame30. Another state keeps
// the class the widget has. The style is taken off and put on again because the sheet is already
// in place by then and would not follow the new property by itself.
void tally_class(QWidget *wd, int state) {
    static const char *const kClass[] = {"frame2", "frame31", "frame30"};
    if (!wd)
        return;
    if (state >= 0 && state <= 2)
        wd->setProperty("class", QString::fromLatin1(kClass[state]));
    wd->style()->unpolish(wd);
    wd->style()->polish(wd);
}


// The fixed view of a list page's table: columns, headers and scroll bars
// off, whole-row selection, column widths in grid columns and the row unit.
struct ListSetup {
    // May exceed the number of widths: the device search list has 10 columns but gives 6 widths on
    // the LCD and 5 on HDMI, and the other columns keep the width they have.
    int columns;
    int rows; // -1 leaves the row count
    std::vector<int> widths;
    // Height of one table row in grid rows: 6 on the LCD, which is 144 pixels, and 3 on HDMI.
    int row_unit;
};

void list_setup(Widget &w, QTableWidget *t, const ListSetup &s) {
    if (!t)
        return;
    t->setColumnCount(s.columns);
    // A count of 0 drops the rows with their items, as happens to the camera group list at a
    // layout; -1 keeps the entries over a switch.
    if (s.rows >= 0)
        t->setRowCount(s.rows);
    t->horizontalHeader()->setVisible(false);
    t->verticalHeader()->setVisible(false);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (size_t c = 0; c < s.widths.size(); ++c)
        t->setColumnWidth(static_cast<int>(c), s.widths[c] * w.unit_w);
    t->horizontalHeader()->setMinimumHeight(s.row_unit * w.unit_h);
    // The vertical header is hidden, yet its default section size still sets the height of the
    // table's rows.
    t->verticalHeader()->setDefaultSectionSize(s.row_unit * w.unit_h);
    t->setShowGrid(false);
}

} // namespace

// The sheets live in the library's own resource file, registered before
// the first switch.
static void init_look_resources() {
    // The static local runs the registration once, on the first call. The function stands outside
    // the unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(look);
        Q_INIT_RESOURCE(art);
        return true;
    }();
    (void)done;
}

// Applies display_mode and theme to the whole window. The order matters: fonts, then the layout
// that hands them out, then the sheet that reads the classes the layout set, then the page, and
// the tally classes at the end, because the rows reset those frames to frame2.
void Widget::ui_change() {
    init_look_resources();
    int mode = display_mode;
    // The fallback changes the local copy alone. display_mode keeps the wish, so a later call can
    // take the HDMI layout once a fitting screen is there.
    if (mode == 1 && !hdmi_screen_usable())
        mode = 0;
    // Another mode leaves fonts, layout and sheet alone, but the focus and tally steps below still
    // run.
    if (mode == 0 || mode == 1) {
        const bool hdmi = mode == 1;
        // Font n is n pixels above the layout's base: font 6 is 51 pixels on the LCD and 26 on
        // HDMI. fonts[0] is not sized, as 0 stands for no font in the rows.
        for (int n = 1; n <= 19; ++n)
            fonts[n].setPixelSize((hdmi ? 20 : 45) + n);
        qDebug() << (hdmi ? "hdmi ui Layout initialization" : "lcd ui Layout initialization");
        if (hdmi)
            Layout_hdmi();
        else
            Layout_lcd();
        static const char *const kSheet[2][2] = {{":/style_1.qss", ":/style_night.qss"},
                                                 {":/style_hdmi_1.qss", ":/style_hdmi_night.qss"}};
        // The mode is the one after the fallback, so the sheet matches the layout in use. Another
        // theme value keeps the present sheet.
        if (theme == 0 || theme == 1)
            load_sheet(*this, kSheet[mode][theme]);
        qDebug() << (hdmi ? "hdmi ui Interface_change" : "lcd ui Interface_change");
        if (hdmi)
            Page_show_hdmi();
        else
            Page_show_lcd();
        // The dashboard's rows leave its visibility alone, so it is set here, with the values
        // refreshed before the frame appears. A value other than 0 or 1 changes nothing.
        if (dashboard_shown == 0) {
            ui->dashboard_frame->hide();
        } else if (dashboard_shown == 1) {
            Kb_info_refresh();
            ui->dashboard_frame->show();
        }
    }
    qDebug() << "focus change new";
    Focus_refresh();
    // State 0 belongs to the single-channel view; states 1 to 4 go to the four cells, hence the i
    // + 1 below.
    tally_class(ui->C1_Channel, tally_state[0]);
    QWidget *cells[4] = {ui->tally_status_frame_0, ui->tally_status_frame_1, ui->tally_status_frame_2,
                         ui->tally_status_frame_3};
    for (int i = 0; i < 4; ++i)
        tally_class(cells[i], tally_state[i + 1]);
}

// Builds the pages for a fixed 1920 x 1152 window, which makes both units 24 pixels. Size and
// units come first because the placing and the page rows below read them.
void Widget::Layout_lcd() {
    screen_width = 1920;
    screen_height = 1152;
    const int W = screen_width, H = screen_height;
    setGeometry(0, 0, W, H);
    unit_h = H / 48;
    unit_w = W / 80;
    place(ui->widget, 0, 0, W, H);
    place(ui->Channel_1_frame, 0, 0, W, H);
    place(ui->Channel_4_frame, 0, 0, W + 5, H + 5);
    // The casts give the list a single element type. Frames not named here, such as Display_frame
    // and Device_frame, take the full screen from their own rows.
    for (QWidget *f : {static_cast<QWidget *>(ui->Channel_9_frame), static_cast<QWidget *>(ui->Camera_set_frame),
                       static_cast<QWidget *>(ui->Device_discover_frame), static_cast<QWidget *>(ui->Device_maneger_frame),
                       static_cast<QWidget *>(ui->Kb_shortcut_set_frame), static_cast<QWidget *>(ui->Main_menu_frame),
                       static_cast<QWidget *>(ui->Net_set_frame), static_cast<QWidget *>(ui->System_set_frame),
                       static_cast<QWidget *>(ui->Tally_set_frame), static_cast<QWidget *>(ui->Password_frame),
                       static_cast<QWidget *>(ui->Procotol_set_frame), static_cast<QWidget *>(ui->Devices_set_frame),
                       static_cast<QWidget *>(ui->NDI_procotol_set_frame), static_cast<QWidget *>(ui->Input_info_frame),
                       static_cast<QWidget *>(ui->Gpio_set_frame), static_cast<QWidget *>(ui->rtsp_procotol_set_frame),
                       static_cast<QWidget *>(ui->onvif_procotol_set_frame)})
        place(f, 0, 0, W, H);
    Layout_lcd_Channel_1();
    Layout_lcd_Channel_4();
    Layout_lcd_Channel_9();
    Layout_lcd_Main_menu();
    Layout_lcd_Device_maneger();
    Layout_lcd_Device_discover();
    Layout_lcd_Kb_shortcut_set();
    Layout_lcd_System_set();
    Layout_lcd_Tally_set();
    Layout_lcd_Net_set();
    Layout_lcd_Password();
    Layout_lcd_Camera_set();
    Layout_lcd_Device();
    Layout_lcd_Password_Set();
    Layout_lcd_Display();
    Layout_lcd_Hint();
    Layout_lcd_Devices_set();
    Layout_lcd_Procotol_set();
    Layout_lcd_NDI_procotol_set();
    Layout_lcd_rtsp_procotol_set();
    Layout_lcd_onvif_procotol_set();
    Layout_lcd_Input_info();
    Layout_lcd_Search_mode();
    Layout_lcd_correct();
    Layout_lcd_dashboard();
    Layout_lcd_Camera_groups();
    Layout_lcd_Camera_groups_info();
    Layout_lcd_wait_state();
    Layout_lcd_Buzz_set();
    Layout_lcd_Output_setting();
    Layout_lcd_Gpio_set();
    Layout_lcd_Device_addr();
    Menu_icon_refresh();
    Layout_kb_test();
}

void Widget::Layout_hdmi() {
    // This also covers a call that does not come through ui_change, before the division below
    // could give units of 0.
    if (!hdmi_screen_usable()) {
        Layout_lcd();
        return;
    }
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    screen_width = g.width();
    screen_height = g.height();
    const int W = screen_width, H = screen_height;
    setGeometry(0, 0, W, H);
    // The division drops the remainder: on a 1366 x 768 screen the units are 17 and 16, so 80
    // columns cover 1360 pixels. Frames that must fill the screen use W and H instead.
    unit_h = H / 48;
    unit_w = W / 80;
    for (QWidget *f : {static_cast<QWidget *>(ui->widget), static_cast<QWidget *>(ui->Channel_1_frame),
                       static_cast<QWidget *>(ui->Channel_4_frame), static_cast<QWidget *>(ui->Channel_9_frame)})
        place(f, 0, 0, W, H);
    // The settings pages are popups half the grid wide and high in the middle of the screen: 12
    // rows above, 24 for the page, 12 below. Rows such as Buzz_set_frame's write the same
    // rectangle as 0.25W, 12, 40, 24.
    const int px = W / 4, py = 12 * unit_h, pw = 40 * unit_w, ph = 24 * unit_h;
    place(ui->Camera_set_frame, px, py, pw, ph);
    place(ui->Device_discover_frame, px, py, pw, ph);
    // The device list is wider than the other popups: 12 + 56 + 12 columns make up the 80.
    place(ui->Device_maneger_frame, 12 * unit_w, 12 * unit_h, 56 * unit_w, 24 * unit_h);
    // Display_frame and Device_frame have no HDMI rectangle in their rows, so this list is what
    // places them.
    for (QWidget *f : {static_cast<QWidget *>(ui->Kb_shortcut_set_frame), static_cast<QWidget *>(ui->Main_menu_frame),
                       static_cast<QWidget *>(ui->Net_set_frame), static_cast<QWidget *>(ui->System_set_frame),
                       static_cast<QWidget *>(ui->Tally_set_frame), static_cast<QWidget *>(ui->Password_frame),
                       static_cast<QWidget *>(ui->Procotol_set_frame), static_cast<QWidget *>(ui->Devices_set_frame),
                       static_cast<QWidget *>(ui->NDI_procotol_set_frame), static_cast<QWidget *>(ui->Input_info_frame),
                       static_cast<QWidget *>(ui->Display_frame), static_cast<QWidget *>(ui->Device_frame),
                       static_cast<QWidget *>(ui->Camera_groups_info_frame), static_cast<QWidget *>(ui->Gpio_set_frame),
                       static_cast<QWidget *>(ui->rtsp_procotol_set_frame),
                       static_cast<QWidget *>(ui->onvif_procotol_set_frame)})
        place(f, px, py, pw, ph);
    Layout_hdmi_Channel_1();
    Layout_hdmi_Channel_4();
    Layout_hdmi_Channel_9();
    Layout_hdmi_Main_menu();
    Layout_hdmi_Device_maneger();
    Layout_hdmi_Device_discover();
    Layout_hdmi_Kb_shortcut_set();
    Layout_hdmi_System_set();
    Layout_hdmi_Tally_set();
    Layout_hdmi_Net_set();
    Layout_hdmi_Password();
    Layout_hdmi_Camera_set();
    Layout_hdmi_Device();
    Layout_hdmi_Password_Set();
    Layout_hdmi_Display();
    Layout_hdmi_Hint();
    Layout_hdmi_Devices_set();
    Layout_hdmi_Procotol_set();
    Layout_hdmi_NDI_procotol_set();
    Layout_hdmi_Input_info();
    Layout_hdmi_Search_mode();
    Layout_hdmi_correct();
    Layout_hdmi_dashboard();
    Layout_hdmi_Camera_groups();
    Layout_hdmi_Camera_groups_info();
    Layout_hdmi_wait_state();
    Layout_hdmi_Buzz_set();
    Layout_hdmi_Output_setting();
    Layout_hdmi_Gpio_set();
    Layout_hdmi_rtsp_procotol_set();
    Layout_hdmi_onvif_procotol_set();
    Layout_hdmi_Device_addr();
    Menu_icon_refresh();
    Layout_kb_test();
}

// The keyboard-test page: the same grid rectangles in both layouts, and
// texts that no language changes.
void Widget::Layout_kb_test() {
    // A layout switch closes the test page. The method runs at the end of both builders because it
    // needs their screen size and units.
    ui->kb_test_frame->hide();
    ui->kb_test_frame->setProperty("class", QStringLiteral("frame15"));
    for (QWidget *b : {static_cast<QWidget *>(ui->keyboard_panel_light), static_cast<QWidget *>(ui->tally_out),
                       static_cast<QWidget *>(ui->tally_in)})
        b->setProperty("class", QStringLiteral("pushbutton7"));
    ui->kb_test_frame->setGeometry(0, 0, screen_width, screen_height);
    // 30 + 20 + 30 columns centre the three buttons, which follow one another every 10 rows.
    ui->keyboard_panel_light->setGeometry(30 * unit_w, 10 * unit_h, 20 * unit_w, 5 * unit_h);
    ui->tally_out->setGeometry(30 * unit_w, 20 * unit_h, 20 * unit_w, 5 * unit_h);
    ui->tally_in->setGeometry(30 * unit_w, 30 * unit_h, 20 * unit_w, 5 * unit_h);
    ui->tally_status->setGeometry(10 * unit_w, 40 * unit_h, 60 * unit_w, 5 * unit_h);
    ui->keyboard_panel_light->setText(QStringLiteral("键盘面板灯"));
    ui->tally_out->setText(QStringLiteral("tally输出"));
    ui->tally_in->setText(QStringLiteral("tally输入"));
    for (QWidget *b : {static_cast<QWidget *>(ui->keyboard_panel_light), static_cast<QWidget *>(ui->tally_out),
                       static_cast<QWidget *>(ui->tally_in), static_cast<QWidget *>(ui->tally_status)})
        b->setFont(fonts[6]);
    ui->tally_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Makes the widgets the rows address with an @. It has to run once, after the form is built and
// before the first layout: earlier the rows would find empty lists, and a second call would append
// buttons behind the ones the rows go on addressing. The form's frames become the parents, so they
// own the new widgets and are the origin of their rectangles.
void Widget::Output_button_row_create() {
    disp_dev_popup_frame = new QFrame(ui->Output_setting_frame);
    // The counts match the ranges in the rows: 0..2 here, 0..4 for the ndi_ctrl buttons and 0..1
    // for the ndi_stream ones.
    for (int i = 0; i < 3; ++i)
        output_type_buttons.append(new QPushButton(disp_dev_popup_frame));
    ndi_ctrl_frame = new QFrame(ui->Camera_set_frame);
    for (int i = 0; i < 5; ++i)
        ndi_ctrl_buttons.append(new QPushButton(ndi_ctrl_frame));
    // The popup covers part of the camera settings lines, so it has to lie above its siblings.
    ndi_ctrl_frame->raise();
    ndi_stream_frame = new QFrame(ui->Camera_set_frame);
    for (int i = 0; i < 2; ++i)
        ndi_stream_buttons.append(new QPushButton(ndi_stream_frame));
    ndi_stream_frame->raise();
    channel4_hint_label = new QLabel(ui->Channel_4_frame);
}

// The page layouts: one pair a page, each the rows of its page for its
// layout. The wait page also runs its animation.
#define JP_PAGE(name)                                                                                                  \
    void Widget::Layout_lcd_##name() { apply_rows(*this, #name, false); }                                              \
    void Widget::Layout_hdmi_##name() { apply_rows(*this, #name, true); }
// The name is both the method's suffix and the table key: JP_PAGE(Hint) defines Layout_lcd_Hint
// and Layout_hdmi_Hint, and both read the rows of the page Hint. A name that matches no page
// compiles and then does nothing, as rows_of returns an empty list.
JP_PAGE(Channel_1)
JP_PAGE(Channel_4)
JP_PAGE(Main_menu)
JP_PAGE(Kb_shortcut_set)
JP_PAGE(System_set)
JP_PAGE(Net_set)
JP_PAGE(Password)
JP_PAGE(Device)
JP_PAGE(Password_Set)
JP_PAGE(Display)
JP_PAGE(Hint)
JP_PAGE(Devices_set)
JP_PAGE(Procotol_set)
JP_PAGE(NDI_procotol_set)
JP_PAGE(rtsp_procotol_set)
JP_PAGE(onvif_procotol_set)
JP_PAGE(Search_mode)
JP_PAGE(correct)
JP_PAGE(Buzz_set)
JP_PAGE(Output_setting)
JP_PAGE(Gpio_set)
JP_PAGE(Baud_rate)
JP_PAGE(Auth_mode)
JP_PAGE(Cam_index)
JP_PAGE(Profile_mode)
JP_PAGE(protocol_select)
JP_PAGE(stream_select)
JP_PAGE(Device_addr)
#undef JP_PAGE

// The group information page: the group number's and name's values stand
// right-aligned against the enter button, so they end one grid column
// before it, clear of its icon.
void Widget::Layout_lcd_Camera_groups_info() {
    apply_rows(*this, "Camera_groups_info", false);
    // Both values span columns 52 to 72 and the button starts at 72. On right-aligned text the
    // indent counts from the right edge, so the text ends at 71. It is set after each layout
    // because unit_w changes with it.
    for (QLabel *l : {ui->cam_procotol_0, ui->cam_procotol_1})
        l->setIndent(unit_w);
}
void Widget::Layout_hdmi_Camera_groups_info() {
    apply_rows(*this, "Camera_groups_info", true);
    for (QLabel *l : {ui->cam_procotol_0, ui->cam_procotol_1})
        l->setIndent(unit_w);
}

void Widget::Layout_lcd_Channel_9() { apply_rows(*this, "Channel_9", false); }
// The nine-channel page has no HDMI rows. Layout_hdmi still sizes its outer frame, while the cells
// keep what the LCD layout gave them.
void Widget::Layout_hdmi_Channel_9() {}

// The drop-down lists of this page are table pages of their own, so they are applied along with
// it; the builders do not call them separately.
void Widget::Layout_lcd_Camera_set() {
    apply_rows(*this, "Camera_set", false);
    Layout_lcd_Baud_rate();
    Layout_lcd_Auth_mode();
    Layout_lcd_Cam_index();
    Layout_lcd_Profile_mode();
    Layout_lcd_protocol_select();
    Layout_lcd_stream_select();
}

void Widget::Layout_hdmi_Camera_set() {
    apply_rows(*this, "Camera_set", true);
    Layout_hdmi_Baud_rate();
    Layout_hdmi_Auth_mode();
    Layout_hdmi_Cam_index();
    Layout_hdmi_Profile_mode();
    Layout_hdmi_protocol_select();
    Layout_hdmi_stream_select();
}

void Widget::Layout_lcd_wait_state() {
    apply_rows(*this, "wait_state", false);
    // The label does not take ownership of the movie, so wait_movie must exist before the first
    // layout and outlive the label's use of it. It is started although the rows have just hidden
    // the page.
    ui->wait_m->setMovie(wait_movie);
    wait_movie->start();
}

void Widget::Layout_hdmi_wait_state() {
    apply_rows(*this, "wait_state", true);
    ui->wait_m->setMovie(wait_movie);
    wait_movie->start();
}

// The list pages: their rows, then the table's fixed view.
void Widget::Layout_lcd_Device_maneger() {
    apply_rows(*this, "Device_maneger", false);
    QTableWidget *t = ui->Device_maneger_list;
    list_setup(*this, t, {11, -1, {1, 3, 11, 2, 19, 2, 19, 2, 16, 3, 3}, 6});
    // The list fills grid rows 6 to 42, between the title line and the edit bar, which starts at
    // 42.
    t->setGeometry(0, 6 * unit_h, 80 * unit_w, 36 * unit_h);
    t->setTextElideMode(Qt::ElideNone);
    t->resizeRowsToContents();
    t->setWordWrap(true);
    t->setFont(fonts[6]);
}

void Widget::Layout_hdmi_Device_maneger() {
    apply_rows(*this, "Device_maneger", true);
    QTableWidget *t = ui->Device_maneger_list;
    list_setup(*this, t, {11, -1, {1, 2, 9, 1, 17, 1, 11, 1, 10, 1, 2}, 3});
    // Two pixels stay free on either side of the 56-column popup. The widths above add up to 56
    // columns as well.
    t->setGeometry(2, 3 * unit_h, 56 * unit_w - 4, 18 * unit_h);
    t->setFont(fonts[5]);
}

void Widget::Layout_lcd_Device_discover() {
    apply_rows(*this, "Device_discover", false);
    QTableWidget *t = ui->Device_Search_list;
    // The first four widths, 2 + 5 + 39 + 34, already fill the 80 columns, so the later columns
    // start beyond the right edge.
    list_setup(*this, t, {10, -1, {2, 5, 39, 34, 5, 5}, 6});
    t->setGeometry(0, 6 * unit_h, 80 * unit_w, 36 * unit_h);
    t->setTextElideMode(Qt::ElideNone);
    t->setFont(fonts[8]);
    // Selects the first entry after a layout; on an empty list no row becomes current.
    t->setCurrentCell(0, 0);
}

void Widget::Layout_hdmi_Device_discover() {
    apply_rows(*this, "Device_discover", true);
    QTableWidget *t = ui->Device_Search_list;
    list_setup(*this, t, {10, -1, {2, 3, 13, 13, 9}, 3});
    t->setGeometry(2, 3 * unit_h, 40 * unit_w - 4, 18 * unit_h);
    t->setTextElideMode(Qt::ElideNone);
    t->setFont(fonts[6]);
    t->setCurrentCell(0, 0);
}

void Widget::Layout_lcd_Camera_groups() {
    apply_rows(*this, "Camera_groups", false);
    QTableWidget *t = ui->camera_groups_list;
    // The rows are cleared at each layout, so the list has to be filled again afterwards. The
    // seven widths add up to 80 columns.
    list_setup(*this, t, {7, 0, {2, 10, 2, 30, 2, 32, 2}, 6});
    t->setGeometry(0, 6 * unit_h, 80 * unit_w, 36 * unit_h);
    t->setFont(fonts[8]);
    t->setTextElideMode(Qt::ElideNone);
}

void Widget::Layout_hdmi_Camera_groups() {
    apply_rows(*this, "Camera_groups", true);
    QTableWidget *t = ui->camera_groups_list;
    list_setup(*this, t, {7, 0, {1, 5, 1, 15, 1, 16, 1}, 3});
    t->setGeometry(2, 3 * unit_h, 40 * unit_w - 4, 18 * unit_h);
    t->setFont(fonts[8]);
}

void Widget::Layout_lcd_Tally_set() {
    apply_rows(*this, "Tally_set", false);
    QTableWidget *t = ui->tally_list;
    list_setup(*this, t, {6, 7, {2, 15, 16, 16, 16, 15}, 6});
    // The title is 5.5 grid rows high here: the list starts at 132 pixels and is 1020 high, which
    // ends exactly at 1152.
    t->setGeometry(0, static_cast<int>(5.5 * unit_h), 80 * unit_w, static_cast<int>(42.5 * unit_h));
    t->setTextElideMode(Qt::ElideNone);
    t->setFont(fonts[6]);
}

void Widget::Layout_hdmi_Tally_set() {
    apply_rows(*this, "Tally_set", true);
    QTableWidget *t = ui->tally_list;
    list_setup(*this, t, {6, 7, {1, 6, 9, 8, 8, 8}, 3});
    // Seven lines of 3 grid rows need 21, which takes the list from row 3 to the popup's lower
    // edge at 24.
    t->setGeometry(2, 3 * unit_h, 40 * unit_w - 4, 21 * unit_h);
    t->setTextElideMode(Qt::ElideNone);
    t->setFont(fonts[6]);
}

void Widget::Layout_lcd_Input_info() {
    apply_rows(*this, "Input_info", false);
    // The LCD layout puts the keyboard focus into the text field; the HDMI one leaves the focus
    // where it is.
    ui->Input_info->setFocus(Qt::OtherFocusReason);
}

void Widget::Layout_hdmi_Input_info() { apply_rows(*this, "Input_info", true); }

#ifndef JOYPANEL_HELP_ADDRESS
// The build may define its own value, which must be a string literal because QStringLiteral takes
// nothing else.
#define JOYPANEL_HELP_ADDRESS "https://help.example.com/joypanel"
#endif

// The overlay: its rows, the two QR codes square in pixels, and the help
// address (a build setting) encoded anew.
static void dashboard_qr(Widget &w, Ui_Widget *ui, int column) {
    // Width and height both use the row unit, so the codes stay square even where the two units
    // differ. On the LCD they are 240 pixels and end at 250, above the caption that starts at row
    // 11, or 264.
    for (QWidget *qr : {static_cast<QWidget *>(ui->QR_AP_widget_2), static_cast<QWidget *>(ui->QR_AP_widget)})
        qr->setGeometry(column * w.unit_w, 10, 10 * w.unit_h, 10 * w.unit_h);
    // Just this code gets the help address; QR_AP_widget_2 is placed here but keeps its content.
    ui->QR_AP_widget->setString(QStringLiteral(JOYPANEL_HELP_ADDRESS));
}

void Widget::Layout_lcd_dashboard() {
    apply_rows(*this, "dashboard", false);
    dashboard_qr(*this, ui, 7);
}

void Widget::Layout_hdmi_dashboard() {
    apply_rows(*this, "dashboard", true);
    dashboard_qr(*this, ui, 1);
}
