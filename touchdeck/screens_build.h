// The little vocabulary every screen builder shares: style classes, grid
// products, label pictures, the list table recipe and a cursor over one
// object of the form that sets what a builder sets.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>

class QLabel;
class QTableWidget;

namespace screens {

// The address of the vendor's help page, which the info panel shows as a
// QR code: the factory value of the setting below.
constexpr const char kHelpPageAddress[] = "https://support.recorder.example/help";
// Where the device keeps touchdeck's own settings, and the member that
// holds the help page's address.
constexpr const char kSetupPath[] = "/mnt/appsconfig/config/touchdeck_setup.json";
constexpr const char kHelpPageKey[] = "help_page_address";

// The help page's address as the settings hold it: the member's text when
// it is an absolute http or https address, else (no file, no JSON, no such
// member, no text, another kind of address) kHelpPageAddress, logged.
QString help_page_address();

// The style class the window style sheet selects on.
void set_class(QWidget *w, const char *cls);

// A unit times a decimal factor, truncated toward zero.
inline int part(double factor, int unit) { return static_cast<int>(factor * unit); }

// The label shows the picture at `path` no larger than w × h, keeping its
// aspect ratio: the size comes from the icon's actual size for w × h.
void set_picture(QLabel *label, const QString &path, int w, int h);

// The list table recipe, every table alike.
struct TableRecipe {
    const char *cls;
    int columns;
    int rows;  // < 0: rows are added later
    bool keep_header;
    QRect rect;
    std::initializer_list<int> widths;
    int row_height;  // 4V
    QFont font;
    bool current_cell;
    bool no_focus;
};
void set_up_table(QTableWidget *table, const TableRecipe &r);

// One object of a form, found by name below `root` when asked by name;
// each setter is a no-op on an object the form lacks, so one missing
// object leaves the rest of a screen built.
class Obj {
public:
    explicit Obj(QWidget *w) : w_(w) {}
    Obj(QWidget *root, const QString &name);

    Obj &geo(int x, int y, int w, int h);
    Obj &cls(const char *c);
    Obj &font(const QFont &f);
    Obj &align(Qt::Alignment a);
    Obj &text(const QString &t);
    Obj &icon(const char *path);
    Obj &icon_size(int w, int h);
    Obj &picture(const char *path, int w, int h);
    Obj &hide();
    QWidget *widget() const { return w_; }

private:
    QWidget *w_;
};

// An object named "<stem><k>" below root.
Obj nth(QWidget *root, const char *stem, int k);

// Qt's alignments the screens use: centred, left and right, each
// vertically centred.
constexpr Qt::Alignment kCentred = Qt::AlignCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

}  // namespace screens
