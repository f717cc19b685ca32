#include "shot.h"

#include "display.h"
#include "kit.h"
#include "test_main.h"
#include "text_fit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <map>

namespace ui {

namespace {

void make_dirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

std::string slug(const std::string &caption) {
    std::string s;
    for (unsigned char c : caption) {
        if (std::isalnum(c))
            s += static_cast<char>(std::tolower(c));
        else if (!s.empty() && s.back() != '-')
            s += '-';
        if (s.size() >= 40)
            break;
    }
    while (!s.empty() && s.back() == '-')
        s.pop_back();
    return s.empty() ? "shot" : s;
}

// The next file name of the running test's shots.
std::string next_png(const std::string &caption) {
    static std::map<std::string, int> counts;
    const std::string dir = shot_dir();
    char n[8];
    snprintf(n, sizeof n, "%02d", counts[dir]++);
    return dir + "/" + n + "-" + slug(caption) + ".png";
}

} // namespace

std::string shot_dir() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char &c : test)
        if (c == '/')
            c = '_';
    const std::string dir = std::string(tree_dir()) + "/ui-shots/" + program_name() + "/" + test;
    make_dirs(dir);
    return dir;
}

namespace {

// The shots are for a person's look, not for the archive: zlib's fastest
// level (Qt's quality 89) writes them in about half the default's time, at
// about 60 % more bytes. The thumbnail is scaled from the grab itself.
constexpr int kShotQuality = 89;

bool save_png(const QImage &img, const std::string &path) {
    return img.save(QString::fromStdString(path), "PNG", kShotQuality);
}

bool add_thumbnail(const QImage &img, const std::string &png, const std::string &caption, bool marked = false) {
    if (img.isNull())
        return false;
    const std::string base = png.substr(0, png.size() - 4);
    QImage thumb = img.width() > 320 ? img.scaledToWidth(320, Qt::SmoothTransformation) : img;
    if (marked) {
        // The sheet marks a shot with a text that does not fit by a red frame.
        thumb = thumb.convertToFormat(QImage::Format_RGB32);
        QPainter p(&thumb);
        p.setPen(QPen(Qt::red, 4));
        p.drawRect(thumb.rect().adjusted(2, 2, -2, -2));
    }
    if (!save_png(thumb, base + ".thumb.png"))
        return false;
    std::ofstream(base + ".txt") << caption << "\n";
    return true;
}

// The texts of `widgets` that do not fit, written beside the shot
// (".text.txt", one a line, the listed ones marked with their list), the running test
// failed on those the reviewed list lacks; whether there were any.
bool check_texts(const std::vector<QWidget *> &widgets, const std::string &png, const std::string &caption) {
    const std::string program = tested_program(program_name());
    std::string lines, open;
    for (QWidget *w : widgets)
        for (const auto &f : text_faults(w)) {
            const char *list = text_fault_listed(f, program);
            lines += (list ? std::string(list) + ": " : std::string()) + describe(f) + "\n";
            if (!list)
                open += "\n  " + describe(f);
        }
    const std::string base = png.substr(0, png.size() - 4);
    if (lines.empty()) {
        unlink((base + ".text.txt").c_str());
        return false;
    }
    std::ofstream(base + ".text.txt") << lines;
    if (!open.empty())
        ADD_FAILURE() << "shot \"" << caption << "\" (" << png << ") shows texts that do not fit their boxes "
                      << "(mend the text, font or box, or list the layout in tests/ui/text-fit-reviewed.json):" << open;
    return true;
}

} // namespace

bool add_thumbnail(const std::string &png, const std::string &caption) {
    return add_thumbnail(QImage(QString::fromStdString(png)), png, caption);
}

namespace {

// What the screen shows where `widget` is: its window's pixels there, so
// that a see-through frame shows what lies under it, over black where the
// window itself is see-through (the screen under the program's window
// shows the video, black without one). A widget its window does not show
// is drawn alone.
QImage as_shown(QWidget *widget) {
    QWidget *window = widget->window();
    const QImage grabbed = widget->isVisibleTo(window)
                               ? window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage()
                               : widget->grab().toImage();
    QImage img(grabbed.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.drawImage(0, 0, grabbed);
    return img;
}

// The device shows its program's window from the start; a test's window
// may never be shown. Such a window keeps, in a frame that was hidden when
// a sheet changed (a layout switch), the style of the sheet before, so the
// frame shown later paints another background than on the device: its
// sheets are set again as they stand before the shot.
void restyle_if_never_shown(QWidget *window) {
    if (window->isVisible())
        return;
    QList<QWidget *> styled;
    if (!window->styleSheet().isEmpty())
        styled << window;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (!w->styleSheet().isEmpty())
            styled << w;
    for (QWidget *w : styled) {
        const QString sheet = w->styleSheet();
        w->setStyleSheet(QString());
        w->setStyleSheet(sheet);
    }
}

// A window that fills the harness's offscreen screen is shown at a size no
// device has (800x600): the program's layouts and texts are only what the
// device shows on a screen of the program's own size.
bool on_a_screen_of_the_program(QWidget *widget) {
    if (display())
        return true;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || widget->window()->size() != screen->geometry().size())
        return true;
    ADD_FAILURE() << "a shot of a window that fills the offscreen " << screen->geometry().width() << "x"
                  << screen->geometry().height() << " screen: no device shows that size; give the test program the "
                  << "screen of the program it shoots (vidcore_add_ui_tests SCREEN WxH)";
    return false;
}

} // namespace

std::string shot(QWidget *widget, const std::string &caption) {
    if (!on_a_screen_of_the_program(widget))
        return "";
    restyle_if_never_shown(widget->window());
    const std::string png = next_png(caption);
    // The layouts a text change asked for, as the event loop runs them
    // before the screen is painted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage img = as_shown(widget);
    const bool marked = check_texts({widget}, png, caption);
    if (!save_png(img, png) || !add_thumbnail(img, png, caption, marked))
        return "";
    return png;
}

std::string read_qr(const std::string &png) {
    // zbarimg talks of D-Bus on its standard error: only its output counts.
    std::string out;
    if (e2e::run_program({"/bin/sh", "-c", "exec zbarimg --raw -q \"$1\" 2>/dev/null", "sh", png}, &out) != 0)
        return "";
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string read_qr(QWidget *widget) {
    char tmpl[] = "/tmp/vcqrXXXXXX.png";
    int fd = mkstemps(tmpl, 4);
    if (fd < 0)
        return "";
    close(fd);
    std::string text = save_png(widget->grab().toImage(), tmpl) ? read_qr(std::string(tmpl)) : "";
    unlink(tmpl);
    return text;
}

std::string screen_shot(const std::string &caption) {
    if (!display())
        return "";
    const std::string png = next_png(caption);
    std::string why;
    if (!display()->shot(png, &why))
        return "";
    // The program's own windows, when it runs in this process.
    std::vector<QWidget *> shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown.push_back(w);
    const bool marked = check_texts(shown, png, caption);
    if (!add_thumbnail(QImage(QString::fromStdString(png)), png, caption, marked))
        return "";
    return png;
}

QStringList shown_texts(QWidget *root, bool buttons) {
    QStringList shown;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisible() && !l->text().isEmpty())
            shown << l->text();
    if (buttons)
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty())
                shown << b->text();
    return shown;
}

int lit_pixels(const QImage &img, const QRect &r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom() && y < img.height(); y += 2)
        for (int x = r.left(); x <= r.right() && x < img.width(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() + c.green() + c.blue() > 450;
        }
    return n;
}

} // namespace ui
