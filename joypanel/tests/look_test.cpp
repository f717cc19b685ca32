// The window's look: the grid and page geometry of both layouts on the
// screen this program runs on, the classes and start visibility, the four
// style sheets by the colours they paint, the layout and style switch's
// edge cases, and a shot of every page in each layout and theme.
#include "widget.h"

#include "keypad_deck.h"
#include "layout_rows.h"
#include "pages.h"
#include "form.h"

#include "root.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <cstring>
#include <string>

QStringList menu_icon_paths();

namespace {

class Look : public ::testing::Test {
  public:
    static Widget *w_;

  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        ui::fail_on_message("layout: bad row");
        ui::fail_on_message("layout: no widget");
        ui::fail_on_message("Failed to open style sheet file!");
        ui::fail_on_message("Translation key not found or invalid");
        root_ = new ui::Root;
        w_ = new Widget;
        for (QTimer *t : w_->findChildren<QTimer *>())
            t->stop();
        w_->show();
    }
    static void TearDownTestSuite() {
        delete w_;
        w_ = nullptr;
        delete root_;
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
    }
    static void switch_to(int mode, int theme) {
        w_->display_mode = mode;
        w_->theme = theme;
        w_->ui_change();
    }
    // A page opened as the keys open one, in the look the last switch built.
    static void show_page(int id) {
        w_->cur_page = id;
        w_->Page_show();
        w_->Focus_refresh();
    }
    static QWidget *find(const char *name) {
        QWidget *wd = w_->findChild<QWidget *>(QLatin1String(name));
        EXPECT_NE(wd, nullptr) << name;
        return wd;
    }
    static QSize screen() { return QGuiApplication::primaryScreen()->geometry().size(); }

    static ui::Root *root_;
};

ui::Root *Look::root_ = nullptr;
Widget *Look::w_ = nullptr;

