// The screens, built once from the generated form at start-up: style
// classes, every rectangle in grid units, fonts, pictures, list tables and
// the info panel's slide; and the hiding of every screen before another
// is shown.
#include "screens_build.h"
#include "ui_widget.h"
#include "widget.h"

#include "config_document.h"
#include "hostroot.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>

#include <algorithm>

namespace screens {

// Every early exit returns the same factory text, so a caller can show the result without checking
// it. The file is read afresh on each call and nothing is cached here.
QString help_page_address()
{
    const QString factory = QString::fromLatin1(kHelpPageAddress);
    Json doc = Json::object();
    if (load_json_file(fs_path(kSetupPath), doc) != 0)
        return factory;
    // The get<std::string>() below throws on a JSON value that is not a string, so this step has
    // to yield the factory text for a missing member or one of another type before that conversion
    // runs.
    const Json v = setting_or_factory(doc, kHelpPageKey, Json(kHelpPageAddress), "touchdeck_setup help_page_address");
    const QString text = QString::fromStdString(v.get<std::string>());
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        qWarning("touchdeck_setup help_page_address \"%s\" is no http or https address, using the factory value",
                 text.toUtf8().constData());
        return factory;
    }
    // The text goes back exactly as the settings hold it, not in the form QUrl would normalise it
    // to.
    return text;
}

// The class is a dynamic property, and Qt does not re-evaluate a style sheet when such a property
// changes. Set before the widget is first polished it simply takes effect; on a widget already
// styled, the new look appears only after its style is polished again.
void set_class(QWidget *w, const char *cls)
{
    if (w)
        w->setProperty("class", QString::fromLatin1(cls));
}

// The icon engine picks the size: an SVG fills the w × h box as far as its aspect ratio allows,
// while a bitmap smaller than the box keeps its own size instead of being enlarged. Each call
// replaces the label's former pixmap.
void set_picture(QLabel *label, const QString &path, int w, int h)
{
    if (!label)
        return;
    const QIcon sizer(path);
    const QIcon source(path);
    const QSize size = sizer.actualSize(QSize(w, h), QIcon::Normal, QIcon::Off);
    label->setPixmap(source.pixmap(size));
}

// The order matters in two places. The columns must exist before their widths are set, since a
// width for a missing section is lost, and the rows must exist before a current cell is chosen,
// since cell (0, 0) of an empty table is no valid index.
void set_up_table(QTableWidget *t, const TableRecipe &r)
{
    if (!t)
        return;
    set_class(t, r.cls);
    t->setColumnCount(r.columns);
    // A negative count leaves the row count as it is. Zero is a real count and empties the table.
    if (r.rows >= 0)
        t->setRowCount(r.rows);
    if (!r.keep_header)
        t->horizontalHeader()->setVisible(false);
    t->verticalHeader()->setVisible(false);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setGeometry(r.rect);
    // Widths go to the columns from the left. A recipe with fewer widths than columns leaves the
    // remaining ones at their default, and the widths are not checked against the rectangle.
    int col = 0;
    for (int w : r.widths)
        t->setColumnWidth(col++, w);
    t->horizontalHeader()->setMinimumHeight(r.row_height);
    t->horizontalHeader()->setFixedHeight(r.row_height);
    // The default section size also covers rows added later, so code that fills a table needs no
    // height of its own for them.
    t->verticalHeader()->setDefaultSectionSize(r.row_height);
    t->setShowGrid(false);
    t->setFont(r.font);
    // With a recipe that adds no rows this selects nothing unless the table already has some, so
    // whoever fills the table later has to choose the current cell again.
    if (r.current_cell)
        t->setCurrentCell(0, 0);
    if (r.no_focus)
        t->setFocusPolicy(Qt::NoFocus);
}

