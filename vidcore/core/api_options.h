// The options of an API group as one table: what the request names, the
// function that answers it, the settings document saved after it
// succeeded, and whether it runs under the group's lock. An entry keeps
// its frame (api_run_entry: parse, entry lock, group refusal, exception
// reply) and looks the option up here instead of comparing texts. An
// entry that serves several groups looks the group up in a table of the
// same kind.
//
// A handler returns 0 when it succeeded (the row's document is then
// saved), a positive value when it answered and nothing is to be saved,
// and a negative one when it failed (its answer stays).
#pragma once

#include "api_types.h"
#include "framework.h"

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

using ApiOptionHandler = int (*)(Framework &fw, Json &req, Json &reply);

struct ApiOption {
    const char *name;
    ApiOptionHandler handler;
    // Saved once the handler returned 0; a failed save answers "save
    // failed". DOC_COUNT: nothing is saved here (the handler saves what it
    // changed itself, or nothing changes).
    DocId save = DOC_COUNT;
    // Runs under the group's lock (ApiOptionTable::lock).
    bool locked = false;
};

class ApiOptionTable {
  public:
    // `unknown` answers an option that is not in the table, as the group
    // always has; `lock` is the group's lock (null: no row may be locked).
    ApiOptionTable(std::initializer_list<ApiOption> rows, ApiOptionHandler unknown,
                   std::recursive_mutex &(*lock)(Framework &) = nullptr);

    // The row named `name`, or null.
    const ApiOption *find(const std::string &name) const;
    // Runs the row named `name` (or the unknown answer); its result.
    int run(const std::string &name, Framework &fw, Json &req, Json &reply) const;
    const std::vector<ApiOption> &rows() const { return rows_; }

  private:
    std::vector<ApiOption> rows_;
    ApiOptionHandler unknown_;
    std::recursive_mutex &(*lock_)(Framework &);
};