QString sheet_text(const char *path) {
    QFile f(QString::fromLatin1(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(f.readAll());
}

// (layout, screen width, widget, rectangle, class, start hidden: 1 yes, 0
// no, -1 either). The LCD rows hold on every screen; screen 0 is any.
struct GeoCase {
    int mode;
    int screen_w;
    const char *widget;
    QRect rect;
    const char *cls;
    int hidden;
};

const GeoCase kGeo[] = {
    {0, 0, "Channel_1_frame", {0, 0, 1920, 1152}, "frame2", -1},
    {0, 0, "Channel_4_frame", {0, 0, 1925, 1157}, "frame2", -1},
    {0, 0, "Main_menu_frame", {0, 0, 1920, 1152}, "frame1", -1},
    {0, 0, "C1_Channel", {0, 72, 1917, 1077}, "frame2", 0},
    {0, 0, "cammera_info", {48, 24, 840, 576}, "frame2", 1},
    {0, 0, "C4_0_Channel", {0, 72, 960, 540}, "frame17", -1},
    {0, 0, "C4_1_Channel", {960, 72, 959, 540}, "frame19", -1},
    {0, 0, "C4_2_Channel", {0, 612, 960, 539}, "frame23", -1},
    {0, 0, "C4_3_Channel", {960, 612, 959, 539}, "frame21", -1},
    {0, 0, "tally_status_frame_0", {2, 74, 956, 536}, "frame2", -1},
    {0, 0, "tally_status_frame_2", {2, 614, 956, 536}, "frame2", -1},
    {0, 0, "C4_info_0_0", {60, 0, 720, 72}, nullptr, -1},
    {0, 0, "C4_info_2_5", {0, 0, 60, 72}, nullptr, -1},
    {0, 0, "C4_hint_6", {1440, 0, 0, 72}, nullptr, -1},
    {0, 0, "C4_right", {1848, 0, 96, 1149}, "frame3", 1},
    {0, 0, "wait_m", {900, 552, 120, 120}, nullptr, -1},
    {0, 0, "Setting_3_frame", {0, 432, 1920, 144}, "frame5", -1},
    {0, 0, "Setting_3_Set", {240, 24, 960, 96}, nullptr, -1},
    {0, 0, "Camera_info_frame_9", {648, 1008, 624, 144}, "frame4", -1},
    {0, 0, "Camera_info_3", {960, 0, 720, 144}, nullptr, -1},
    {0, 0, "Baud_rate_frame", {1320, 720, 600, 432}, "frame4", 1},
    {0, 0, "Camera_info_frame_7", {0, 1008, 1920, 144}, "frame4", 1},
    {0, 0, "kb_test_frame", {0, 0, 1920, 1152}, "frame15", 1},
    {0, 0, "tally_status", {240, 960, 1440, 120}, nullptr, -1},
    {0, 0, "System_set_0_in", {1728, 24, 96, 96}, nullptr, -1},
    {0, 0, "System_set_4_in", {1200, 24, 600, 96}, "pushbutton4", -1},
    {0, 0, "Net_Edit_frame", {360, 240, 1200, 672}, "frame8", 1},
    {0, 0, "Net_Edit_hint_3", {840, 240, 192, 120}, "lineedit2", -1},
    {0, 0, "Net_Edit_2", {792, 240, 48, 120}, nullptr, -1},
    {0, 0, "MAC_Address_button", {1752, 0, 144, 144}, nullptr, 1},
    {0, 0, "Hint_frame", {0, 0, 1920, 1152}, "frame3", 1},
    {0, 0, "Display_1_In", {1680, 24, 144, 96}, nullptr, -1},
    {0, 0, "Buzz_info_frame_5", {0, 864, 1920, 144}, "frame5", -1},
    {0, 0, "Buzz_info_In_0", {1632, 24, 192, 96}, nullptr, -1},
    {0, 0, "Device_maneger_list", {0, 144, 1920, 864}, nullptr, -1},
    {0, 0, "Search_mode_frame", {480, 360, 960, 432}, "frame4", -1},
    {0, 0, "Devices_set_3_frame", {0, 432, 1920, 144}, "frame5", 1},
    {0, 0, "Devices_set_1_icon", {72, 24, 0, 96}, nullptr, -1},
    {0, 0, "group_cam_info_7", {0, 1008, 1920, 144}, nullptr, 1},
    {0, 0, "rtsp_procotol_icon_3", {1080, 24, 600, 96}, nullptr, -1},
    {0, 0, "NDI_procotol_1_In", {1584, 24, 96, 96}, nullptr, -1},
    {0, 0, "Auth_mode_frame_2", {1320, 144, 600, 432}, "frame4", 1},
    {0, 0, "char_info_frame", {0, 1008, 1920, 144}, "frame13", -1},
    {0, 0, "char_11", {1584, 0, 144, 144}, "pushbutton7", 1},
    {0, 0, "correct_icon_2", {1056, 192, 864, 960}, nullptr, -1},
    {0, 0, "dashboard_hint_2", {96, 240, 408, 72}, nullptr, -1},
    {0, 0, "dashboard_info_2", {504, 240, 696, 72}, nullptr, -1},
    {0, 0, "AP_widget", {1320, 720, 600, 360}, nullptr, -1},
    {0, 0, "QR_AP_widget", {168, 10, 240, 240}, nullptr, -1},
    {0, 0, "frame_F9", {0, 1152, 1920, 144}, "frame4", -1},
    {0, 0, "Tally_set_frame_0", {0, 0, 1920, 132}, "frame8", -1},
    {0, 0, "tally_list", {0, 132, 1920, 1020}, nullptr, -1},
    {0, 0, "Fn_func_4", {0, 576, 600, 144}, "pushbutton5", 1},
    {0, 0, "output_format_frame", {1320, 288, 600, 576}, "frame4", 1},
    {1, 1920, "Main_menu_frame", {480, 264, 960, 528}, "frame22", -1},
    {1, 1920, "System_set_7_frame", {2, 462, 956, 64}, "frame4", -1},
    {1, 1920, "System_set_4_in", {816, 0, 120, 66}, "pushbutton4", -1},
    {1, 1920, "Hint_frame", {600, 396, 720, 264}, "frame22", 1},
    {1, 1920, "Yes", {96, 154, 144, 66}, "pushbutton5", -1},
    {1, 1920, "Password_Set_frame", {0, 0, 1920, 1080}, "frame4", -1},
    {1, 1920, "old_password_info", {720, 264, 720, 132}, "lineedit2", -1},
    {1, 1920, "Buzz_info_frame_5", {2, 396, 956, 64}, "frame5", -1},
    {1, 1920, "Buzz_info_In_3", {720, 0, 216, 66}, nullptr, -1},
    {1, 1920, "Device_maneger_list", {2, 66, 1340, 396}, nullptr, -1},
    {1, 1920, "cam_info_3", {468, 0, 240, 66}, nullptr, -1},
    {1, 1920, "cam_num_4", {24, 0, 108, 66}, nullptr, -1},
    {1, 1920, "Auth_mode_frame_2", {720, 66, 240, 198}, "frame4", 1},
    {1, 1920, "char_info_frame", {482, 726, 956, 64}, "frame13", -1},
    {1, 1920, "correct_icon_2", {528, 132, 432, 396}, nullptr, -1},
    {1, 1920, "dashboard_frame", {0, 0, 720, 1056}, "frame23", -1},
    {1, 1920, "QR_AP_widget_2", {24, 10, 220, 220}, nullptr, -1},
    {1, 1920, "frame_F9", {0, 528, 956, 66}, "frame4", -1},
    {1, 1920, "tally_list", {2, 66, 956, 462}, nullptr, -1},
    {1, 1920, "Gpio_set_frame_3", {2, 264, 956, 66}, "frame5", -1},
    {1, 1366, "cam_info_3", {331, 0, 170, 48}, nullptr, -1},
    {1, 1366, "Buzz_set_frame", {341, 192, 680, 384}, "frame22", -1},
    {1, 1920, "Device_maneger_frame", {288, 264, 1344, 528}, nullptr, -1},
    {1, 1920, "Setting_0_frame", {2, 2, 956, 64}, "frame6", -1},
    {1, 1920, "Setting_3_frame", {2, 198, 956, 66}, "frame5", -1},
    {1, 1920, "Setting_7_frame", {2, 462, 956, 64}, "frame4", -1},
    {1, 1920, "Setting_2_In", {888, 0, 48, 66}, nullptr, -1},
    {1, 1920, "C4_0_Channel", {0, 0, 960, 528}, "frame14", -1},
    {1, 1920, "line_up", {959, 0, 2, 528}, "label3", -1},
    {1, 1920, "line_left", {0, 527, 960, 2}, "label3", -1},
    {1, 1920, "C1_info_1", {24, 55, 480, 33}, nullptr, -1},
    {1, 1920, "C1_info_4", {24, 154, 480, 33}, nullptr, -1},
    {1, 1920, "wait_state", {480, 264, 960, 528}, "widget1", 1},
    {1, 1920, "wait_m", {417, 154, 144, 220}, nullptr, -1},
    {1, 1920, "Cam_set_info_frame", {2, 2, 956, 66}, "frame8", -1},
    {1, 1920, "Camera_info_frame_7", {2, 462, 956, 64}, "frame4", 1},
    {1, 1920, "Camera_info_frame_11", {2, 462, 954, 64}, "frame4", -1},
    {1, 1920, "Camera_info_frame_10", {648, 462, 310, 64}, "frame4", -1},
    {1, 1920, "C1_kb_info_frame", {0, 0, 1920, 72}, "frame2", 1},
    {1, 1920, "C4_right", {1824, 0, 96, 1056}, "frame3", 1},
    {1, 1366, "Main_menu_frame", {341, 192, 680, 384}, "frame22", -1},
    {1, 1366, "C4_1_Channel", {680, 0, 680, 384}, "frame15", -1},
    {1, 1280, "Main_menu_frame", {320, 180, 640, 360}, "frame22", -1},
    {1, 1280, "C4_info_0_1", {24, 22, 416, 22}, nullptr, -1},
    {1, 1280, "C4_info_0_3", {24, 67, 416, 22}, nullptr, -1},
    {1, 1280, "C4_info_0_4", {24, 90, 416, 22}, nullptr, -1},
    {1, 800, "Main_menu_frame", {200, 144, 400, 288}, "frame22", -1},
};

TEST_F(Look, EveryPageIsOnTheGridOfItsLayout) {
    for (int mode : {0, 1}) {
        if (mode == 0)
            w_->Layout_lcd();
        else
            w_->Layout_hdmi();
        const int sw = mode == 0 ? 1920 : screen().width();
        EXPECT_EQ(w_->screen_width, sw);
        EXPECT_EQ(w_->unit_w, sw / 80);
        EXPECT_EQ(w_->unit_h, (mode == 0 ? 1152 : screen().height()) / 48);
        for (const GeoCase &c : kGeo) {
            if (c.mode != mode || (c.screen_w && c.screen_w != sw))
                continue;
            QWidget *wd = find(c.widget);
            if (!wd)
                continue;
            SCOPED_TRACE(std::string(c.widget) + (mode ? " hdmi" : " lcd"));
            EXPECT_EQ(wd->geometry(), c.rect);
            if (c.cls) {
                EXPECT_EQ(wd->property("class").toString().toStdString(), c.cls);
            }
            if (c.hidden >= 0) {
                EXPECT_EQ(wd->isHidden(), c.hidden == 1);
            }
        }
    }
}

// Every widget a row names exists (or is one of the window's own), and every
// coordinate term of the rows reads.
TEST_F(Look, EveryRowNamesAWidgetOfTheForm) {
    for (const std::string &page : look::pages_with_rows())
        for (const look::Row &r : look::rows_of(page.c_str()))
            for (int k = r.k0; k <= r.k1; ++k) {
                if (r.object[0] == '@')
                    continue;
                QString name = QString::fromStdString(r.object);
                name.replace(QLatin1String("<k>"), QString::number(k));
                EXPECT_NE(w_->findChild<QWidget *>(name), nullptr) << page << ": " << name.toStdString();
            }
    look::Term t;
    ASSERT_TRUE(look::parse_term("22.5-1px", &t));
    EXPECT_EQ(static_cast<int>(t.u * 24 + t.px), 539);
    ASSERT_TRUE(look::parse_term("-68+24k", &t));
    EXPECT_EQ(t.u + t.uk * 4, 28);
    for (const char *bad : {"", "px", "3 4", "k-", "x"})
        EXPECT_FALSE(look::parse_term(bad, &t)) << bad;
}

// A second run gives the same geometry; the HDMI layout after the LCD one
// keeps what only the LCD rows set.
TEST_F(Look, BuildersRepeatAndKeepWhatTheOtherLayoutSet) {
    auto snapshot = [] {
        QMap<QString, QRect> out;
        for (QWidget *wd : w_->findChildren<QWidget *>())
            if (!wd->objectName().isEmpty())
                out.insert(wd->objectName(), wd->geometry());
        return out;
    };
    for (int mode : {0, 1}) {
        auto run = [mode] { mode == 0 ? w_->Layout_lcd() : w_->Layout_hdmi(); };
        run();
        auto first = snapshot();
        run();
        EXPECT_EQ(snapshot(), first) << "layout " << mode;
    }
    w_->Layout_lcd();
    w_->Layout_hdmi();
    EXPECT_EQ(find("cammera_info_icon")->property("class").toString(), "frame2");
    EXPECT_EQ(find("line_down")->property("class").toString(), "label3");
    // The Widget-made lists are laid out and start with no entry selected.
    ASSERT_EQ(w_->ndi_ctrl_buttons.size(), 5);
    EXPECT_EQ(w_->ndi_ctrl_buttons[4]->property("class").toString(), "pushbutton5");
    EXPECT_TRUE(w_->ndi_ctrl_frame->isHidden());
    EXPECT_EQ(find("protocol_1")->property("class").toString(), "pushbutton6");
}

// The sheet of each layout and theme; theme 2 keeps the sheet in force and
// display mode 3 leaves the layout but refreshes the tally classes.
TEST_F(Look, TheSwitchLoadsTheSheetOfLayoutAndTheme) {
    struct {
        int mode, theme;
        const char *sheet;
        int font19;
    } cases[] = {{0, 0, ":/style_1.qss", 64}, {0, 1, ":/style_night.qss", 64},
                 {1, 0, ":/style_hdmi_1.qss", 39}, {1, 1, ":/style_hdmi_night.qss", 39}};
    for (const auto &c : cases) {
        switch_to(c.mode, c.theme);
        EXPECT_EQ(w_->styleSheet(), sheet_text(c.sheet)) << c.sheet;
        EXPECT_EQ(w_->fonts[19].pixelSize(), c.font19) << c.sheet;
    }
    switch_to(0, 2);
    EXPECT_EQ(w_->styleSheet(), sheet_text(":/style_hdmi_night.qss"));
    EXPECT_EQ(w_->screen_width, 1920);

    switch_to(1, 0);
    const QRect menu = find("Main_menu_frame")->geometry();
    w_->tally_state[0] = 1;
    w_->tally_state[3] = 2;
    switch_to(3, 0);
    EXPECT_EQ(find("Main_menu_frame")->geometry(), menu);
    EXPECT_EQ(w_->fonts[19].pixelSize(), 39);
    EXPECT_EQ(find("C1_Channel")->property("class").toString(), "frame31");
    EXPECT_EQ(find("tally_status_frame_2")->property("class").toString(), "frame30");
    w_->tally_state[0] = 7; // outside 0..2: the class stays
    switch_to(3, 0);
    EXPECT_EQ(find("C1_Channel")->property("class").toString(), "frame31");
    w_->tally_state[0] = w_->tally_state[3] = 0;
    switch_to(0, 0);
    EXPECT_EQ(find("C1_Channel")->property("class").toString(), "frame2");
}

QRgb pixel(QWidget *wd, QPoint at) { return wd->grab().toImage().pixel(at); }

// The classes' colours as each sheet paints them, read from the pixels.
TEST_F(Look, SheetsPaintTheirClasses) {
    const QRgb accent = qRgb(0x4e, 0x56, 0xff), green = qRgb(0, 255, 0), row = qRgb(48, 48, 48);
    for (int mode : {0, 1})
        for (int theme : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " theme " + std::to_string(theme));
            w_->cur_page = page::kMainMenu;
            switch_to(mode, theme);
            QWidget *first = find("Setting_0_frame"), *second = find("Setting_1_frame");
            // frame6 is the accent fill, frame5 the row grey, in every sheet.
            EXPECT_EQ(pixel(first, {first->width() * 7 / 10, first->height() / 2}), accent);
            EXPECT_EQ(pixel(second, {second->width() * 7 / 10, second->height() / 2}), row);
            // frame31: the tally border, 4 pixels in the LCD sheets, 3 in HDMI.
            w_->tally_state[0] = 1;
            w_->cur_page = page::kChannel1;
            switch_to(mode, theme);
            QWidget *cell = find("C1_Channel");
            const int edge = mode == 0 ? 4 : 3;
            EXPECT_EQ(pixel(cell, {cell->width() / 2, edge - 1}), green);
            EXPECT_NE(pixel(cell, {cell->width() / 2, edge}), green);
            w_->tally_state[0] = 0;
            // The LCD kb-info bar of the four-channel view is frame3's fill.
            if (mode == 0) {
                w_->cur_page = page::kChannel4;
                switch_to(mode, theme);
                QWidget *bar = find("C4_kb_info_frame");
                EXPECT_EQ(pixel(bar, {bar->width() / 2 + 3, 1}), qRgb(26, 26, 26));
            }
        }
    w_->cur_page = page::kChannel1;
    switch_to(0, 0);
}

// The tables' and lists' rules, on probes that inherit the window's sheet:
// header sections without a border (their last row is the gradient's end)
// and the lists' selection text white by day and dim by night.
TEST_F(Look, SheetsDrawTablesAndLists) {
    const QRgb white = qRgb(255, 255, 255);
    for (int mode : {0, 1})
        for (int theme : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " theme " + std::to_string(theme));
            switch_to(mode, theme);
            QTableWidget table(2, 2, w_);
            table.setHorizontalHeaderLabels({"a", "b"});
            table.setGeometry(0, 0, 200, 120);
            QListWidget list(w_);
            list.addItem("x");
            list.setGeometry(0, 200, 200, 60);
            table.show();
            list.show();
            const QImage head = table.horizontalHeader()->grab().toImage();
            const QColor bottom = head.pixelColor(head.width() / 4, head.height() - 1);
            EXPECT_GT(bottom.red(), 60) << "a border on the header's last row";
            EXPECT_NE(head.pixel(head.width() / 4, 0), white);
            const QColor sel = list.palette().color(QPalette::HighlightedText);
            EXPECT_EQ(sel, theme == 0 ? QColor(255, 255, 255) : QColor(235, 235, 235, 150));
        }
    switch_to(0, 0);
}

