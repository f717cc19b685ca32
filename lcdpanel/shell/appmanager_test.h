// What only tests may reach of the application manager: a manager whose
// poller starts no thread (the test runs its cycles with pollOnce) and,
// when `source` is given, whose builders read the state it returns
// instead of the poller's cache.
#pragma once

#include "appmanager.h"

#include <functional>

AppManager *appManagerForTest(QObject *parent, std::function<DeviceState()> source = {});