// findChild searches the whole subtree for an exact name, so an object may be nested at any depth
// below root. A null root or an unknown name gives an Obj holding null, which the setters accept.
Obj::Obj(QWidget *root, const QString &name) : w_(root ? root->findChild<QWidget *>(name) : nullptr) {}

Obj &Obj::geo(int x, int y, int w, int h)
{
    if (w_)
        w_->setGeometry(x, y, w, h);
    return *this;
}

Obj &Obj::cls(const char *c)
{
    set_class(w_, c);
    return *this;
}

Obj &Obj::font(const QFont &f)
{
    if (w_)
        w_->setFont(f);
    return *this;
}

// Only a QLabel takes an alignment here. On another kind of widget the call does nothing, and
// qobject_cast of null gives null, so no separate null test is needed.
Obj &Obj::align(Qt::Alignment a)
{
    if (auto *l = qobject_cast<QLabel *>(w_))
        l->setAlignment(a);
    return *this;
}

// Labels and buttons both take text; on a widget that is neither, such as a slider, the text is
// dropped silently.
Obj &Obj::text(const QString &t)
{
    if (auto *l = qobject_cast<QLabel *>(w_))
        l->setText(t);
    else if (auto *b = qobject_cast<QAbstractButton *>(w_))
        b->setText(t);
    return *this;
}

Obj &Obj::icon(const char *path)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w_))
        b->setIcon(QIcon(QString::fromLatin1(path)));
    return *this;
}

Obj &Obj::icon_size(int w, int h)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w_))
        b->setIconSize(QSize(w, h));
    return *this;
}

Obj &Obj::picture(const char *path, int w, int h)
{
    set_picture(qobject_cast<QLabel *>(w_), QString::fromLatin1(path), w, h);
    return *this;
}

Obj &Obj::hide()
{
    if (w_)
        w_->hide();
    return *this;
}

// The number is appended without padding: stem "Set_icon_" with k = 3 finds "Set_icon_3".
Obj nth(QWidget *root, const char *stem, int k)
{
    return Obj(root, QString::fromLatin1(stem) + QString::number(k));
}

}  // namespace screens