QString text_of(const char *name) {
    QWidget *wd = Look::w_->findChild<QWidget *>(QLatin1String(name));
    if (auto *l = qobject_cast<QLabel *>(wd))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(wd))
        return b->text();
    ADD_FAILURE() << "no text widget " << name;
    return {};
}

// Language 0 is Chinese, 1 and any other English; the search buttons read
// protocol names 2, 6 and 7; every page in both languages finds every text
// it reads (a missing one fails the test through its warning).
TEST_F(Look, PageTextsComeFromTheLanguage) {
    struct {
        int id;
        const char *menu, *system4, *dashboard0;
    } cases[] = {{0, "设备管理", "语言", "IP地址"}, {1, "Device Management", "Language", "IP Address"},
                 {5, "Device Management", "Language", "IP Address"}};
    for (const auto &c : cases) {
        SCOPED_TRACE("language " + std::to_string(c.id));
        w_->Language_select(c.id);
        w_->Language_text_refresh();
        EXPECT_EQ(text_of("Setting_0_Set"), QString::fromUtf8(c.menu));
        EXPECT_EQ(text_of("System_set_4_Set"), QString::fromUtf8(c.system4));
        EXPECT_EQ(text_of("dashboard_hint_0"), QString::fromUtf8(c.dashboard0));
        EXPECT_EQ(text_of("search_1"), "ONVIF");
        EXPECT_EQ(text_of("search_2"), "NDI");
        EXPECT_EQ(text_of("search_3"), "Sony VISCA IP");
        EXPECT_EQ(text_of("Auth_mode_4"), text_of("Auth_mode_1"));
    }
    // The member row's button follows the edit mode; mode 2 leaves it.
    w_->group_edit_mode = 1;
    w_->Language_text_refresh();
    EXPECT_EQ(text_of("cam_edit_6"), "Delete");
    w_->group_edit_mode = 2;
    w_->Language_text_refresh();
    EXPECT_EQ(text_of("cam_edit_6"), "Delete");
    w_->group_edit_mode = 0;
    w_->Language_text_refresh();
    EXPECT_EQ(text_of("cam_edit_6"), "Add");

    // Every page shows in each language, opened as a key opens it: the
    // layout and its sheet stay as they are.
    size_t n = 0;
    const PageRow *rows = page_rows(&n);
    for (int id : {0, 1}) {
        w_->Language_select(id);
        for (size_t i = 0; i < n; ++i) {
            show_page(rows[i].id);
            w_->Language_text_refresh();
        }
    }
    w_->cur_page = page::kChannel1;
    w_->ui_change();
}

