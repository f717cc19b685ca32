// The step lines have always carried main's name: main ran them itself.
#define LOG_SOURCE_NAME "main.cpp"

#include "framework_steps.h"

#include "framework.h"
#include "log.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_default_mutex;

// Made on first use: the wiring installs the table from a static
// initialiser in test programs, maybe before this file's statics are made.
FrameworkSteps &default_steps() {
    static FrameworkSteps steps;
    return steps;
}

bool applies(const FrameworkStep &row, const Framework &fw) { return !row.applies || row.applies(fw); }

// Named as main's own helper was, so that the lines read as they always have.
int step(const std::string &name, const std::function<int()> &call) {
    LOGD("%s...\n", name.c_str());
    int r = call ? call() : 0;
    LOGD("%s SUCCESS\n", name.c_str());
    return r;
}

} // namespace

void framework_default_steps_install(const FrameworkSteps &steps) {
    std::lock_guard<std::mutex> lk(g_default_mutex);
    default_steps() = steps;
}

FrameworkSteps framework_default_steps() {
    std::lock_guard<std::mutex> lk(g_default_mutex);
    return default_steps();
}

int step_logged(const std::string &name, const std::function<int()> &call) { return step(name, call); }

void steps_start(Framework &fw, StepPhase phase) {
    for (const FrameworkStep &row : fw.steps()) {
        if (row.phase != phase || !applies(row, fw))
            continue;
        if (phase == StepPhase::start_up)
            step_logged(row.name, [&] { return row.init ? row.init(fw) : 0; });
        else if (row.init)
            row.init(fw);
    }
}

void steps_release(Framework &fw, StepPhase phase) {
    std::vector<const FrameworkStep *> rows;
    bool positioned = false;
    for (const FrameworkStep &row : fw.steps()) {
        if (row.phase != phase)
            continue;
        rows.push_back(&row);
        positioned = positioned || row.release_at != 0;
    }
    if (positioned)
        std::stable_sort(rows.begin(), rows.end(), [](const FrameworkStep *a, const FrameworkStep *b) {
            return a->release_at < b->release_at;
        });
    else
        std::reverse(rows.begin(), rows.end());
    for (const FrameworkStep *row : rows) {
        if (!applies(*row, fw))
            continue;
        if (phase == StepPhase::start_up)
            step_logged(row->exit_name, [&] { return row->exit ? row->exit(fw) : 0; });
        else if (row->exit)
            row->exit(fw);
    }
}

int step_run(Framework &fw, const std::string &name) {
    for (const FrameworkStep &row : fw.steps()) {
        if (!applies(row, fw))
            continue;
        if (row.name == name)
            return row.init ? row.init(fw) : 0;
        if (row.exit_name == name)
            return row.exit ? row.exit(fw) : 0;
    }
    return 0;
}