// Runs in a fixed order: fonts and outer rectangles first, then the contents of each screen, then
// hiding, and the texts last. Several of the init methods called from here replace a rectangle or
// class set earlier, so moving the outer rectangles below those calls would undo their work.
void Widget::Screens_init()
{
    using namespace screens;
    // The pictures and the style sheet live in a static library: nothing
    // else would pull them into the program (registering twice is harmless).
    Q_INIT_RESOURCE(art);
    Q_INIT_RESOURCE(styles);

    const int U = unit_h, V = unit_v, W = screen_w, H = screen_h;

    // The font table is indexed by pixel size less 18, so the 33-px font is entry 15. The title
    // font is a copy, which leaves the shared 33-px entry at its own weight. It must be ready
    // before the menu and list screens are built, because their titles take it.
    title_font = fonts[33 - 18];
    title_font.setWeight(75);

    set_class(ui->widget_video_list, "widget3");
    for (QWidget *w : {static_cast<QWidget *>(ui->widget_stream), static_cast<QWidget *>(ui->wait_state),
                       static_cast<QWidget *>(ui->Setting_menu_widget),
                       static_cast<QWidget *>(ui->Scheduled_record_widget),
                       static_cast<QWidget *>(ui->Scheduled_record_set_widget),
                       static_cast<QWidget *>(ui->Storage_setting_widget),
                       static_cast<QWidget *>(ui->System_setting_widget),
                       static_cast<QWidget *>(ui->Device_info_widget),
                       static_cast<QWidget *>(ui->System_time_widget),
                       static_cast<QWidget *>(ui->Resolution_widget),
                       static_cast<QWidget *>(ui->Audio_setting_widget), static_cast<QWidget *>(ui->List_widget),
                       static_cast<QWidget *>(ui->Help_widget), static_cast<QWidget *>(ui->Video_setting_widget)})
        set_class(w, "widget1");
    set_class(ui->Setting_hint_frame, "frame3");
    set_class(ui->Vi_widget, "widget1");
    set_class(ui->QR_info_widget, "widget1");

    // Rectangles are whole multiples of the horizontal unit U and the vertical unit V, so they
    // scale with the screen. Many are centred on row 40: the file list runs from 13V for 54V (13 +
    // 27 = 40) and the settings menu from 11V for 58V (11 + 29 = 40). Keep that sum when changing
    // a height.
    ui->widget_Play->setGeometry(0, 0, W, H);
    ui->widget_record->setGeometry(0, 0, W, H);
    ui->widget_video_list->setGeometry(15 * U, 13 * V, 50 * U, 54 * V);
    ui->widget_stream->setGeometry(27 * U, 22 * V, 27 * U, 36 * V);
    ui->wait_state->setGeometry(0, 0, W, H);
    ui->Setting_menu_widget->setGeometry(27 * U, 11 * V, 27 * U, 58 * V);
    ui->Scheduled_record_widget->setGeometry(19 * U, 18 * V, 42 * U, 44 * V);
    ui->Video_setting_widget->setGeometry(27 * U, 13 * V, 27 * U, 54 * V);
    ui->Audio_setting_widget->setGeometry(27 * U, 17 * V, 27 * U, 46 * V);
    ui->Storage_setting_widget->setGeometry(27 * U, 17 * V, 27 * U, 46 * V);
    ui->System_setting_widget->setGeometry(27 * U, 3 * V, 27 * U, 74 * V);
    ui->Device_info_widget->setGeometry(27 * U, 22 * V, 27 * U, 36 * V);
    ui->System_time_widget->setGeometry(27 * U, 29 * V, 27 * U, 26 * V);
    ui->Resolution_widget->setGeometry(27 * U, 29 * V, 27 * U, 26 * V);
    ui->Scheduled_record_set_widget->setGeometry(27 * U, 18 * V, 27 * U, 44 * V);
    ui->Setting_hint_frame->setGeometry(28 * U, 30 * V, 25 * U, 20 * V);
    ui->List_widget->setGeometry(27 * U, 22 * V, 27 * U, 36 * V);
    ui->Vi_widget->setGeometry(27 * U, 17 * V, 27 * U, 46 * V);
    ui->QR_info_widget->setGeometry(20 * U, 24 * V, 40 * U, 32 * V);
    // The two hint lines are stacked without a gap: the first covers 70V to 74V and the second 74V
    // to 78V.
    Obj(ui->Hint_label).geo(15 * U, 70 * V, 50 * U, 4 * V).align(kCentred);
    Obj(ui->Hint_label_w).geo(15 * U, 74 * V, 50 * U, 4 * V).align(kCentred);

    Play_screen_init();
    Video_list_init();
    Record_screen_init();
    Wait_screen_init();

    ui->Volume_widget->setGeometry(35 * U, 30 * V, 20 * U, 20 * V);
    ui->Volume_widget->animateTo(100);
    ui->Volume_widget->hide();

    Stream_list_init();
    Menu_screens_init();
    List_screen_init();

    // This has to follow Menu_screens_init, which creates the slide animation that hiding uses
    // when the panel is open. The record screen is shown afterwards because the call hides it
    // along with the others.
    Hide_all_screens();
    ui->widget_record->show();

    ui->Hint_label->setFont(fonts[31 - 18]);
    ui->Hint_label_w->setFont(fonts[31 - 18]);

    // The texts are loaded and applied once the screens are built, so that the refresh finds its
    // widgets in place and nothing built above overwrites a translated text.
    Language_file_load();
    Language_text_refresh();

    // Hide_all_screens leaves the wait screen alone, so it is hidden separately, and the busy
    // state is cleared with it.
    ui->wait_state->hide();
    busy_state = 0;
}

