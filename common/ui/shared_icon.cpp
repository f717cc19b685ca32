#include "shared_icon.h"

#include <QHash>

const QIcon &shared_icon(const QString &resource) {
    // Kept past the application object: never destroyed after it.
    static auto *icons = new QHash<QString, QIcon>;
    auto it = icons->find(resource);
    if (it == icons->end())
        it = icons->insert(resource, QIcon(resource));
    return *it;
}
