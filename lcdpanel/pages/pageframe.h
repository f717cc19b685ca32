#pragma once
// What every page of lcdpanel shares: its fixed sizes, the font table of the
// pages that have one, the "class" and state properties the style sheets
// select on, and the two style sheets themselves. A page derives from
// QWidget first and IGestureHandler second; it keeps `textManager` and
// `retranslatePending` itself, as each page's own members:
//
//   MyPage::MyPage(UITextManager *textManager, QWidget *parent)
//       : QWidget(parent), textManager(textManager) {
//       pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
//       ...children...
//   }
//   void MyPage::updateFromVm(const MyVM &vm) {
//       if (retranslatePending) { onLanguageChanged(); retranslatePending = false; }
//       ...apply vm...
//   }
//   void MyPage::setRetranslatePending(bool pending) { retranslatePending = pending; }

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>

class QEvent;
class QLabel;
class QWidget;
class SvgIconLabel;

namespace pageframe {

// Names the style sheets' and pictures' resources once (they live in static
// libraries); what reads one before any page is built calls it first.
void ensureResources();

// True, with the event accepted, for a key that could click or move a
// child (the arrows, Return, Enter, Select) and for a raw touch: the main
// window's touch handling makes the gestures and clicks.
bool consumesKeysAndTouches(QEvent *event);

// Fixed sizes: the pages of the stack, the full-screen overlays, the bar.
inline const QSize kStackPageSize{640, 142};
inline const QSize kOverlaySize{640, 172};
inline const QSize kStatusBarSize{640, 30};

// Font k of a page's Part is entry k: entry 0 keeps the application's
// default font, entries 1 to 13 get pixel sizes base to base + 12.
using FontTable = std::array<QFont, 14>;
FontTable makeFontTable(int basePixelSize);

// Step 3 of a page's constructor: the fixed size, the page's own "class"
// (none when empty) and, for the pages whose sheet paints a background of
// their own, Qt::WA_StyledBackground.
void setupPage(QWidget *page, const QSize &size, const char *className, bool styledBackground = false);

// The selector properties. setState sets a state property ("icon-state",
// "state", ...) and re-applies the style only when the value changed, so a
// refresh that changes nothing polishes nothing.
void setClass(QWidget *widget, const QString &className);
QString classOf(const QWidget *widget);
bool setState(QWidget *widget, const char *property, const QString &value);

// A label child with its "class", initial text and geometry.
QLabel *makeLabel(QWidget *parent, const QString &className, const QString &text, const QRect &geometry);
// An SVG icon child (createSvgIconLabel) with "icon-state" "normal" at a place.
SvgIconLabel *makeIcon(QWidget *parent, const QString &svgPath, const QRect &geometry, const QString &className);

// A picture on a label (setLabelIcon: an SVG label gets the path, any other
// label the pixmap), with the path kept in the label's "iconPath" property:
// a pixmap alone does not say which file it came from. Nothing is reloaded
// when the path is the one shown.
void setIconPath(QLabel *label, const QString &path);
QString iconPathOf(const QLabel *label);

// The first number of the device's hardware version (api_get_hardware_version:
// -1 for an empty version text, 0 when the request fails), asked of vidcore
// with a blocking request; the status bar asks once, in its constructor.
int askHardwareVersion();

// The text of ":/black.qss" (theme 0) or ":/blue.qss" (theme 1); any other
// theme gives the black sheet. Empty when the resource cannot be read.
QString styleSheetPath(int theme);
QString loadStyleSheet(int theme);

}  // namespace pageframe

// A text shortened in the middle for a page's fixed-width slot (slot types
// 1 to 5 and the rest, each with its length for texts with CJK ideographs
// and for the others). The main window's pages and its own labels share it.
QString elideMiddleText(const QString &text, int slotType);