// Each row's title names the setting or page its row holds, in both
// languages: one table of the menu pages' rows in their order, each with
// its title label, what the row's value or enter button holds, and a word
// of each language the title holds. A title written for another row (the
// ship key's calibration titled after a zoom ring) fails here.
TEST_F(Look, EveryRowsTitleNamesTheSettingOfItsRow) {
    struct Row {
        const char *title; // the title label
        const char *value; // what the row shows or opens
        const char *english, *chinese;
    };
    const Row rows[] = {
        // The main menu: the eight pages it opens.
        {"Setting_0_Set", "the devices menu", "device", "设备"},
        {"Setting_1_Set", "the protocol menu", "protocol", "协议"},
        {"Setting_2_Set", "the network page", "network", "网络"},
        {"Setting_3_Set", "the shortcut key page", "shortcut", "快捷键"},
        {"Setting_4_Set", "the tally page", "tally", "tally"},
        {"Setting_5_Set", "the system menu", "system", "系统"},
        {"Setting_6_Set", "the ship keys' calibration (page 22)", "ship key", "船形键"},
        {"Setting_7_Set", "the joystick's calibration (page 21)", "joystick", "摇杆"},
        // The devices menu: management, discovery, groups, the list, the import.
        {"Devices_set_0_Set", "the device management page", "manage", "管理"},
        {"Devices_set_1_Set", "the discovery", "search", "搜索"},
        {"Devices_set_2_Set", "the camera groups", "group", "分组"},
        {"Devices_set_3_Set", "the device list", "list", "列表"},
        {"Devices_set_4_Set", "the import", "import", "导入"},
        // The protocol menu and the NDI, RTSP and ONVIF pages.
        {"Procotol_0_Set", "the NDI page", "ndi", "ndi"},
        {"Procotol_1_Set", "Procotol_1_icon: the RTSP defaults", "rtsp", "rtsp"},
        {"Procotol_2_Set", "Procotol_2_icon: the ONVIF defaults", "onvif", "onvif"},
        {"NDI_procotol_1_Set", "NDI_procotol_1_In: the NDI switch", "enable", "开关"},
        {"NDI_procotol_2_Set", "NDI_procotol_2_icon: machinename", "name", "设备名"},
        {"NDI_procotol_3_Set", "NDI_procotol_3_icon: groups", "source", "源"},
        {"NDI_procotol_4_Set", "NDI_procotol_4_icon: the receive groups", "managing", "管理"},
        {"rtsp_procotol_Set_0", "rtsp_procotol_icon_0: \"Other\"/\"off_on\"[auth]", "auth", "认证"},
        {"rtsp_procotol_Set_1", "the RTSP user name", "user", "用户"},
        {"rtsp_procotol_Set_2", "the RTSP password", "password", "密码"},
        {"rtsp_procotol_Set_3", "the URL suffix: custom or suffix n", "suffix", "后缀"},
        {"onvif_procotol_Set_0", "onvif_procotol_icon_0: \"Procotol Name\"/\"auth_mode\"[mode]", "auth", "认证"},
        {"onvif_procotol_Set_1", "the ONVIF user name", "user", "用户"},
        {"onvif_procotol_Set_2", "the ONVIF password", "password", "密码"},
        // The network page, then its save row.
        {"DHCP", "DHCP_button: DHCP on or off", "dhcp", "dhcp"},
        {"IP_address", "IP_address_info", "ip", "ip"},
        {"Sub_Mask", "Sub_Mask_info", "subnet", "子网"},
        {"Default_Gateway", "Default_Gateway_info", "gateway", "网关"},
        {"MAC_Address", "MAC_Address_info", "mac", "mac"},
        {"Preferred_DNS", "Preferred_DNS_info", "preferred", "首选"},
        {"Alternate_DNS", "Alternate_DNS_info", "alternate", "备用"},
        {"Net_Title", "sends the settings", "save", "保存"},
        // The system menu.
        {"System_set_0_Set", "the device information page", "info", "信息"},
        {"System_set_1_Set", "the display page", "display", "显示"},
        {"System_set_2_Set", "the key sound page (page 29)", "sound", "按键音"},
        {"System_set_3_Set", "the output page", "output", "输出"},
        {"System_set_4_Set", "System_set_4_in: \"System Set\"/\"language\"[language]", "language", "语言"},
        {"System_set_5_Set", "restart", "restart", "重启"},
        {"System_set_6_Set", "factory reset", "factory", "出厂"},
        {"System_set_7_Set", "upgrade", "upgrade", "升级"},
        // The device information page.
        {"Device_info_0", "the device name", "name", "名"},
        {"Device_info_1", "the hardware version", "hardware", "硬件"},
        {"Device_info_2", "the software version", "software", "软件"},
        {"Device_info_3", "the serial number", "serial", "序列号"},
        {"Device_info_4", "the model", "model", "型号"},
        {"Device_info_5", "the keypad's version", "keypad", "按键板"},
        {"Device_info_6", "the NDI version", "ndi", "ndi"},
        // The display page.
        {"Display_1_Set", "Display_1_icon: \"Display Set\"/\"ui mode\"", "style", "风格"},
        {"Display_2_Set", "the luminance", "lumin", "亮度"},
        {"Display_3_Set", "Display_3_icon: \"Display Set\"/\"Light Style\"", "light style", "灯光风格"},
        {"Display_4_Set", "Display_4_icon: the control keys' colour", "control", "控制"},
        {"Display_5_Set", "Display_5_icon: the setting keys' colour", "setting", "设置"},
        {"Display_6_Set", "Display_6_icon: the input keys' colour", "input", "输入"},
        {"Display_7_Set", "Display_7_icon: the Fn keys' colour", "fn", "fn"},
        // The key sound page.
        {"Buzz_info_Set_0", "Buzz_info_In_0: the tap sounds on or off", "tap", "触摸"},
        {"Buzz_info_Set_1", "Buzz_info_In_1: Common_key_tone", "key tone", "按键音"},
        {"Buzz_info_Set_2", "Buzz_info_In_2: Knob_key_tone", "knob key", "旋钮按键"},
        {"Buzz_info_Set_3", "Buzz_info_In_3: Joystick_tone", "joystick", "摇杆"},
        {"Buzz_info_Set_4", "Buzz_info_In_4: Knob_sound", "knob sound", "旋钮音"},
        {"Buzz_info_Set_5", "Buzz_info_In_5: Prompt_tone", "prompt", "提示"},
        // The tally page and its GPIO rows.
        {"Tally_set_info_1", "tally on or off", "enable", "启用"},
        {"Tally_set_info_2", "the tally mode", "mode", "模式"},
        {"Tally_set_info_3", "the camera control", "camera", "摄像机"},
        {"Gpio_set_0", "the camera", "camera", "摄像机"},
        {"Gpio_set_1", "the GPIO mode", "gpio", "gpio"},
        {"Gpio_set_2", "the active level", "level", "电平"},
        {"Gpio_set_3", "the tally mode", "tally", "tally"},
        // The output page.
        {"output_set_Set_0", "output_set_icon_0: \"Output\"/\"type\"", "output", "输出"},
        {"output_set_Set_1", "output_set_icon_1: \"Output\"/\"Format\"", "format", "格式"},
        // The group information page.
        {"cam_num_0", "the group's number", "no.", "编号"},
        {"cam_num_1", "the group's name", "name", "名称"},
        // The dashboard's first four lines.
        {"dashboard_hint_0", "the keyboard's IP address", "ip", "ip"},
        {"dashboard_hint_1", "the number of cameras", "camera", "摄像机"},
        {"dashboard_hint_2", "the number of groups", "group", "分组"},
        {"dashboard_hint_3", "the output", "output", "输出"},
    };
    for (int id : {0, 1}) {
        SCOPED_TRACE("language " + std::to_string(id));
        w_->Language_select(id);
        w_->Language_text_refresh();
        for (const Row &r : rows) {
            const QString title = text_of(r.title);
            EXPECT_TRUE(title.contains(QString::fromUtf8(id == 0 ? r.chinese : r.english), Qt::CaseInsensitive))
                << r.title << " \"" << title.toStdString() << "\" titles " << r.value;
        }
    }
    w_->Language_select(1);
    w_->Language_text_refresh();
}

