// What the pages' tests build a page in: a fresh root with the committed
// language file, the real text manager, and a 640x172 window standing in
// for the main window's page container, which carries the style sheet of a theme and hands
// the touch handler's gestures to the page on it as the main window does
// (the page index it returns, or -1 to stay).
#pragma once

#include "api_transport.h"
#include "igesturehandler.h"
#include "pageframe.h"
#include "toucheventhandler.h"
#include "uitextmanager.h"

#include "input.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <set>
#include <string>

namespace pages_test {

inline constexpr const char *kMissingText = "Translation key not found or invalid";

class PageHost {
  public:
    explicit PageHost(int theme = 1, int languageId = 1)
        : texts(nullptr, languageId, lcdLanguageFilePath()) {
        readHttpPort(); // the request layer posts to this root's ports.http
        // As the main window's page container: styled, of class "widget1".
        window.setFixedSize(640, 172);
        window.setAttribute(Qt::WA_StyledBackground, true);
        window.setProperty("class", QStringLiteral("widget1"));
        setTheme(theme);
        QObject::connect(&touch, &TouchEventHandler::swipeLeftDetected, [this] { dispatch(&IGestureHandler::onSwipeLeft); });
        QObject::connect(&touch, &TouchEventHandler::swipeRightDetected,
                         [this] { dispatch(&IGestureHandler::onSwipeRight); });
        QObject::connect(&touch, &TouchEventHandler::swipeUpDetected, [this] { dispatch(&IGestureHandler::onSwipeUp); });
        QObject::connect(&touch, &TouchEventHandler::swipeDownDetected,
                         [this] { dispatch(&IGestureHandler::onSwipeDown); });
        QObject::connect(&touch, &TouchEventHandler::edgeSwipeToCenterDetected,
                         [this] { dispatch(&IGestureHandler::onEdgeSwipeToCenter); });
        QObject::connect(&touch, &TouchEventHandler::buttonLongPressDetected, [this](QPushButton *b) {
            if (gestures)
                lastIndex = gestures->onButtonLongPress(workMode, b->objectName());
        });
        QObject::connect(&touch, &TouchEventHandler::buttonLongPressDetected_ZF, [this](QPushButton *b) {
            if (gestures)
                lastIndex = gestures->onButtonLongPress_ZF(workMode, b->objectName());
        });
        touch.attach(&window);
    }

    // ":/black.qss" (0) or ":/blue.qss" (1) on the window, as the main
    // window applies it to itself.
    void setTheme(int theme) { window.setStyleSheet(pageframe::loadStyleSheet(theme)); }

    // A page of the stack sits under the 30-pixel status bar.
    template <class Page> Page *place(Page *page, QPoint at = QPoint(0, 30)) {
        page->move(at);
        gestures = dynamic_cast<IGestureHandler *>(page);
        return page;
    }
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // The window as the main window's stack shows `page`: every other page
    // on it hidden (a page on top of another lets it show through its
    // see-through parts, which no device shows).
    void showOnly(QWidget *page) {
        for (QObject *o : window.children())
            if (auto *w = qobject_cast<QWidget *>(o); w && dynamic_cast<IGestureHandler *>(w))
                w->setVisible(w == page);
        QCoreApplication::processEvents();
    }

    // The page index the gesture led to (-1: stayed, -2: no gesture).
    int swipe(QPoint from, QPoint to) {
        lastIndex = -2;
        ui::swipe(&window, from, to);
        QTest::qWait(0);
        return lastIndex;
    }
    int hold(QPoint at, int ms) {
        lastIndex = -2;
        ui::hold(&window, at, ms);
        QTest::qWait(0);
        return lastIndex;
    }

    ui::Root root;
    UITextManager texts;
    QWidget window;
    TouchEventHandler touch;
    IGestureHandler *gestures = nullptr;
    int workMode = 0;
    int lastIndex = -2;

  private:
    void dispatch(int (IGestureHandler::*op)(int)) {
        if (gestures)
            lastIndex = (gestures->*op)(workMode);
    }
};

// The swipes the touch handler tells apart on the 640x172 screen.
inline const QPoint kMiddle(320, 100);
inline int swipeLeft(PageHost &h) { return h.swipe(QPoint(480, 100), QPoint(160, 100)); }
inline int swipeRight(PageHost &h) { return h.swipe(QPoint(160, 100), QPoint(480, 100)); }
inline int swipeUp(PageHost &h) { return h.swipe(QPoint(320, 160), QPoint(320, 40)); }
inline int swipeDown(PageHost &h) { return h.swipe(QPoint(320, 40), QPoint(320, 160)); }
inline int edgeSwipe(PageHost &h) { return h.swipe(QPoint(10, 100), QPoint(330, 100)); }

// The "class" values, and the state values beside them, of `top` and its
// children that have no rule in `sheet`: a state value other than the one
// a class starts in ("normal", "enabled") needs a rule of its own, and so
// does every "icon-state".
inline std::set<std::string> missingRules(QWidget *top, const QString &sheet) {
    std::set<std::string> missing;
    QList<QWidget *> all = top->findChildren<QWidget *>();
    all.prepend(top);
    for (QWidget *w : all) {
        const QString cls = pageframe::classOf(w);
        if (cls.isEmpty())
            continue;
        const QString selector = QStringLiteral("[class=\"%1\"]").arg(cls);
        if (!sheet.contains(selector))
            missing.insert(cls.toStdString());
        for (const char *property : {"icon-state", "state", "btn-state", "text-state", "option-state"}) {
            const QString value = w->property(property).toString();
            if (value.isEmpty() || value == "enabled" || (value == "normal" && QByteArray(property) != "icon-state"))
                continue;
            if (!sheet.contains(selector + QStringLiteral("[%1=\"%2\"]").arg(property, value)))
                missing.insert((cls + " " + property + "=" + value).toStdString());
        }
    }
    return missing;
}

inline std::string joined(const std::set<std::string> &items) {
    std::string s;
    for (const std::string &i : items)
        s += i + "; ";
    return s;
}

} // namespace pages_test
