// lcdpanel: the touch interface on the camera's built-in 640 x 172 LCD.
#include "widget.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[]) {
    // The clocks read the zone file themselves; no thread ever writes the
    // environment, so it is cleared of "TZ" once, before any is started.
    unsetenv("TZ");
    setenv("QT_QPA_PLATFORM", "linuxfb:fb=/dev/fb8", 1);
    setenv("QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS", "/dev/input/event3", 1);
    QApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, false);
    QApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    QApplication app(argc, argv);
    auto *window = new Widget;
    const int result = app.exec();
    delete window;
    return result;
}