// Setting up the title font is the caller's duty, as several of these methods read it. Some of
// them also set the rectangle of their own outer widget, which then counts instead of the one from
// Screens_init.
void Widget::Menu_screens_init()
{
    using namespace screens;
    Setting_hint_init();
    Setting_menu_init();
    Scheduled_record_list_init();
    Scheduled_record_set_init();
    Help_init();
    Video_setting_init();
    Audio_setting_init();
    System_setting_init();
    Storage_setting_init();
    Device_info_init();
    System_time_init();
    Resolution_list_init();
    Time_zone_list_init();
    audio_source_list_init();
    audio_format_list_init();
    HDCP_init();
    Vi_init();
    QR_info_init();
    Dashboard_init();
    Auto_pair_init();
    bt_set_init();
}

void Widget::Record_screen_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v, W = screen_w;

    set_class(ui->Re_frame, "frame1");
    ui->Re_frame->setGeometry(0, 0, W, screen_h);
    Obj(ui->REC).geo(2 * U, 2 * V, 8 * U, 4 * V).align(kLeft).text(QStringLiteral("[      Stop   ]"));
    Obj(ui->PT).geo(2 * U, 6 * V, 7 * U, 4 * V).align(kLeft).text(QStringLiteral("[      Photo]"));
    // The four information lines follow the two state rows without a gap, at 10V, 14V, 18V and
    // 22V.
    QWidget *lines[] = {ui->stream_info, ui->stream_info2, ui->stream_info3, ui->stream_info4};
    for (int k = 0; k < 4; ++k)
        Obj(lines[k]).geo(2 * U, (10 + 4 * k) * V, 40 * U, 4 * V).align(kLeft);
    const int glyph = part(2.5, V);
    // Each button starts at the same x as its state label, and the blanks after the opening
    // bracket in "[      Stop   ]" leave room for the glyph. The 4 added to y is in pixels and
    // does not scale with the grid.
    Obj(ui->start_record).geo(2 * U, 2 * V + 4, 4 * V, 4 * V).icon(":/icon/video_stop.svg").icon_size(glyph, glyph);
    Obj(ui->photograph).geo(2 * U, 6 * V + 4, 4 * V, 4 * V).icon(":/icon/photo.svg").icon_size(glyph, glyph);
    Obj(ui->storage).geo(W - 5 * U, 2 * V, 4 * V, 4 * V).icon(":/icon/sdcard.svg").icon_size(4 * V, 4 * V);
    ui->bt_status->setGeometry(W - 2 * U, 2 * V, 3 * V, 4 * V);
    Obj(ui->Time_test).geo(33 * U, 2 * V, 14 * U, 4 * V).align(kCentred).text(QStringLiteral("00:00:00"));
    Obj(ui->Time_test_rec).geo(37 * U, 2 * V, 6 * U, 4 * V).align(kCentred);
    Obj(ui->photo_num).geo(10 * U, 6 * V, 4 * U, 4 * V).text(QStringLiteral("0"));
    Obj(ui->video_num).geo(10 * U, 2 * V, 4 * U, 4 * V).text(QStringLiteral("0"));
    // Right-aligned text ends at W - 23U + 17U = W - 6U, one unit left of the storage icon at W -
    // 5U.
    Obj(ui->storage_num).geo(W - 23 * U, 2 * V, 17 * U, 4 * V).align(kRight).text(QString());

    const QFont &f32 = fonts[32 - 18];
    for (QWidget *w : {static_cast<QWidget *>(ui->photo_num), static_cast<QWidget *>(ui->video_num),
                       static_cast<QWidget *>(ui->storage_num), static_cast<QWidget *>(ui->Time_test),
                       static_cast<QWidget *>(ui->Time_test_rec), static_cast<QWidget *>(ui->REC),
                       static_cast<QWidget *>(ui->stream_info), static_cast<QWidget *>(ui->stream_info2),
                       static_cast<QWidget *>(ui->stream_info3), static_cast<QWidget *>(ui->stream_info4),
                       static_cast<QWidget *>(ui->PT)})
        w->setFont(f32);
    // The state texts keep their 32-px font at every screen size: their
    // labels are as wide as the widest of them needs, at least eight units,
    // and the counts follow them.
    const QFontMetrics metrics(f32);
    // Measured with the font set just above. With U = 16 the minimum is 128 px; a widest text of
    // 150 px gives 150 + 8 = 158, and the counts start at 32 + 158 = 190. A new state text belongs
    // in this list too, or it may be cut off. These rectangles replace the provisional ones given
    // to the four labels above.
    int state_w = 8 * U;
    for (const char *t : {"[      Stop   ]", "[      REC    ]", "[      Pause]", "[      SAVING]", "[      Photo]"})
        state_w = std::max(state_w, metrics.horizontalAdvance(QString::fromLatin1(t)) + U / 2);
    ui->REC->setGeometry(2 * U, 2 * V, state_w, 4 * V);
    ui->PT->setGeometry(2 * U, 6 * V, state_w, 4 * V);
    ui->video_num->setGeometry(2 * U + state_w, 2 * V, 4 * U, 4 * V);
    ui->photo_num->setGeometry(2 * U + state_w, 6 * V, 4 * U, 4 * V);

    // The form's transparent background for these two buttons does not
    // parse ("transparentrgba"); this is the look it means.
    ui->Playback->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0)"));
    ui->photograph->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0)"));

    for (QWidget *w : {static_cast<QWidget *>(ui->Angle_left_up), static_cast<QWidget *>(ui->Angle_left_down),
                       static_cast<QWidget *>(ui->Angle_right_up), static_cast<QWidget *>(ui->Angle_right_down),
                       static_cast<QWidget *>(ui->Playback), static_cast<QWidget *>(ui->Time_test_rec)})
        w->hide();
}

