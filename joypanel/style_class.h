// The style sheets' class of a widget ("pushbutton6", "frame2", ...): the
// property the sheets select on.
#pragma once

#include <QString>
#include <QVariant>
#include <QStyle>
#include <QWidget>

inline void set_class(QWidget *w, const char *cls) {
    if (w)
        w->setProperty("class", QString::fromLatin1(cls));
}