// A language missing sections, or holding numbers where texts are read,
// leaves those widgets' texts empty and the program going.
// The network question fits the dialog's text band in every language, in
// the LCD layout and in the HDMI layout of a screen of 1920 pixels or more
// (the band is a share of the screen, the font is not).
TEST_F(Look, TheNetworkQuestionFitsItsBand) {
    QLabel *hint = w_->findChild<QLabel *>("Hint");
    const KbJson shown = w_->lang;
    for (int mode : {0, 1}) {
        if (mode == 1 && screen().width() < 1920)
            continue;
        switch_to(mode, 0);
        for (const char *language : {"Chinese", "English"}) {
            w_->lang = language_kb[language];
            w_->hint_id = 9;
            w_->Hint_text_show();
            EXPECT_FALSE(hint->text().isEmpty()) << language;
            EXPECT_LE(QFontMetrics(hint->font()).horizontalAdvance(hint->text()), hint->contentsRect().width())
                << language << " in layout " << mode;
            w_->Hint_close();
        }
    }
    w_->lang = shown;
    switch_to(0, 0);
}

TEST_F(Look, MissingOrWrongTextsLeaveTheWidgetsEmpty) {
    ui::clear_failing_messages();
    const KbJson saved = w_->lang;
    const QString first = text_of("Setting_0_Set");
    w_->lang = KbJson::parse(R"({"Set": {"Device Management": 5}, "Procotol Name": {"procotol": ["x"]},
                                 "Network": "DHCP"})");
    w_->Language_text_refresh();
    EXPECT_EQ(text_of("Setting_0_Set"), "");
    EXPECT_EQ(text_of("search_1"), "");
    EXPECT_EQ(text_of("DHCP"), "");
    w_->lang = KbJson(5);
    w_->Language_text_refresh();
    EXPECT_EQ(text_of("Title_maneger"), "");
    w_->lang = saved;
    w_->Language_text_refresh();
    EXPECT_EQ(text_of("Setting_0_Set"), first);
    EXPECT_FALSE(first.isEmpty());
    ui::fail_on_message("layout: bad row");
    ui::fail_on_message("layout: no widget");
    ui::fail_on_message("Failed to open style sheet file!");
    ui::fail_on_message("Translation key not found or invalid");
}

