#include "widget.h"

#include <QApplication>

#include <cstdlib>
#include <ctime>

int main(int argc, char *argv[]) {
    // The clock shows the device's zone: TZ goes once, before any thread,
    // and each tick only reads the zone again.
    unsetenv("TZ");
    tzset();
    QApplication a(argc, argv);
    Widget w;
    w.show();
    return a.exec();
}
