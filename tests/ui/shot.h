// Pictures of what a person would see, for people rather than for asserts
// (the tests check state, "class", texts, geometry and QR codes, never
// pixels): each shot is a PNG, a 320-pixel-wide thumbnail and a caption in
// <tree>/ui-shots/<program>/<test>/, which tests/ui/contact-sheet gathers.
#pragma once

#include <QStringList>

#include <string>

class QImage;
class QRect;
class QWidget;

namespace ui {

// The folder of the running test's shots (made when missing).
std::string shot_dir();
// What the screen shows where `widget` is (its window's pixels there,
// over black where the window is see-through) saved as "<NN>-<caption>.png"
// beside its thumbnail (".thumb.png") and caption (".txt"); the PNG's
// path, "" when it could not be written. A window never shown has its
// sheets set again first, so that its frames paint as on the device, which
// shows its window; one that fills the offscreen platform's placeholder
// screen fails the test instead: shots are taken on a screen of the
// program's size.
std::string shot(QWidget *widget, const std::string &caption);
// The display's whole screen (Display::shot) saved the same way.
std::string screen_shot(const std::string &caption);
// The thumbnail and caption of a PNG already saved in shot_dir().
bool add_thumbnail(const std::string &png, const std::string &caption);

// The text of the QR code in a PNG (zbarimg), "" when none is read.
std::string read_qr(const std::string &png);
// The text of the QR code a widget shows.
std::string read_qr(QWidget *widget);

// The texts a person reads in `root`: every shown label's and, with
// `buttons`, every shown button's that is not empty.
QStringList shown_texts(QWidget *root, bool buttons = true);
// How many of every second pixel each way inside `r` of a screen shot are
// lit (a light colour): whether that part of the screen shows anything.
int lit_pixels(const QImage &img, const QRect &r);

} // namespace ui