QImage pixmap_of(const char *name) {
    auto *l = Look::w_->findChild<QLabel *>(QLatin1String(name));
    EXPECT_NE(l, nullptr) << name;
    return l ? l->pixmap(Qt::ReturnByValue).toImage() : QImage();
}

// Every picture the menus name is in the resources, both twins; the boxes
// follow the layout; night shows the grey twins with the traded system
// pictures, and day after night is the first day again; a theme or
// display mode outside 0 and 1 changes nothing.
TEST_F(Look, MenuPicturesFollowThemeAndLayout) {
    for (const QString &path : menu_icon_paths())
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    switch_to(0, 0);
    EXPECT_EQ(pixmap_of("C1_hint").size(), QSize(240, 240));
    EXPECT_EQ(pixmap_of("Setting_0_icon").size(), QSize(96, 96));
    EXPECT_EQ(pixmap_of("F1_icon").size(), QSize(120, 120));
    EXPECT_EQ(pixmap_of("correct_icon_3").size(), QSize(192, 192));
    const QImage day_f1 = pixmap_of("F1_icon"), day_sys2 = pixmap_of("System_set_2_icon");
    const QSize box(96, 96);
    const QIcon pass_gray(QStringLiteral(":/icon/pass_gray.svg"));
    switch_to(0, 1);
    EXPECT_NE(pixmap_of("F1_icon"), day_f1);
    EXPECT_EQ(pixmap_of("System_set_2_icon"), pass_gray.pixmap(pass_gray.actualSize(box)).toImage());
    const QImage night_f1 = pixmap_of("F1_icon");
    for (auto bad : {std::make_pair(0, 2), std::make_pair(2, 0)}) {
        w_->display_mode = bad.first;
        w_->theme = bad.second;
        w_->Menu_icon_refresh();
        EXPECT_EQ(pixmap_of("F1_icon"), night_f1);
    }
    switch_to(0, 0);
    EXPECT_EQ(pixmap_of("F1_icon"), day_f1);
    EXPECT_EQ(pixmap_of("System_set_2_icon"), day_sys2);
    if (screen().width() == 1920) {
        switch_to(1, 0);
        EXPECT_EQ(pixmap_of("C1_hint").size(), QSize(220, 220));
        EXPECT_EQ(pixmap_of("F1_icon").size(), QSize(44, 44));
        // Never larger than the box (the photograph is not scaled up).
        const QSize photo = pixmap_of("correct_icon_2").size();
        EXPECT_TRUE(photo.width() <= 432 && photo.height() <= 396 && !photo.isEmpty()) << photo.width();
        const QSize arrows = pixmap_of("correct_icon_3").size();
        EXPECT_TRUE(arrows.width() <= 96 && arrows.height() <= 396 && !arrows.isEmpty()) << arrows.width();
        switch_to(0, 0);
    }
}

