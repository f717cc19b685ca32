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

// The same, the widget's style worked out again at once; nothing is done
// when the widget has the class already.
inline void set_class_polished(QWidget *w, const char *cls) {
    if (!w || w->property("class").toString() == QLatin1String(cls))
        return;
    w->setProperty("class", QString::fromLatin1(cls));
    w->style()->unpolish(w);
    w->style()->polish(w);
}
