// One icon per picture resource for the program's whole run, for every
// program that sets its pictures again and again (on each refresh, each
// page shown). A QIcon made afresh renders its picture anew into Qt's
// picture cache, under a key of its own, each time it is painted: a screen
// that sets a fresh icon on every refresh fills that cache, some 10 MB,
// with copies of a few small pictures. GUI thread only.
#pragma once

#include <QIcon>
#include <QString>

const QIcon &shared_icon(const QString &resource);
