// The steps that bring the daemon up and take it down again, as rows of one
// ordered table. The Framework only runs the rows it was given: which
// subsystem starts when is the wiring's business (the daemon's table is in
// wiring/steps.cpp), and a test gives a Framework just the rows of the
// subsystem it tests, or none.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Framework;

using StepCall = std::function<int(Framework &)>;
using StepApplies = std::function<bool(const Framework &)>;

enum class StepPhase {
    // Run by the Framework's constructor once the documents are loaded, and
    // released by its destructor (only when the construction succeeded).
    // Not logged.
    construction,
    // Run by main after the construction, before the API server starts, and
    // released once it has stopped. Each call is logged "<name>..." before
    // and "<name> SUCCESS" after it.
    start_up,
};

struct FrameworkStep {
    StepPhase phase;
    std::string name; // of the start
    StepCall init;    // empty: nothing to start
    std::string exit_name;
    StepCall exit; // empty: nothing to release
    // Empty: every product. Otherwise the products (and work modes) the row
    // applies to, asked each time the row would run, so a row for the
    // decoder work mode follows a work-mode change. Rows of one name with
    // predicates that exclude each other are the variants of one step.
    StepApplies applies = {};
    // Position in the release when that is not the start order backward:
    // either every row of a phase carries one or none does.
    int release_at = 0;
};

using FrameworkSteps = std::vector<FrameworkStep>;

// The table of a Framework made without one of its own. The wiring installs
// the daemon's before anything makes a Framework; empty until then.
void framework_default_steps_install(const FrameworkSteps &steps);
FrameworkSteps framework_default_steps();

// Starts the rows of a phase that apply, in table order; the results are
// not looked at (no step of start-up stops it).
void steps_start(Framework &fw, StepPhase phase);
// Releases the rows of a phase that apply, in release order.
void steps_release(Framework &fw, StepPhase phase);

// Runs the start (by the row's name) or the release (by its exit name) of
// the row that applies now, unlogged: what the media core's restart runs
// between start-up and release. 0 when no row of that name applies.
int step_run(Framework &fw, const std::string &name);

// One call logged as a start-up step is: "<name>..." and "<name> SUCCESS".
int step_logged(const std::string &name, const std::function<int()> &call);