// QLabel::setMovie neither owns a movie nor starts it, hence the parent given to both movies and
// the explicit start. The second movie is only created here, neither attached nor started.
void Widget::Wait_screen_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    ui->wait_m->setGeometry(screen_w / 2 - 4 * U, screen_h / 2 - 8 * V, 20 * U, 20 * V);
    // Both movies and the panel's animation live as long as the window: it
    // owns them, so that they go with it.
    wait_movie = new QMovie(QStringLiteral(":/icon/wite.gif"), QByteArray(), this);
    test_movie = new QMovie(QStringLiteral(":/icon/test.gif"), QByteArray(), this);
    ui->wait_m->setMovie(wait_movie);
    wait_movie->start();
}

void Widget::Play_screen_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v, W = screen_w, H = screen_h;

    Obj(ui->video_status_icon)
        .geo(40 * U, 35 * V, 10 * U, 10 * V)
        .picture(":/icon/video_fast.svg", 10 * V, 10 * V)
        .picture(":/icon/video_retreat.svg", 10 * V, 10 * V)
        .hide();
    // The bar's height is the rest of the screen rather than 5V, so it reaches the bottom edge
    // when H is no multiple of V: with H = 1050 and V = 13 it is 1050 - 975 = 75 px, not 65.
    Obj(ui->icon_frame).cls("frame6").geo(0, 75 * V, W, H - 75 * V);
    ui->play->setGeometry(U, part(1.25, V), 4 * U, 5 * V);
    ui->play->setFlat(true);
    Obj(ui->play).icon(":/icon/video_continue.svg").icon_size(4 * U, 4 * V);
    // The times take seven units: at 1280 x 720 five are narrower than
    // "00:00:00" at the bar's 26-px font.
    Obj(ui->played_duration)
        .geo(5 * U, 2 * V, 7 * U, 3 * V)
        .align(kLeft)
        .text(QStringLiteral("00:00:00"))
        .font(fonts[26 - 18]);
    // The bar runs from 13U to 72U, one unit clear of the elapsed time ending at 12U and of the
    // total starting at 73U. Only the minimum is set here; the maximum depends on the file played.
    ui->progress_bar->setGeometry(13 * U, 3 * V, 59 * U, V);
    ui->progress_bar->setMinimum(0);
    ui->progress_bar->setPageStep(3);
    Obj(ui->total_time)
        .geo(73 * U, 2 * V, 7 * U, 3 * V)
        .align(kRight)
        .text(QStringLiteral("00:00:00"))
        .font(fonts[26 - 18]);

    ui->mode_change->hide();
    set_class(ui->no, "pushbutton6");
    set_class(ui->yes, "pushbutton5");
    Hint_button_focus(1);
}

