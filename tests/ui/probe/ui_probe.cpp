// ui-probe: a bare window, the smallest Qt program a display, a launcher or
// a benchmark can be tried with. It fills its screen, says on standard
// output (and in <VIDCORE_FS_ROOT>/tmp/ui-probe.json) which screen and
// platform it got, counts the touches, keys and paints it sees, and runs
// until it is ended.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class Probe : public QWidget {
  public:
    Probe() { setAttribute(Qt::WA_AcceptTouchEvents); }
    int touches = 0;
    int keys = 0;
    int paints = 0;

  protected:
    bool event(QEvent *e) override {
        switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            ++touches;
            update();
            e->accept();
            return true;
        default:
            return QWidget::event(e);
        }
    }
    void keyPressEvent(QKeyEvent *) override {
        ++keys;
        update();
    }
    void paintEvent(QPaintEvent *) override {
        ++paints;
        QPainter p(this);
        // A colour no desktop has, so a screenshot shows the probe at once.
        p.fillRect(rect(), QColor(0x20, 0xa0, 0x60));
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(std::max(12, height() / 8));
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter,
                   QString("ui-probe %1x%2").arg(width()).arg(height()));
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Probe w;
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    w.setGeometry(g);
    w.show();
    const std::string platform = QGuiApplication::platformName().toStdString();
    const char *display = getenv("DISPLAY");
    char line[256];
    snprintf(line, sizeof line, "{\"pid\": %d, \"screen\": \"%dx%d\", \"platform\": \"%s\", \"display\": \"%s\"}",
             static_cast<int>(getpid()), g.width(), g.height(), platform.c_str(), display ? display : "");
    printf("ui-probe: %s\n", line);
    fflush(stdout);
    if (const char *root = getenv("VIDCORE_FS_ROOT"))
        if (*root)
            std::ofstream(std::string(root) + "/tmp/ui-probe.json") << line << "\n";
    return app.exec();
}
