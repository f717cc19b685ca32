// What the screens' refreshes share: the language texts they look up, the
// reply shapes they test for, and the style class change with its
// re-polish. A text or reply value a refresh reads without testing for it
// raises the JSON library's error; the slot that started the refresh
// catches it, and the labels written before keep their new texts.
#pragma once

#include "td_json.h"

#include <QString>

#include <initializer_list>

class QWidget;
class Widget;

namespace fill {

// lang[section][key] as text; the JSON library's error when it is missing
// or no text.
QString lang_text(const Widget &w, const char *section, const char *key);
// A hint line's text, lang["Other"][key]: a key missing from the file reads
// as null, so the error is the library's type error 302 ("type must be
// string, but is null") as for any value that is no text.
QString hint_text(const Widget &w, const char *key);
// Element `index` of the list lang[section][key]; the JSON library's error
// when there is no such element or it is no text.
QString lang_item(const Widget &w, const char *section, const char *key, int index);

// The QR screen's codes and captions laid out for a device with or
// without a network address and with its hotspot on or off; true when the
// layout asks for the hotspot to be opened.
bool qr_place(Widget &w, bool address, bool hotspot);

// Null, or an object or array without members: the reply a refresh stops
// at.
bool empty_reply(const TdJson &v);
// An object holding every one of `keys`.
bool holds(const TdJson &v, std::initializer_list<const char *> keys);
// An object whose "status" is the text "00000".
bool status_ok(const TdJson &v);
// The number of elements of a list: 0 for null, the members of an array
// or an object, 1 for any other value.
size_t count_of(const TdJson &v);

// Sets the widget's style class and has its style match it again; a
// widget already of that class is left as it is.
void set_class(QWidget *w, const char *cls);
// The style's unpolish, then polish, of the widget.
void repolish(QWidget *w);

} // namespace fill