void Widget::Video_list_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f29 = fonts[29 - 18];

    Obj(ui->page_info_frame).cls("frame5").geo(0, V, 50 * U, 4 * V);
    Obj(ui->Files).geo(U, 0, 10 * U, 4 * V).font(f29);
    Obj(ui->Page).geo(38 * U, 0, 10 * U, 4 * V).align(kRight).font(f29);
    Obj(ui->storage_size_info_frame).cls("frame2").geo(0, 49 * V, 50 * U, 5 * V);
    Obj(ui->storage_size).geo(31 * U, 0, 17 * U, 4 * V).align(kRight).font(f29);
    Obj(ui->video_list_hint).geo(U, 0, 30 * U, 4 * V).font(f29);
    Obj(ui->Video_list_return).geo(part(1.5, U), 0, 10 * U, 4 * V).picture(":/icon/return.svg", 3 * V, 3 * V);
    // The five widths add up to the table's 50U. The 44V height holds the 4V header, which this
    // table keeps, and ten rows of 4V, ending where the storage line begins at 49V.
    set_up_table(ui->video_list, {"tablewidget2", 5, 1, true, QRect(0, 5 * V, 50 * U, 44 * V),
                                  {17 * U, 10 * U, 8 * U, 8 * U, 7 * U}, 4 * V, fonts[24 - 18], true, true});
}

void Widget::Stream_list_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    // The widths 7U, 13U and 7U fill the 27U of the screen. No rows are made here, so the current
    // cell asked for has nothing to land on until the list is filled.
    set_up_table(ui->stream_list, {"tablewidget3", 3, -1, false, QRect(0, 0, 27 * U, 30 * V), {7 * U, 13 * U, 7 * U},
                                   4 * V, fonts[30 - 18], true, true});
}

void Widget::Setting_hint_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    const QFont &f26 = fonts[26 - 18];
    Obj(ui->Setting_hint).cls("label").geo(U, 2 * V, 23 * U, 12 * V).align(kCentred).font(f26);
    // A question longer than the frame is wide (the output format's, with
    // its count-down) breaks into lines rather than losing both its ends.
    ui->Setting_hint->setWordWrap(true);
    Obj(ui->Setting_hint_no).cls("pushbutton2").geo(6 * U, 14 * V, 5 * U, 4 * V).font(f26);
    Obj(ui->Setting_hint_yes).cls("pushbutton2").geo(15 * U, 14 * V, 5 * U, 4 * V).font(f26);
    // The call receives the value hint_focus held before this method; the next line then leaves 1
    // for later readers. Swapping the two lines would change which value is passed.
    Setting_hint_button_focus(hint_focus);
    hint_focus = 1;
}