// The entry class of the address editor is square in every sheet, its
// green focus frame too (the plain entry's 30 px rounding does not apply).
TEST_F(Look, AddressEntriesHaveSquareCorners) {
    for (int mode : {0, 1})
        for (int theme : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " theme " + std::to_string(theme));
            w_->cur_page = page::kNetwork;
            switch_to(mode, theme);
            w_->ui->Net_Edit_frame->show();
            QWidget *entry = find("Net_Edit_hint_0");
            w_->activateWindow();
            entry->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(jp_test::pump_until([&] { return entry->hasFocus(); }));
            const QImage img = entry->grab().toImage();
            EXPECT_EQ(img.pixel(0, 0), qRgb(0, 255, 0));
            EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1), qRgb(0, 255, 0));
            w_->ui->Net_Edit_frame->hide();
        }
    w_->cur_page = page::kChannel1;
    switch_to(0, 0);
}

// The camera settings rows' arrows: E enter, L list, - none, ? untouched.
std::string row_arrows(bool night) {
    const QString suffix = night ? QStringLiteral("_gray") : QString();
    const QImage e = QIcon(":/icon/enter" + suffix + ".svg").pixmap(16, 16).toImage();
    const QImage l = QIcon(":/icon/list" + suffix + ".svg").pixmap(16, 16).toImage();
    std::string out;
    for (int r = 1; r <= 7; ++r) {
        auto *b = Look::w_->findChild<QAbstractButton *>(QStringLiteral("Camera_info_enter_%1").arg(r));
        const QIcon icon = b ? b->icon() : QIcon();
        if (icon.isNull()) {
            out += '-';
            continue;
        }
        const QImage img = icon.pixmap(16, 16).toImage();
        out += img == e ? 'E' : img == l ? 'L' : '?';
    }
    return out;
}

