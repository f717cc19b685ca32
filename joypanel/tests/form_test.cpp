// The generated main form: a fresh Ui_Widget walked against its table
// (creation order, class, parent, geometry, frame and table settings, empty
// texts), and apart from the table the totals, inside counts, raise orders
// and edge cases that the form's description gives; the generator rerun
// against the committed forms.
#include "customwidgets.h"
#include "form.h"
#include "qrcodegenerate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextEdit>

#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// One control line of the table, its tab-separated columns in order: name, class, parent,
// rectangle, properties. The first row stands for the window itself, so row i describes the
// control at position i - 1 of Form::made.
struct Row {
    QString name, cls, parent;
    QRect geom;
    std::map<QString, QString> props;
};

// Paths start at the source tree the build passes in, not at the working directory, so the tests
// read the committed files wherever they run. An empty argument gives the source directory itself.
QString source_path(const QString &rel) { return QString(JP_SOURCE_DIR) + "/" + rel; }

// The table as committed, and its raise rows by container.
std::vector<Row> read_table(std::map<QString, QStringList> *raises = nullptr) {
    // ASSERT_TRUE needs a function that returns void, so a failed open is only recorded here.
    // Reading then yields nothing, and the callers' own size checks fail on the empty result.
    QFile f(source_path("form/widget.tsv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<Row> rows;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
        // Besides comments this drops the empty piece that split() leaves after the last newline,
        // which would otherwise be indexed below as a row without columns.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList c = line.split('\t');
        if (c[0] == "raise") {
            // A raise row has just the keyword, the container and its children, bottom to top, so
            // it must be taken out before columns 3 and 4 are read. A caller that passes no map
            // has these rows skipped.
            if (raises)
                (*raises)[c[1]] = c[2].split(',');
            continue;
        }
        Row r{c[0], c[1], c[2], {}, {}};
        // The rectangle is written as x, y, width, height: "900,650,111,71" becomes QRect(900,
        // 650, 111, 71).
        const QStringList g = c[3].split(',');
        r.geom = QRect(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
        // A lone "-" means no properties. Otherwise "hmin=4|hdef=5" becomes the entries hmin to 4
        // and hdef to 5; the split is at the first '=', so a value may itself contain one.
        if (c[4] != "-")
            for (const QString &p : c[4].split('|'))
                r.props[p.section('=', 0, 0)] = p.section('=', 1);
        rows.push_back(r);
    }
    return rows;
}

// Tells the form's own widgets from the helpers Qt builds inside tables and text edits, which have
// no name or one beginning with "qt_". The null check covers QPointers whose object is already
// gone, and the isWidgetType() check is what allows the static_cast to QWidget in Form.
bool is_control(QObject *o) {
    return o && o->isWidgetType() && !o->objectName().isEmpty() && !o->objectName().startsWith("qt_");
}

// Records every child as it is made: the order of construction, which
// raise() does not change (it reorders the parent's children).
struct Births : QObject {
    // Guarded pointers: an object destroyed before setupUi ends reads as null here instead of
    // dangling.
    QList<QPointer<QObject>> seen;
    bool eventFilter(QObject *, QEvent *e) override {
        // The event can arrive while the child is still being constructed, so only its address is
        // kept. Name and class are read after setupUi has returned, when both are settled.
        if (e->type() == QEvent::ChildAdded)
            seen << static_cast<QChildEvent *>(e)->child();
        // False passes the event on to its receiver; true would swallow it and the form would be
        // built without its child events.
        return false;
    }
};

// A window with a fresh form on it, and its controls in creation order.
struct Form {
    // The window owns all the controls through Qt's parent links; ui and made hold bare pointers
    // into it and are good only as long as this Form lives.
    QWidget window;
    Ui_Widget ui;
    QList<QWidget *> made;
    Form() {
        Births births;
        // Installed on the application because a filter on the window would see only its direct
        // children, not those made inside nested frames. It is in place just around setupUi, so
        // nothing built earlier or later gets into the list.
        qApp->installEventFilter(&births);
        ui.setupUi(&window);
        qApp->removeEventFilter(&births);
        for (QObject *o : births.seen)
            if (is_control(o))
                made << static_cast<QWidget *>(o);
    }
    // Searches all levels below the window and returns null for an unknown name, which the check
    // for absent cells relies on. The window itself is never found.
    QWidget *find(const QString &name) const { return window.findChild<QWidget *>(name); }
    // The controls below w.
    int inside(QWidget *w) const {
        // Counts descendants at every depth but not w itself, so a frame with 23 inside takes up
        // 24 places in made.
        int n = 0;
        for (QWidget *c : w->findChildren<QWidget *>())
            n += is_control(c);
        return n;
    }
    // The controls among w's children, bottom to top.
    QStringList stack(QWidget *w) const {
        // raise() moves a widget to the end of its parent's children, so this list shows the
        // present stacking, while made keeps the order of construction.
        QStringList out;
        for (QObject *o : w->children())
            if (is_control(o))
                out << o->objectName();
        return out;
    }
};

// The outlined labels have no meta-object of their own: told by type.
QString class_of(QObject *o) {
    // These casts must come before className(), which for a class without a meta-object of its own
    // reports the nearest base that has one and would count these labels under the wrong class.
    if (dynamic_cast<OutlinedLabel *>(o))
        return "OutlinedLabel";
    if (dynamic_cast<RightlinedLabel *>(o))
        return "RightlinedLabel";
    return o->metaObject()->className();
}

// Derived labels pass through their QLabel base, so the outlined, right-lined and rolling ones
// count as having text too.
bool has_text(QWidget *w) { return qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w); }

// Other widgets, line edits included, give an empty string, so an "is empty" check on them says
// nothing about their content.
QString text_of(QWidget *w) {
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    return QString();
}

using Totals = std::map<QString, int>;

// A class that does not occur gets no entry, so comparing two of these maps also fails on an
// unexpected class, not only on a wrong number.
Totals totals(const QList<QWidget *> &controls) {
    Totals t;
    for (QWidget *w : controls)
        ++t[class_of(w)];
    return t;
}

// Walks the table and the construction record side by side. The sizes are asserted first so that
// every index below stays in range.
TEST(JoyForm, EveryControlMatchesItsRowInCreationOrder) {
    const std::vector<Row> rows = read_table();
    ASSERT_EQ(rows.size(), 796u);  // the window and its 795 controls
    Form form;
    ASSERT_EQ(form.made.size(), 795);
    // An untouched table supplies Qt's defaults for whatever a row does not set, which saves
    // writing down values that depend on the Qt build, the style or the font.
    const QTableWidget plain;
    for (size_t i = 1; i < rows.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.name.toStdString());
        QWidget *w = form.made[int(i) - 1];
        // A missing or extra control shifts all that follow, so the walk stops at the first name
        // out of step instead of reporting hundreds of mismatches.
        ASSERT_EQ(w->objectName(), r.name);
        // Names must be unique, since find() would return just one of two namesakes.
        EXPECT_EQ(form.window.findChildren<QWidget *>(r.name).size(), 1);
        // The layout reaches it as the member of its name.
        EXPECT_EQ(form_member(form.ui, r.name.toLatin1().constData()), w);
        EXPECT_EQ(class_of(w), r.cls);
        ASSERT_TRUE(w->parentWidget());
        EXPECT_EQ(w->parentWidget() == &form.window ? QString("Widget") : w->parentWidget()->objectName(), r.parent);
        EXPECT_EQ(w->geometry(), r.geom);
        // The window is never shown, so isVisible() would be false for everything; isHidden() is
        // true only for a control that was hidden explicitly.
        EXPECT_FALSE(w->isHidden());
        EXPECT_EQ(text_of(w), QString());
        EXPECT_TRUE(w->styleSheet().isEmpty());
        // QLabel and QTableWidget derive from QFrame as well and would pass the cast, hence the
        // second test on the row's class: only plain frames are held to the raised panel look.
        if (auto *f = qobject_cast<QFrame *>(w); f && r.cls == "QFrame") {
            EXPECT_EQ(f->frameShape(), QFrame::StyledPanel);
            EXPECT_EQ(f->frameShadow(), QFrame::Raised);
        }
        if (auto *t = qobject_cast<QTableWidget *>(w)) {
            EXPECT_EQ(t->rowCount(), 0);
            EXPECT_EQ(t->columnCount(), 0);
            // at() throws when the row lacks the key, so a table row without its four header sizes
            // fails the test instead of being compared with 0.
            EXPECT_EQ(t->horizontalHeader()->minimumSectionSize(), r.props.at("hmin").toInt());
            EXPECT_EQ(t->horizontalHeader()->defaultSectionSize(), r.props.at("hdef").toInt());
            EXPECT_EQ(t->verticalHeader()->minimumSectionSize(), r.props.at("vmin").toInt());
            EXPECT_EQ(t->verticalHeader()->defaultSectionSize(), r.props.at("vdef").toInt());
            // Only the presence of this key counts, its value is not read. It marks the tables
            // that get expanding policies, kerning and no text elision together; a table without
            // it must match the default in all of these.
            if (r.props.count("sizePolicy")) {
                EXPECT_EQ(t->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
                EXPECT_EQ(t->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
                EXPECT_EQ(t->sizePolicy().horizontalStretch(), 0);
                EXPECT_EQ(t->sizePolicy().verticalStretch(), 0);
                EXPECT_EQ(t->sizePolicy().hasHeightForWidth(), plain.sizePolicy().hasHeightForWidth());
                EXPECT_TRUE(t->font().kerning());
                EXPECT_EQ(t->textElideMode(), Qt::ElideNone);
            } else {
                EXPECT_EQ(t->sizePolicy(), plain.sizePolicy());
                EXPECT_EQ(t->font(), plain.font());
                EXPECT_EQ(t->textElideMode(), plain.textElideMode());
            }
        }
    }
}

// The totals the form's description gives, by class, for the whole form
// and for the stretch of each of its four parts (top-level items with
// everything inside them; the first holds widget, the last talvenor).
// A name the form has no member of, before, between and after its names.
TEST(JoyForm, NoMemberForANameTheFormLacks) {
    Form form;
    // The lookup must return null, not the nearest entry. "Widget" is the window's object name
    // while the member is called widget, so the match has to tell upper from lower case.
    for (const char *name : {"", "AAA", "Widget", "C1_info_", "C1_info_00", "zzz"})
        EXPECT_EQ(form_member(form.ui, name), nullptr) << name;
}

TEST(JoyForm, ClassTotalsOfTheFormAndOfEachStretch) {
    Form form;
    // The eleven numbers add up to 795, the same total as in the row-by-row walk, so a new control
    // changes both tests.
    EXPECT_EQ(totals(form.made), (Totals{{"QFrame", 196}, {"QLabel", 292}, {"QPushButton", 186},
                                         {"OutlinedLabel", 70}, {"RollingLabel", 28}, {"QLineEdit", 7},
                                         {"RightlinedLabel", 5}, {"QWidget", 4}, {"QTableWidget", 4},
                                         {"QrcodeGenerate", 2}, {"QTextEdit", 1}}));
    // One run of consecutive controls in creation order, named by its first and last top-level
    // items.
    struct Stretch {
        const char *first, *last;  // top-level items, in creation order
        int count;
        Totals want;
    };
    const Stretch stretches[] = {
        {"Channel_1_frame", "Channel_9_frame", 159,
         {{"QWidget", 1}, {"QFrame", 45}, {"QLabel", 38}, {"OutlinedLabel", 70}, {"RightlinedLabel", 5}}},
        {"Main_menu_frame", "System_set_frame", 199,
         {{"QFrame", 51}, {"QLabel", 87}, {"QPushButton", 54}, {"QLineEdit", 4}, {"QTableWidget", 3}}},
        {"Camera_set_frame", "Devices_set_frame", 192,
         {{"QFrame", 49}, {"QLabel", 68}, {"QPushButton", 58}, {"RollingLabel", 14}, {"QLineEdit", 3}}},
        {"Input_info_frame", "kb_test_frame", 245,
         {{"QFrame", 51}, {"QLabel", 99}, {"QPushButton", 74}, {"RollingLabel", 14}, {"QWidget", 3},
          {"QrcodeGenerate", 2}, {"QTextEdit", 1}, {"QTableWidget", 1}}},
    };
    int sum = 0;
    for (const Stretch &s : stretches) {
        SCOPED_TRACE(s.first);
        QWidget *last = form.find(s.last);
        int from = form.made.indexOf(form.find(s.first));
        // A container's descendants are made right after it, so its last one lies inside(last)
        // places further on. In the first stretch Channel_9_frame is at 102 with 56 inside, giving
        // 158; with from moved back to 0 for widget, that makes 159 controls.
        int to = form.made.indexOf(last) + form.inside(last);  // its last descendant
        if (QString(s.first) == "Channel_1_frame")
            --from;  // widget, made right before
        if (QString(s.last) == "kb_test_frame")
            ++to;  // talvenor, made right after
        const QList<QWidget *> part = form.made.mid(from, to - from + 1);
        EXPECT_EQ(part.size(), s.count);
        EXPECT_EQ(totals(part), s.want);
        sum += part.size();
    }
    // 159 + 199 + 192 + 245 = 795: a control that falls between two stretches, or into two of
    // them, shows up here.
    EXPECT_EQ(sum, 795);
}

// The top-level items: class, controls inside, stacking place (1 the
// lowest) after the form's closing raise list, and design rectangle.
TEST(JoyForm, TopLevelItemsInsideCountsAndStacking) {
    // The items are listed in creation order and carry their stacking place separately, because
    // the two differ: Device_maneger_frame is made fifth but lies fifteenth, Hint_frame is made
    // sixteenth but lies thirtieth.
    struct Item {
        const char *name, *cls;
        int stacking, inside;
        QRect design;
    };
    const Item items[] = {
        {"Channel_1_frame", "QFrame", 1, 23, {900, 650, 111, 71}},
        {"Channel_4_frame", "QFrame", 2, 76, {520, 650, 351, 221}},
        {"Channel_9_frame", "QFrame", 3, 56, {260, 20, 191, 131}},
        {"Main_menu_frame", "QFrame", 4, 32, {490, 270, 161, 191}},
        {"Device_maneger_frame", "QFrame", 15, 10, {1270, 230, 191, 121}},
        {"Device_discover_frame", "QFrame", 5, 9, {700, 460, 221, 181}},
        {"Net_set_frame", "QFrame", 6, 38, {10, 320, 201, 131}},
        {"Kb_shortcut_set_frame", "QFrame", 7, 56, {1020, 10, 301, 211}},
        {"Tally_set_frame", "QFrame", 8, 15, {10, 460, 211, 171}},
        {"System_set_frame", "QFrame", 9, 32, {270, 320, 191, 141}},
        {"Camera_set_frame", "QFrame", 10, 75, {810, 280, 391, 161}},
        {"Password_frame", "QFrame", 11, 3, {270, 160, 191, 151}},
        {"Device_frame", "QFrame", 12, 14, {280, 470, 201, 151}},
        {"Display_frame", "QFrame", 13, 30, {280, 810, 201, 161}},
        {"Password_Set_frame", "QFrame", 14, 6, {500, 10, 251, 161}},
        {"Hint_frame", "QFrame", 30, 3, {10, 640, 211, 151}},
        {"Procotol_set_frame", "QFrame", 16, 12, {670, 190, 111, 61}},
        {"NDI_procotol_set_frame", "QFrame", 17, 20, {890, 10, 101, 71}},
        {"Devices_set_frame", "QFrame", 18, 20, {800, 160, 121, 61}},
        {"Input_info_frame", "QFrame", 19, 3, {760, 10, 101, 71}},
        {"char_info_frame", "QFrame", 20, 12, {770, 90, 141, 51}},
        {"Search_mode_frame", "QFrame", 21, 3, {30, 850, 211, 101}},
        {"correct_frame", "QFrame", 22, 4, {1340, 30, 131, 111}},
        {"rtsp_procotol_set_frame", "QFrame", 23, 20, {940, 460, 281, 151}},
        {"dashboard_frame", "QFrame", 24, 34, {1260, 370, 161, 101}},
        {"Camera_groups_frame", "QFrame", 25, 8, {1260, 510, 151, 81}},
        {"Camera_groups_info_frame", "QFrame", 26, 62, {1120, 630, 181, 91}},
        {"wait_state", "QWidget", 33, 1, {700, 880, 120, 80}},
        {"Buzz_set_frame", "QFrame", 27, 26, {880, 730, 171, 111}},
        {"Output_setting_frame", "QFrame", 28, 13, {1320, 640, 111, 71}},
        {"label", "QLabel", 29, 0, {1220, 880, 54, 12}},
        {"Gpio_set_frame", "QFrame", 31, 23, {1080, 730, 131, 91}},
        {"onvif_procotol_set_frame", "QFrame", 32, 16, {1130, 850, 120, 80}},
        {"kb_test_frame", "QFrame", 34, 4, {1270, 780, 120, 111}},
    };
    Form form;
    const QStringList stack = form.stack(form.ui.widget);
    ASSERT_EQ(stack.size(), 34);
    // Only direct children of widget are taken from the construction record, which gives the
    // creation order the raise list has already changed in stack.
    QStringList created;
    for (QWidget *w : form.made)
        if (w->parentWidget() == form.ui.widget)
            created << w->objectName();
    int inside = 0;
    for (int i = 0; i < 34; ++i) {
        const Item &it = items[i];
        SCOPED_TRACE(it.name);
        // value() yields an empty string past the end, so too short a list fails the comparison
        // instead of reading out of range.
        EXPECT_EQ(created.value(i), it.name);
        QWidget *w = form.find(it.name);
        ASSERT_TRUE(w);
        EXPECT_EQ(class_of(w), it.cls);
        EXPECT_EQ(w->geometry(), it.design);
        // A name missing from the stack gives -1 + 1 = 0, which equals no place, since places
        // start at 1.
        EXPECT_EQ(stack.indexOf(it.name) + 1, it.stacking);
        EXPECT_EQ(form.inside(w), it.inside);
        inside += form.inside(w);
    }
    // 759 inside, the 34 items themselves, widget and talvenor make the 795 controls of the form.
    EXPECT_EQ(inside, 759);
}

// The five raise lists, bottom to top, as the form's description lists
// them; every other container stacks its children in creation order.
TEST(JoyForm, RaiseListsGiveTheStacking) {
    // The lists below are compared both with the live children and with the raise rows of the
    // table. Each must name every control directly in its container, because stack() returns them
    // all; a new child has to be added here too.
    Form form;
    const Ui_Widget &ui = form.ui;
    const std::vector<std::pair<QWidget *, QStringList>> lists = {
        {ui.Channel_4_frame,
         {"C4_0_Channel", "C4_1_Channel", "C4_2_Channel", "C4_3_Channel", "C4_right", "C4_kb_info_frame", "line_up",
          "line_left", "line_right", "line_down", "tally_status_frame_0", "tally_status_frame_1",
          "tally_status_frame_2", "tally_status_frame_3"}},
        {ui.Net_set_frame,
         {"Alternate_DNS_frame", "Default_Gateway_frame", "Preferred_DNS_frame", "IP_address_frame",
          "MAC_Address_frame", "Sub_Mask_frame", "DHCP_frame", "Net_Title_frame", "Net_Edit_frame"}},
        {ui.Camera_set_frame,
         {"Camera_info_frame_11", "Cam_set_info_frame", "Camera_info_frame_1", "Camera_info_frame_3",
          "Camera_info_frame_4", "Camera_info_frame_2", "Camera_info_frame_5", "Camera_info_frame_6",
          "Camera_info_frame_7", "TCP_UDP_frame", "Camera_info_frame_8", "Camera_info_frame_9",
          "Camera_info_frame_10", "Cam_protocol_frame", "Cam_frame", "Baud_rate_frame", "Auth_mode_frame",
          "Device_addr_frame", "Profile_mode_frame"}},
        {ui.Camera_groups_info_frame,
         {"group_cam_info_0", "group_cam_info_1", "group_cam_info_2", "group_cam_info_3", "group_cam_info_4",
          "group_cam_info_5", "Groups_info_num_frame", "group_cam_info_6", "group_cam_info_7",
          "Groups_info_edit_frame"}},
        {ui.widget,
         {"Channel_1_frame", "Channel_4_frame", "Channel_9_frame", "Main_menu_frame", "Device_discover_frame",
          "Net_set_frame", "Kb_shortcut_set_frame", "Tally_set_frame", "System_set_frame", "Camera_set_frame",
          "Password_frame", "Device_frame", "Display_frame", "Password_Set_frame", "Device_maneger_frame",
          "Procotol_set_frame", "NDI_procotol_set_frame", "Devices_set_frame", "Input_info_frame",
          "char_info_frame", "Search_mode_frame", "correct_frame", "rtsp_procotol_set_frame", "dashboard_frame",
          "Camera_groups_frame", "Camera_groups_info_frame", "Buzz_set_frame", "Output_setting_frame", "label",
          "Hint_frame", "Gpio_set_frame", "onvif_procotol_set_frame", "wait_state", "kb_test_frame"}},
    };
    std::map<QString, QStringList> table;
    read_table(&table);
    // Checked before the loop, because operator[] there inserts an empty entry for a missing
    // container. The equal size rules out a further raise row, and an inserted empty list fails
    // its own comparison.
    EXPECT_EQ(table.size(), lists.size());
    for (const auto &[container, want] : lists) {
        SCOPED_TRACE(container->objectName().toStdString());
        EXPECT_EQ(form.stack(container), want);
        EXPECT_EQ(table[container->objectName()], want);
    }
    // A container without one: later siblings above earlier ones.
    QStringList created;
    // Kb_shortcut_set_frame has no raise row and serves as the sample: its stacking must equal its
    // construction order.
    for (QWidget *w : form.made)
        if (w->parentWidget() == ui.Kb_shortcut_set_frame)
            created << w->objectName();
    EXPECT_EQ(form.stack(ui.Kb_shortcut_set_frame), created);
    EXPECT_EQ(created.mid(0, 3), QStringList({"frame_F1", "frame_F2", "frame_F9"}));
}

TEST(JoyForm, RootTitleAndTheEmptyTexts) {
    Form form;
    // The window had no name before setupUi, which therefore gave it the form's. The widget named
    // "keyboard" at the end covers the other case, where an existing name stays.
    EXPECT_EQ(form.window.objectName(), "Widget");
    EXPECT_EQ(form.window.size(), QSize(1503, 1002));
    EXPECT_EQ(form.window.windowTitle(), "Widget");
    EXPECT_EQ(form.stack(&form.window), QStringList({"widget", "talvenor"}));
    EXPECT_EQ(form.ui.widget->geometry(), QRect(50, 30, 1501, 1041));
    EXPECT_EQ(form.ui.talvenor->geometry(), QRect(0, 230, 54, 12));

    // retranslateUi empties the 581 captions, every label and button once,
    // and touches nothing else: no line-edit or text-edit content.
    int texts = 0;
    for (QWidget *w : form.made)
        if (has_text(w)) {
            // setupUi already leaves the texts empty, so each is first set to "x"; otherwise the
            // check after retranslateUi would pass even if it skipped a caption.
            ++texts;
            if (auto *l = qobject_cast<QLabel *>(w))
                l->setText("x");
            else
                qobject_cast<QAbstractButton *>(w)->setText("x");
        }
    // 292 plain, 70 outlined, 28 rolling and 5 right-lined labels make 395, and 186 buttons bring
    // it to 581.
    EXPECT_EQ(texts, 581);
    form.ui.Password_text->setText("kept");
    form.ui.Input_info->setPlainText("kept");
    auto *rolling = form.ui.Cam_info;
    rolling->resize(10, 12);
    // QLabel::setText is not virtual, so the loop above, working through QLabel pointers, bypasses
    // the rolling label's own version. Called on the member's real type, with a text too wide for
    // ten pixels, it starts the scrolling.
    rolling->setText("a rolling title far wider than ten pixels");
    // Without this the check further down that scrolling has stopped would prove nothing.
    ASSERT_TRUE(rolling->scrolling);
    form.window.setWindowTitle("other");
    // Called a second time on a filled form, as the window title and all captions now differ from
    // what it should leave.
    form.ui.retranslateUi(&form.window);
    EXPECT_EQ(form.window.windowTitle(), "Widget");
    for (QWidget *w : form.made)
        EXPECT_EQ(text_of(w), QString()) << w->objectName().toStdString();
    EXPECT_FALSE(rolling->scrolling);  // through RollingLabel::setText
    EXPECT_EQ(rolling->timer_id, -1);
    EXPECT_EQ(form.ui.Password_text->text(), "kept");
    EXPECT_EQ(form.ui.Input_info->toPlainText(), "kept");

    QWidget named;
    named.setObjectName("keyboard");
    Ui_Widget ui;
    ui.setupUi(&named);
    EXPECT_EQ(named.objectName(), "keyboard");
}

TEST(JoyForm, EdgeCasesOfThePages) {
    // The expectations in this test are written out here instead of being read from the table, so
    // a wrong edit that reaches both the table and the form is still caught.
    Form form;
    const Ui_Widget &ui = form.ui;
    // Child orders that differ from their neighbours'.
    const std::vector<std::pair<QWidget *, QStringList>> orders = {
        {ui.Cam_protocol_frame,
         {"protocol_2", "protocol_1", "protocol_3", "protocol_4", "protocol_5", "protocol_6", "protocol_7"}},
        {ui.Display_4_frame, {"Display_4_In", "Display_4_Set", "Display_4_icon"}},
        {ui.Devices_set_1_frame, {"Devices_set_1_In", "Devices_set_1_Set", "Devices_set_1_icon"}},
        {ui.NDI_procotol_0_frame, {"NDI_procotol_0_In", "NDI_procotol_0_icon", "NDI_procotol_0_Set"}},
        {ui.NDI_procotol_1_frame, {"NDI_procotol_1_In", "NDI_procotol_1_Set", "NDI_procotol_1_icon"}},
        {ui.C4_0_info, {"C4_info_0_3", "C4_info_0_0", "C4_info_0_1", "C4_info_0_2", "C4_info_0_4", "C4_info_0_5"}},
        {ui.C4_3_info, {"C4_info_3_1", "C4_info_3_0", "C4_info_3_3", "C4_info_3_2", "C4_info_3_4", "C4_info_3_5"}},
        {ui.C4_cammera_info_icon_0, {"C4_info_icon_0_0", "C4_info_icon_0_2", "C4_info_icon_0_1"}},
        {ui.C9_5_info, {"C9_info_5_0", "C9_info_5_1", "C9_info_5_2", "C9_info_5_3"}},
        {ui.C9_0_info, {"C9_info_0_0", "C9_info_0_3", "C9_info_0_1", "C9_info_0_2"}},
        {ui.char_info_frame,
         {"char_0", "char_2", "char_4", "char_1", "char_3", "char_5", "char_6", "char_7", "char_8", "char_9",
          "char_10", "char_11"}},
        {ui.Groups_info_num_frame, {"Group_index_0", "Group_index_3", "Group_index_2", "Group_index_1"}},
        {ui.Fn_function_frame, {"Fn_func_3", "Fn_func_4", "Fn_func_0", "Fn_func_1", "Fn_func_2"}},
        {ui.group_cam_info_2, {"cam_edit_2", "cam_name_2", "cam_num_2", "cam_procotol_2", "cam_in_2", "cam_info_2"}},
        {ui.group_cam_info_7, {"cam_edit_7", "cam_name_7", "cam_num_7", "cam_procotol_7", "cam_in_7"}},
        {ui.Channel_1_frame, {"C1_Channel", "C1_kb_info_frame", "C1_hint"}},
    };
    // None of these parents has a raise list, so their stacking is their creation order; a form
    // rewritten with its siblings sorted by number would fail here.
    for (const auto &[parent, want] : orders)
        EXPECT_EQ(form.stack(parent), want) << parent->objectName().toStdString();

    // Rows without the cells of their neighbours.
    for (const char *gone : {"cam_info_6", "cam_info_7", "Camera_info_icon_8", "Camera_info_11", "Camera_info_name_9"})
        EXPECT_EQ(form.find(gone), nullptr) << gone;
    // These four rows hold a single control each.
    for (QWidget *row : {ui.Camera_info_frame_8, ui.Camera_info_frame_9, ui.Camera_info_frame_10, ui.Camera_info_frame_11})
        EXPECT_EQ(form.inside(row), 1) << row->objectName().toStdString();
    // Row 5 still has its cam_info cell and so six controls; row 7, listed above without it, has
    // five.
    EXPECT_EQ(form.inside(ui.group_cam_info_5), 6);

    // Controls that keep their design rectangle for the whole run.
    const std::vector<std::pair<QWidget *, QRect>> kept = {
        {ui.label, {1220, 880, 54, 12}},        {ui.Password_hint, {30, 110, 54, 12}},
        {ui.pushButton, {20, 110, 80, 20}},     {ui.pushButton_2, {120, 110, 80, 20}},
        {ui.cam_in_2, {0, 0, 75, 23}},          {ui.cam_in_7, {0, 0, 75, 23}},
        {ui.C9_info_1_1, {30, 20, 54, 12}},     {ui.C9_info_8_2, {30, 40, 54, 12}},
        {ui.C9_5_info, {10, 10, 111, 61}},      {ui.C9_3_info, {0, 0, 111, 61}},
        {ui.C9_7_Channel, {190, 220, 120, 80}}, {ui.C9_right, {180, 310, 101, 61}},
    };
    for (const auto &[w, rect] : kept)
        EXPECT_EQ(w->geometry(), rect) << w->objectName().toStdString();
    EXPECT_EQ(ui.label->parentWidget(), ui.widget);
    EXPECT_EQ(ui.C1_hint->parentWidget(), ui.Channel_1_frame);
    EXPECT_EQ(ui.talvenor->parentWidget(), &form.window);

    // The tables' own settings (header minimum and default sections,
    // horizontal then vertical); the rest is the layouts' business.
    struct Headers {
        // Expected settings of one table; expanding selects between the expanding policy without
        // elision and Qt's defaults.
        QTableWidget *table;
        int hmin, hdef, vmin, vdef;
        bool expanding;
    };
    const QTableWidget plain;
    for (const Headers &h : {Headers{ui.Device_maneger_list, 4, 5, 1, 5, true},
                             Headers{ui.Device_Search_list, 1, 24, 1, 21, false},
                             Headers{ui.tally_list, 1, 5, 1, 5, true},
                             Headers{ui.camera_groups_list, 1, 25, 1, 25, false}}) {
        SCOPED_TRACE(h.table->objectName().toStdString());
        EXPECT_EQ(h.table->horizontalHeader()->minimumSectionSize(), h.hmin);
        EXPECT_EQ(h.table->horizontalHeader()->defaultSectionSize(), h.hdef);
        EXPECT_EQ(h.table->verticalHeader()->minimumSectionSize(), h.vmin);
        EXPECT_EQ(h.table->verticalHeader()->defaultSectionSize(), h.vdef);
        EXPECT_EQ(h.table->sizePolicy().horizontalPolicy(), h.expanding ? QSizePolicy::Expanding
                                                                         : plain.sizePolicy().horizontalPolicy());
        EXPECT_EQ(h.table->textElideMode(), h.expanding ? Qt::ElideNone : plain.textElideMode());
        // Neither count can be negative, so a sum of 0 means that both are 0.
        EXPECT_EQ(h.table->rowCount() + h.table->columnCount(), 0);
    }

    // Members typed by their class.
    static_assert(std::is_same_v<decltype(ui.Procotol_0_icon), QLabel *>);
    // Checked by the compiler, so a control that changes class in the form breaks the build of
    // this test, not its run. decltype of a plain member access gives the declared type, and the
    // const reference ui does not affect it.
    static_assert(std::is_same_v<decltype(ui.Procotol_1_icon), RollingLabel *>);
    static_assert(std::is_same_v<decltype(ui.NDI_procotol_0_icon), QLabel *>);
    static_assert(std::is_same_v<decltype(ui.NDI_procotol_4_icon), RollingLabel *>);
    static_assert(std::is_same_v<decltype(ui.dashboard_info_13), RollingLabel *>);
    static_assert(std::is_same_v<decltype(ui.C1_Prompt_instruction_0), RightlinedLabel *>);
    static_assert(std::is_same_v<decltype(ui.C4_info_2_5), OutlinedLabel *>);
    static_assert(std::is_same_v<decltype(ui.QR_AP_widget_2), QrcodeGenerate *>);
    static_assert(std::is_same_v<decltype(ui.Input_info), QTextEdit *>);
    static_assert(std::is_same_v<decltype(ui.Net_Edit_hint_0), QLineEdit *>);
    static_assert(std::is_same_v<decltype(ui.wait_state), QWidget *>);

    // The two QR codes hold no code yet; the last dashboard row is empty.
    EXPECT_EQ(ui.QR_AP_widget->qrcode, nullptr);
    EXPECT_EQ(ui.QR_AP_widget_2->qrcode, nullptr);
    EXPECT_EQ(ui.QR_AP_widget->parentWidget(), ui.AP_widget);
    EXPECT_TRUE(ui.dashboard_info_13->text().isEmpty());
    EXPECT_TRUE(ui.dashboard_hint_13->text().isEmpty());
}

// The committed forms are what the generator writes from the tables.
TEST(JoyForm, GeneratorRerunMatchesTheCommittedForms) {
    for (const QString stem : {"widget", "qrcodegenerate"}) {
        SCOPED_TRACE(stem.toStdString());
        // The quotes keep a path with spaces in one argument. The two-argument arg() fills both
        // places in one pass, so a percent sign in the first path is not taken for a placeholder.
        const QString cmd = QString("/usr/bin/python3 '%1' '%2'")
                                .arg(source_path("form/gen-form"), source_path("form/" + stem + ".tsv"));
        // Only standard output comes through the pipe; the generator's error messages go to the
        // test's own error stream.
        FILE *p = popen(cmd.toUtf8().constData(), "r");
        ASSERT_TRUE(p);
        std::string out;
        char buf[8192];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        // The pipe is read to its end before it is closed, since a generator still writing would
        // otherwise be cut off. A nonzero exit status ends the test here, so a generator that
        // failed is not reported as a difference between forms.
        ASSERT_EQ(pclose(p), 0);
        QFile f(source_path(stem + ".ui"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, line ends included: after a change to a table the generator must
        // be run again and its output committed along with it.
        EXPECT_EQ(out, f.readAll().toStdString());
    }
}

}  // namespace

namespace {

// Every language text the program's sources name by a fixed section and item
// (kb::lang_text and the page text table), as (section, item, position).
struct TextKey {
    // An index of -1 means that the source names no fixed position in the item; where is the
    // source file, kept for the failure message.
    QString section, item;
    int index;
    QString where;
};

// Finds the texts by matching the source code as plain text, so a call or row spelled differently
// from the patterns below is not seen.
std::vector<TextKey> text_keys_of_sources() {
    std::vector<TextKey> keys;
    const QDir dir(source_path(""));
    // Takes both the array and the pointer spelling: const char kMenu[] = "menu" and const char
    // *kMenu = "menu" each give kMenu and menu.
    const QRegularExpression constant(R"re(const char \*?(k\w+)(?:\[\])? = "([^"]+)")re");
    // The section is a literal or a k constant, the item always a literal. lang_text(x, "menu",
    // "title", 2) gives position 2; with a variable as the last argument the number group stays
    // empty, the match ends at the comma and the position becomes -1.
    const QRegularExpression call(R"re(lang_text\(\s*[^,()]+,\s*(?:"([^"]+)"|(k\w+))\s*,\s*"([^"]+)"\s*(?:,\s*(\d+)\s*)?[,)])re");
    const QRegularExpression row(R"re(\{FORM\(\w+\), "([^"]+)", "([^"]+)", (-?\d+)\})re");
    // Lists one directory without descending, so the tests' own sources are not scanned.
    for (const QString &name : dir.entryList({"*.cpp"}, QDir::Files)) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        // Kept per file, as two files may give the same constant name different values. All are
        // collected before the calls are matched, so a constant may stand anywhere in its file.
        std::map<QString, QString> constants;
        for (auto it = constant.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            constants[m.captured(1)] = m.captured(2);
        }
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            QString section = m.captured(1);
            // An empty first group means that the call named a constant, whose value is looked up
            // instead.
            if (section.isEmpty()) {
                const auto c = constants.find(m.captured(2));
                if (c == constants.end())
                    continue; // a section the code picks at run time
                section = c->second;
            }
            keys.push_back({section, m.captured(3), m.captured(4).isEmpty() ? -1 : m.captured(4).toInt(), name});
        }
        if (name == "page_texts.cpp")
            for (auto it = row.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                keys.push_back({m.captured(1), m.captured(2), m.captured(3).toInt(), name});
            }
    }
    return keys;
}

} // namespace

// The shipped language file holds, in each of its languages, every text the
// sources ask for by name (the texts asked for by a run-time name fail the
// window tests through the program's report).
TEST(JoyForm, TheLanguageFileHoldsEveryTextTheSourcesName) {
    QFile f(source_path("../rootfs/mnt/apps/config/language/language-kb.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A file that is not valid JSON parses to an empty object, which the check of each language
    // then reports.
    const QJsonObject file = QJsonDocument::fromJson(f.readAll()).object();
    const std::vector<TextKey> keys = text_keys_of_sources();
    // A lower bound on the scan itself: if the patterns stopped matching the sources, the loop
    // below would run over few or no keys and pass without testing anything.
    EXPECT_GT(keys.size(), 150u);
    for (const char *language : {"Chinese", "English"}) {
        const QJsonObject lang = file.value(language).toObject();
        ASSERT_FALSE(lang.isEmpty()) << language;
        for (const TextKey &k : keys) {
            // A missing section becomes an empty object and a missing item an undefined value,
            // which is neither string nor array, so both end as a failed check.
            const QJsonValue v = lang.value(k.section).toObject().value(k.item);
            // Without a position a string or an array will do. With one the item must be an array
            // long enough to hold it: position 2 needs at least three entries.
            const bool ok = k.index < 0 ? v.isString() || v.isArray() : v.isArray() && k.index < v.toArray().size();
            // Does not stop at the first gap, so one run lists every missing text of both
            // languages.
            EXPECT_TRUE(ok) << language << ": " << k.section.toStdString() << "/" << k.item.toStdString() << "["
                            << k.index << "] (" << k.where.toStdString() << ")";
        }
    }
}
