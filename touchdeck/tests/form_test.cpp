// The generated main form against its table: every object's name, class,
// parent, order, geometry and properties on a fresh Ui_Widget; the class
// totals, stacking and the form's edge cases; the generator rerun against
// the committed forms; QrcodeGenerate's form and painting; the outlined
// labels.
#include "customwidgets.h"
#include "form.h"
#include "qrcodegenerate.h"
#include "rollinglabel.h"
#include "roundprogressbar.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <qrencode.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One object's line of the table. The geometry is relative to the parent, and a property that is
// absent from props means the form leaves Qt's default.
struct Row {
    QString name, cls, parent;
    QRect geom;
    std::map<QString, QString> props;
};

// Points into the source tree, so the tests read the committed tables and forms themselves.
QString source_path(const char *rel) { return QString(TD_SOURCE_DIR) + "/" + rel; }

// A table cell can't hold a real line break or tab, since read_table splits on both; they are
// written as a backslash and a letter and turned back here. The argument is taken by value because
// replace() changes the string in place.
QString unescape(QString v) { return v.replace("\\n", "\n").replace("\\t", "\t"); }

// The table as committed, and the stacking row.
std::vector<Row> read_table(QStringList *stacking) {
    QFile f(source_path("form/widget.tsv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<Row> rows;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Tab-separated columns: name, class, parent, geometry as x,y,w,h, then the properties.
        const QStringList c = line.split('\t');
        // This row describes no object: its third column lists the top container's children from
        // bottom to top. It has to be taken out before the geometry is read, and it doesn't count
        // among the rows returned.
        if (c[0] == "raise") {
            *stacking = c[2].split(',');
            continue;
        }
        Row r{c[0], c[1], c[2], {}, {}};
        const QStringList g = c[3].split(',');
        r.geom = QRect(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
        // A lone "-" means no properties. Otherwise "flat|hmin=39" gives flat with an empty value
        // and hmin with "39". Only the first '=' splits, so a style sheet may hold more of them,
        // but no value may hold a '|'.
        if (c[4] != "-")
            for (const QString &p : c[4].split('|'))
                r.props[p.section('=', 0, 0)] = unescape(p.section('=', 1));
        rows.push_back(r);
    }
    return rows;
}

// A window with a fresh form on it.
struct Form {
    // The window owns every widget made by setupUi, and ui holds plain pointers to them, so those
    // pointers are good only as long as this object lives.
    QWidget window;
    Ui_Widget ui;
    Form() { ui.setupUi(&window); }
};

// The class a row names, as far as the object tells: the outlined labels
// have no meta-object of their own, so they are told by type.
QString class_of(QObject *o) {
    // className() would give the nearest base that has a meta-object, and these labels would be
    // counted under that class instead of their own.
    if (dynamic_cast<OutlinedLabel *>(o))
        return "OutlinedLabel";
    if (dynamic_cast<RightlinedLabel *>(o))
        return "RightlinedLabel";
    if (dynamic_cast<CenterlinedLabel *>(o))
        return "CenterlinedLabel";
    if (dynamic_cast<WCenterlineLabel *>(o))
        return "WCenterlineLabel";
    return o->metaObject()->className();
}

// The form's own objects: Qt's inner widgets (scroll bars, headers,
// viewports) are unnamed or named qt_*.
QList<QWidget *> form_objects(QWidget &window) {
    // findChildren goes through all levels but leaves out the window itself, which is why this
    // list is one shorter than the table.
    QList<QWidget *> out;
    for (QWidget *w : window.findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            out << w;
    return out;
}

// Widgets that are neither labels nor buttons give an empty string, so the check for empty text
// can run on every object.
QString text_of(QWidget *w) {
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    return QString();
}

// Walks the table and looks each row up in a fresh form; the count at the end closes the other
// direction, so an object with no row fails as well.
TEST(MainForm, EveryObjectMatchesItsRow) {
    QStringList stacking;
    const std::vector<Row> rows = read_table(&stacking);
    ASSERT_EQ(rows.size(), 462u);  // the window and its 461 objects
    Form form;
    ASSERT_EQ(form.window.objectName(), "Widget");
    std::map<QString, int> made;  // children seen so far, per parent
    // Row 0 is the window, which findChildren can't return; its name is checked above and its size
    // in WindowAndTopContainer.
    for (size_t i = 1; i < rows.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.name.toStdString());
        const QList<QWidget *> found = form.window.findChildren<QWidget *>(r.name);
        // Exactly one: a second object of the same name would make lookups by name ambiguous.
        // Fatal, as found[0] is used next.
        ASSERT_EQ(found.size(), 1);
        QWidget *w = found[0];
        EXPECT_EQ(class_of(w), r.cls);
        ASSERT_TRUE(w->parentWidget());
        EXPECT_EQ(w->parentWidget()->objectName(), r.parent);
        // Creation order among siblings; raise() reorders only the top
        // container's children, checked by the stacking test.
        if (r.parent != "widget") {
            // made counts the rows already seen for this parent, so the third row naming a parent
            // has to be entry 2 of its children. The order of rows in the table therefore matters,
            // not just their content.
            const QObjectList sibs = w->parentWidget()->children();
            const int at = made[r.parent]++;
            ASSERT_LT(at, sibs.size());
            EXPECT_EQ(sibs[at], w);
        }
        EXPECT_EQ(w->geometry(), r.geom);
        // The window is never shown, so isVisible() would be false throughout; isHidden() is true
        // only for a child that was itself hidden.
        EXPECT_FALSE(w->isHidden());
        // The presence of the key alone means disabled; its value isn't read.
        EXPECT_EQ(w->isEnabled(), !r.props.count("enabled"));
        EXPECT_EQ(text_of(w), QString());
        const auto ss = r.props.find("styleSheet");
        EXPECT_EQ(w->styleSheet(), ss == r.props.end() ? QString() : ss->second);
        // Labels and tables inherit QFrame too, so the class in the row is tested as well to keep
        // them out of the frame-style check.
        if (auto *f = qobject_cast<QFrame *>(w); f && r.cls == "QFrame") {
            const bool bare = r.props.count("frame");
            EXPECT_EQ(f->frameShape(), bare ? QFrame::NoFrame : QFrame::StyledPanel);
            EXPECT_EQ(f->frameShadow(), bare ? QFrame::Plain : QFrame::Raised);
        }
        if (auto *t = qobject_cast<QTableWidget *>(w)) {
            // hmin stands for all four header sizes: at() throws on a missing key, so a row that
            // has hmin must also carry hdef, vmin and vdef.
            const bool set = r.props.count("hmin");
            EXPECT_EQ(t->rowCount(), 0);
            EXPECT_EQ(t->columnCount(), 0);
            if (set) {
                EXPECT_EQ(t->horizontalHeader()->minimumSectionSize(), r.props.at("hmin").toInt());
                EXPECT_EQ(t->horizontalHeader()->defaultSectionSize(), r.props.at("hdef").toInt());
                EXPECT_EQ(t->verticalHeader()->minimumSectionSize(), r.props.at("vmin").toInt());
                EXPECT_EQ(t->verticalHeader()->defaultSectionSize(), r.props.at("vdef").toInt());
            }
            if (r.props.count("hscroll")) {
                EXPECT_EQ(t->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            }
        }
        if (auto *s = qobject_cast<QSlider *>(w)) {
            EXPECT_EQ(s->orientation(), Qt::Horizontal);
        }
        if (r.props.count("flat")) {
            EXPECT_TRUE(qobject_cast<QPushButton *>(w)->isFlat());
        }
    }
    EXPECT_EQ(form_objects(form.window).size(), 461);
}

TEST(MainForm, ClassTotals) {
    Form form;
    std::map<QString, int> count;
    for (QWidget *w : form_objects(form.window))
        ++count[class_of(w)];
    // The totals add up to the 461 objects. Whole maps are compared, so a class not listed here
    // fails too, and adding or removing an object means changing this list along with the counts
    // in the test above.
    const std::map<QString, int> want = {
        {"QLabel", 227},         {"QPushButton", 72},    {"QFrame", 69},
        {"QWidget", 33},         {"RollingLabel", 25},   {"OutlinedLabel", 9},
        {"QTableWidget", 8},     {"QrcodeGenerate", 5},  {"MyQSlider", 3},
        {"RightlinedLabel", 3},  {"CenterlinedLabel", 2}, {"WCenterlineLabel", 2},
        {"QListWidget", 1},      {"QCheckBox", 1},       {"RoundProgressBar", 1},
    };
    EXPECT_EQ(count, want);
}

TEST(MainForm, WindowAndTopContainer) {
    Form form;
    EXPECT_EQ(form.window.size(), QSize(1479, 837));
    EXPECT_EQ(form.ui.widget->geometry(), QRect(40, 10, 1401, 831));
    EXPECT_EQ(form.window.windowTitle(), "Widget");
    // Everything else hangs below ui.widget, so the window has that one direct child.
    EXPECT_EQ(form.window.children().size(), 1);

    // A window that already has a name keeps it; setupUi gives "Widget" only to one without.
    QWidget named;
    named.setObjectName("deck");
    Ui_Widget ui;
    ui.setupUi(&named);
    EXPECT_EQ(named.objectName(), "deck");
}

TEST(MainForm, TopChildrenStackInTheTablesOrder) {
    QStringList stacking;
    read_table(&stacking);
    // Later children are painted over earlier ones, so the last name is the topmost: wait_state
    // covers the whole deck, the confirm frame at index 30 included.
    ASSERT_EQ(stacking.size(), 32);
    EXPECT_EQ(stacking.last(), "wait_state");
    EXPECT_EQ(stacking[30], "Setting_hint_frame");
    Form form;
    QStringList order;
    // raise() moves a widget to the end of its parent's children, so this list shows the stacking
    // after setupUi has done its raising, not the order of creation.
    for (QObject *o : form.ui.widget->children())
        order << o->objectName();
    EXPECT_EQ(order, stacking);
}

TEST(MainForm, ParentsOfTheEdgeCases) {
    Form form;
    Ui_Widget &ui = form.ui;
    const std::vector<std::pair<QWidget *, QWidget *>> cases = {
        {ui.Hint_label, ui.widget},           {ui.Hint_label_w, ui.widget},
        {ui.Volume_widget, ui.widget},        {ui.Time_test_rec, ui.widget_record},
        {ui.video_status_icon, ui.widget_Play}, {ui.QR_widget, ui.QR_widget_f},
        {ui.QR_widget_2, ui.QR_widget_f_2},   {ui.QR_AP_widget, ui.AP_widget},
        {ui.QR_Wifi_widget, ui.Wifi_widget},  {ui.QR_AP_widget_2, ui.AP_widget_2},
        {ui.Storage_set_enter_3, ui.Storage_set_frame_3},
        {ui.Storage_set_enter_icon, ui.Storage_set_frame_3},
    };
    for (auto [child, parent] : cases) {
        SCOPED_TRACE(child->objectName().toStdString());
        EXPECT_EQ(child->parentWidget(), parent);
    }
    // The two names differ only at the end but belong to different classes; a swap in the table
    // stops the build here instead of failing at run time.
    static_assert(std::is_same_v<decltype(ui.Storage_set_enter_3), RollingLabel *>);
    static_assert(std::is_same_v<decltype(ui.Storage_set_enter_icon), QPushButton *>);
    EXPECT_EQ(ui.Playback->styleSheet(), "background-color: rgba(255, 255, 255, 0)");
    EXPECT_EQ(ui.photograph->styleSheet(), ui.Playback->styleSheet());
    EXPECT_TRUE(ui.start_record->isFlat());
    EXPECT_EQ(ui.progress_bar->styleSheet().size(), 450);
    EXPECT_EQ(ui.Dashboard_frame->frameShape(), QFrame::NoFrame);

    QStringList disabled;
    for (QWidget *w : form_objects(form.window))
        if (!w->isEnabled())
            disabled << w->objectName();
    // Sorted so that the comparison depends on which objects are disabled and not on where they
    // sit in the tree.
    disabled.sort();
    EXPECT_EQ(disabled, QStringList({"audio_format_list", "audio_source_list", "stream_list", "video_list"}));
}

// The committed forms are what the generator writes from the tables.
TEST(MainForm, GeneratorRerunMatchesTheCommittedForms) {
    // Fails when a table was edited without running the generator again, or when a .ui file was
    // changed by hand.
    for (const char *stem : {"widget", "qrcodegenerate"}) {
        SCOPED_TRACE(stem);
        // The paths are in single quotes so that one with spaces reaches the generator as a single
        // argument. The two-argument arg() fills both places in one pass, so a '%' in the first
        // path isn't taken for a marker.
        const QString cmd = QString("/usr/bin/python3 '%1' '%2'")
                                .arg(source_path("form/gen-form"), source_path(QString("form/%1.tsv").arg(stem).toUtf8()));
        FILE *p = popen(cmd.toUtf8().constData(), "r");
        ASSERT_TRUE(p);
        std::string out;
        char buf[8192];
        // Appends by the count fread returns and ends at 0, so the output is kept byte for byte
        // for the exact comparison.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        // pclose waits for the generator and gives 0 only for a normal exit with code 0, so a
        // crash or script error shows here and not as a confusing text difference.
        ASSERT_EQ(pclose(p), 0);
        QFile f(source_path(QString("%1.ui").arg(stem).toUtf8()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(out, f.readAll().toStdString());
    }
}

TEST(QrcodeForm, FormAndSizeHints) {
    QrcodeGenerate qr;
    EXPECT_EQ(qr.objectName(), "QrcodeGenerate");
    EXPECT_EQ(qr.size(), QSize(197, 156));
    EXPECT_EQ(qr.windowTitle(), "Form");
    EXPECT_TRUE(qr.children().isEmpty());
    // Without a code there is no module count to derive a size from, and both hints fall back to
    // 50 x 50.
    EXPECT_EQ(qr.qrcode, nullptr);
    EXPECT_EQ(qr.sizeHint(), QSize(50, 50));
    EXPECT_EQ(qr.minimumSizeHint(), QSize(50, 50));

    // The constructor sets a name of its own, and the one given afterwards has to win, because the
    // main form's objects are looked up by name.
    QWidget holder;
    holder.setObjectName("holder");
    auto *named = new QrcodeGenerate(&holder);
    named->setObjectName("QR_widget");
    EXPECT_EQ(named->objectName(), "QR_widget");
}

TEST(QrcodeForm, ModulesAreWhiteCellsOfWidthOverN) {
    QrcodeGenerate qr;
    // 29 modules is version 3; this text fills it at level L.
    const QString text = QString(40, 'a');
    // 40 bytes are more than the 32 that version 2 holds at level L and fit the 53 of version 3,
    // whose width is 17 + 4 * 3 = 29.
    qr.setString(text);
    ASSERT_TRUE(qr.qrcode);
    ASSERT_EQ(qr.qrcode->width, 29);
    // Four pixels a module as the preferred size, 29 * 4 = 116, and one pixel a module as the
    // minimum.
    EXPECT_EQ(qr.sizeHint(), QSize(116, 116));
    EXPECT_EQ(qr.minimumSizeHint(), QSize(29, 29));
    // Rendered without the window's background, as it shows over a screen.
    QImage img(qr.size(), QImage::Format_ARGB32);
    // Starting from transparent lets alpha tell painted modules from everything the widget left
    // alone.
    img.fill(Qt::transparent);
    qr.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    ASSERT_EQ(img.size(), QSize(197, 156));  // modules 6 × 5, 23 and 11 left over
    for (int i = 0; i < 29; ++i)
        for (int j = 0; j < 29; ++j) {
            // Only the lowest bit of a libqrencode module byte is its colour; the others are flags
            // about its role in the symbol.
            const bool dark = qr.qrcode->data[i * 29 + j] & 1;
            // Samples near the middle of the 6 x 5 cell: row 2, column 3 is read at x = 3 * 6 + 3
            // = 21, y = 2 * 5 + 2 = 12.
            const QRgb px = img.pixel(j * 6 + 3, i * 5 + 2);
            ASSERT_EQ(qAlpha(px) == 255 && qRed(px) == 255, dark) << i << "," << j;
        }
    // The code covers 29 * 6 = 174 by 29 * 5 = 145 pixels from the top left corner, so the last
    // column and the last row lie outside it.
    for (int y = 0; y < 156; y += 7)
        EXPECT_EQ(qAlpha(img.pixel(196, y)), 0) << y;  // the margin on the right stays clear
    for (int x = 0; x < 197; x += 7)
        EXPECT_EQ(qAlpha(img.pixel(x, 155)), 0) << x;

    qr.setString("second");  // the first code is freed (LeakSanitizer sees it)
    ASSERT_TRUE(qr.qrcode);
    EXPECT_LT(qr.qrcode->width, 29);
    // A failed encoding must leave no code behind: keeping the old one would show a symbol for a
    // text that is no longer set.
    qr.setString(QString(8000, 'x'));  // too long for version 40
    EXPECT_EQ(qr.qrcode, nullptr);
    EXPECT_EQ(qr.sizeHint(), QSize(50, 50));
}

TEST(OutlinedLabels, BaselineByKind) {
    struct Case {
        OutlineAlign align;
        // With true a negative y is turned positive: the second and third cases share their
        // vertical numbers and want 4 and -4.
        bool abs_y;
        int w, h, tw, fh, asc;
        QPoint want;
    };
    // Vertically the first case gives (30 - 16) / 2 + 12 = 19. Horizontally Right is w - tw, so
    // 100 - 40 = 60, and -15 when the text is wider than the label. Centre is half of that: (101 -
    // 40) / 2 = 30, and (30 - 45) / 2 = -7.
    const Case cases[] = {
        {OutlineAlign::Left, true, 100, 30, 40, 16, 12, {0, 19}},
        {OutlineAlign::Left, true, 100, 2, 40, 31, 10, {0, 4}},     // (2-31)/2+10 = -4
        {OutlineAlign::Right, false, 100, 2, 40, 31, 10, {60, -4}},
        {OutlineAlign::Right, false, 30, 20, 45, 16, 12, {-15, 14}},
        {OutlineAlign::Centre, false, 101, 21, 40, 16, 12, {30, 14}},
        {OutlineAlign::Centre, false, 30, 20, 45, 16, 12, {-7, 14}},  // truncated toward zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(outline_baseline(c.align, c.abs_y, c.w, c.h, c.tw, c.fh, c.asc), c.want)
            << c.w << "x" << c.h << " tw " << c.tw;
}

TEST(OutlinedLabels, TextInTheClassColourWithABlackRim) {
    struct Case {
        QLabel *label;
        QColor colour;
    };
    QWidget host;
    // A background that is none of white, red or black, so a pixel of one of those colours can
    // only come from the text and its rim.
    host.setStyleSheet("background: rgb(0, 128, 0);");
    const Case cases[] = {
        {new OutlinedLabel(&host), Qt::white},
        {new RightlinedLabel(&host), Qt::white},
        {new CenterlinedLabel(&host), QColor(255, 0, 0)},
        {new WCenterlineLabel(&host), Qt::white},
    };
    for (const Case &c : cases) {
        QFont font = c.label->font();
        // Large upright strokes leave pixels that are fully covered. The search below wants exact
        // colours, and smoothed edges would only give blends.
        font.setPixelSize(24);
        c.label->setFont(font);
        c.label->resize(160, 40);
        // Taken after the font and size are set and before any text, so that the comparison at the
        // end differs in nothing but the text having come and gone.
        const QImage blank = c.label->grab().toImage();
        c.label->setText("HHHH");
        const QImage img = c.label->grab().toImage();
        bool colour = false, black = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px(img.pixel(x, y));
                colour |= px == c.colour;
                black |= px == QColor(Qt::black);
            }
        EXPECT_TRUE(colour) << c.label->metaObject()->className();
        EXPECT_TRUE(black);
        c.label->setText(QString());
        EXPECT_EQ(c.label->grab().toImage(), blank);  // an empty text: QLabel's paint alone
    }
}

}  // namespace