// The arrows of the rows the window shows, by the same window as the
// captions: the list arrow on a row that opens a list, the enter arrow on
// one that opens the text input or switches, none past the last setting;
// the night theme's grey pictures. (The keys' walk of every list is the
// camera settings tests'.)
TEST_F(Look, CameraRowArrowsFollowTheFocusWindow) {
    const KbJson none = KbJson::parse(R"({"ndi": {}})");
    const KbJson serial = KbJson::parse(R"({"ndi": {"ctrl_protocol_type": 3, "visca": {"speed_mode": 0}}})");
    struct Case {
        int theme, layout, mode, kind;
        const KbJson *record;
        int focus, focus_max;
        const char *rows;
    } cases[] = {
        {0, 0, 0, 3, nullptr, -1, 10, "ELLLLE?"}, // F = -1: the first window
        {0, 1, 0, 3, nullptr, 9, 10, "LEEEEE?"},  // scrolled by four: baud rate to speed mode
        {0, 0, 0, 3, nullptr, 12, 10, "???????"}, // no window for that focus: the rows stay
        {0, 0, 1, 2, nullptr, 8, 9, "LEEEEE?"},   // a found ONVIF camera at its end: Authentication first
        {0, 0, 1, 0, nullptr, 2, 6, "???????"},   // no rows for this pair
        {0, 0, 1, 6, &none, 2, 4, "ELLL--?"},     // a found NDI camera without control: four rows
        {1, 0, 1, 6, &serial, 0, 6, "ELLLLL?"},   // at night, the grey pictures
        {2, 0, 0, 3, nullptr, 0, 10, "???????"},  // a theme outside 0 and 1
        {0, 2, 0, 3, nullptr, 0, 10, "???????"},  // a layout outside 0 and 1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("theme " + std::to_string(c.theme) + " layout " + std::to_string(c.layout) + " mode " +
                     std::to_string(c.mode) + " kind " + std::to_string(c.kind) + " F " + std::to_string(c.focus));
        const QIcon marker(QStringLiteral(":/icon/add_ten.svg"));
        for (int r = 1; r <= 7; ++r)
            w_->findChild<QAbstractButton *>(QStringLiteral("Camera_info_enter_%1").arg(r))->setIcon(marker);
        w_->theme = c.theme;
        w_->display_mode = c.layout;
        w_->list_mode = c.mode;
        w_->list_kind = c.kind;
        w_->edit_device = c.record ? *c.record : KbJson::object();
        w_->cur_page = page::kCameraSet;
        w_->focus_index[page::kCameraSet] = c.focus;
        w_->focus_row_max = c.focus_max;
        const KbJson before = w_->edit_device;
        w_->List_icon_refresh();
        EXPECT_EQ(row_arrows(c.theme == 1), c.rows);
        EXPECT_EQ(w_->edit_device, before);
    }
    w_->theme = 0;
    w_->display_mode = 0;
    w_->list_mode = 0;
    w_->cur_page = page::kChannel1;
    w_->focus_index[page::kCameraSet] = 0;
    w_->edit_device = KbJson::object();
}

// Every page in each layout and theme and in both languages, for the
// contact sheet: the LCD layout from the offscreen program, the HDMI one
// from the 1920 x 1080 one.
TEST_F(Look, ShotsOfEveryPage) {
    const int width = screen().width();
    if (width != 800 && width != 1920)
        GTEST_SKIP() << "the shots come from the offscreen and the 1920 x 1080 programs";
    size_t n = 0;
    const PageRow *rows = page_rows(&n);
    // Both themes in English, the device's language from the factory, and
    // the day theme in Chinese.
    const struct {
        int theme, language;
        const char *look;
    } looks[] = {{0, 1, "day "}, {1, 1, "night "}, {0, 0, "day Chinese "}};
    for (int mode : {width == 800 ? 0 : 1})
        for (const auto &l : looks) {
            const int theme = l.theme;
            w_->Language_select(l.language);
            switch_to(mode, theme);
            w_->Language_text_refresh();
            for (size_t i = 0; i < n; ++i) {
                if (!rows[i].frame)
                    continue;
                show_page(rows[i].id);
                QFrame *const frame = w_->ui->*rows[i].frame;
                // The keyboard test is opened by vidcore's notification, not
                // by a page show (which shows nothing for it).
                if (rows[i].id == page::kKbTest) {
                    w_->Page_hide_all();
                    frame->show();
                }
                const std::string what = std::string(mode ? "hdmi " : "lcd ") + l.look + frame->objectName().toStdString();
                // The page shown is the page asked for: its frame (and its
                // second one) and no other page's.
                EXPECT_EQ(w_->cur_page, rows[i].id) << what;
                // The password pages are shown in the HDMI layout only.
                const bool hdmi_only_page = mode == 0 && (rows[i].id == page::kPasswordSet || rows[i].id == page::kPassword);
                for (size_t j = 0; j < n && !hdmi_only_page; ++j) {
                    if (!rows[j].frame)
                        continue;
                    QFrame *const other = w_->ui->*rows[j].frame;
                    const bool own = other == frame || (rows[i].frame2 && other == w_->ui->*rows[i].frame2);
                    EXPECT_EQ(other->isVisibleTo(w_), own) << what << ": " << other->objectName().toStdString();
                }
                ui::shot(w_, what);
            }
        }
    w_->Language_select(0);
    w_->Language_text_refresh();
    w_->cur_page = page::kChannel1;
    switch_to(0, 0);
}

} // namespace