void Widget::Dashboard_init()
{
    using namespace screens;
    const int U = unit_h, V = unit_v;
    QWidget *panel = ui->Dashboard_frame;

    // Each check takes 8V, a heading with its text line directly below: for k = 2 they lie at 26V
    // and 30V.
    for (int k = 0; k < 8; ++k) {
        nth(panel, "check_info_", k).cls("label10").geo(2 * U, (10 + 8 * k) * V, 16 * U, 4 * V).font(fonts[31 - 18]);
        nth(panel, "check_info_name_", k).cls("label").geo(4 * U, (14 + 8 * k) * V, 14 * U, 4 * V).font(fonts[28 - 18]);
    }
    set_class(panel, "widget1");
    set_class(ui->QR_widget_f_2, "widget1");

    // The animation drives the panel's geometry property, so each slide has to give whole
    // rectangles as its start and end values, not just an x. The window is its parent and deletes
    // it.
    panel_anim = new QPropertyAnimation(panel, "geometry", this);
    panel_anim->setEasingCurve(QEasingCurve::InOutSine);
    panel_anim->setDuration(800);

    // The panel is parked just outside the left edge: x = -18U with a width of 18U puts its right
    // edge at 0.
    panel->setGeometry(-18 * U, 0, 18 * U, screen_h);
    ui->QR_widget_f_2->setGeometry(2 * U, 69 * V, 10 * V + 6, 10 * V + 6);
    ui->QR_widget_2->setGeometry(10, 10, 10 * V, 10 * V);
    ui->Checking->hide();
    ui->help->hide();
    ui->support->hide();
    // The address is read once, while the panel is built; a later change in the settings does not
    // reach this QR code by itself.
    ui->QR_widget_2->setString(help_page_address());
}

void Widget::Hide_all_screens()
{
    using namespace screens;
    for (QWidget *w : {static_cast<QWidget *>(ui->widget_Play), static_cast<QWidget *>(ui->widget_record),
                       static_cast<QWidget *>(ui->widget_video_list), static_cast<QWidget *>(ui->mode_change),
                       static_cast<QWidget *>(ui->widget_stream), static_cast<QWidget *>(ui->List_widget),
                       static_cast<QWidget *>(ui->Scheduled_record_widget),
                       static_cast<QWidget *>(ui->Scheduled_record_set_widget),
                       static_cast<QWidget *>(ui->Setting_hint_frame)})
        w->hide();
    // The flag is cleared together with the hint frame hidden above, so that no question counts as
    // open while its frame is out of sight.
    hint_active = 0;
    for (QWidget *w :
         {static_cast<QWidget *>(ui->Setting_menu_widget), static_cast<QWidget *>(ui->Help_widget),
          static_cast<QWidget *>(ui->Photo_widget), static_cast<QWidget *>(ui->Video_setting_widget),
          static_cast<QWidget *>(ui->System_setting_widget), static_cast<QWidget *>(ui->Audio_setting_widget),
          static_cast<QWidget *>(ui->Storage_setting_widget), static_cast<QWidget *>(ui->Device_info_widget),
          static_cast<QWidget *>(ui->System_time_widget), static_cast<QWidget *>(ui->Time_zone_widget),
          static_cast<QWidget *>(ui->Resolution_widget), static_cast<QWidget *>(ui->widget_audio_source),
          static_cast<QWidget *>(ui->widget_audio_format), static_cast<QWidget *>(ui->HDCP_widget),
          static_cast<QWidget *>(ui->Vi_widget), static_cast<QWidget *>(ui->QR_info_widget),
          static_cast<QWidget *>(ui->widget_bt_set), static_cast<QWidget *>(ui->Auto_pair_widget)})
        w->hide();
    // The side panel is not hidden like the screens but slid out, and only when it is open.
    // Without this test every change of screen would replay the slide.
    if (!panel_open)
        return;
    const int w = 18 * unit_h;
    panel_anim->setStartValue(QRect(0, 0, w, screen_h));
    // The slide ends a whole window width to the left, further out than the panel's parking place.
    // With U = 16 and a window 1280 px wide, the 288-px panel goes from x = 0 to x = -1280.
    panel_anim->setEndValue(QRect(-width(), 0, w, screen_h));
    panel_anim->start();
    // Cleared as the slide starts, not when it ends, so a second call during the slide returns
    // early and does not set the animation up again.
    panel_open = false;
}
