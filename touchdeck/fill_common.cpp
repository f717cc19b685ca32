#include "fill_common.h"

#include "widget.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <string>

namespace fill {

QString lang_text(const Widget &w, const char *section, const char *key) {
    return QString::fromStdString(w.lang.at(section).at(key).get<std::string>());
}

QString hint_text(const Widget &w, const char *key) {
    static const TdJson missing;
    const TdJson &other = w.lang.at("Other");
    const auto it = other.find(key);
    return QString::fromStdString((it != other.end() ? *it : missing).get<std::string>());
}

QString lang_item(const Widget &w, const char *section, const char *key, int index) {
    const TdJson &list = w.lang.at(section).at(key);
    if (index < 0)
        return QString::fromStdString(list.at(list.size()).get<std::string>()); // out of range: the library's error
    return QString::fromStdString(list.at(size_t(index)).get<std::string>());
}

bool empty_reply(const TdJson &v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }

bool holds(const TdJson &v, std::initializer_list<const char *> keys) {
    if (!v.is_object())
        return false;
    for (const char *k : keys)
        if (!v.contains(k))
            return false;
    return true;
}

bool status_ok(const TdJson &v) {
    if (!v.is_object())
        return false;
    auto it = v.find("status");
    return it != v.end() && it->is_string() && it->get<std::string>() == "00000";
}

size_t count_of(const TdJson &v) {
    if (v.is_null())
        return 0;
    if (v.is_array() || v.is_object())
        return v.size();
    return 1;
}

void set_class(QWidget *w, const char *cls) {
    // A widget already of the class already matches its style: the
    // refresh that sets the same class each second leaves it alone.
    const QString wanted = QString::fromLatin1(cls);
    if (w->property("class").toString() == wanted)
        return;
    w->setProperty("class", wanted);
    repolish(w);
}

void repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

} // namespace fill
