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
//
// The handlers take the request's context: the Framework itself, or a
// group's own context when the dispatcher works out something every option
// needs before it runs (a storage checked once, a flag the options set for
// the caller). Such a context holds `Framework *fw`, which the row's save
// uses (null: a row may not save).
#pragma once

#include "api_types.h"
#include "framework.h"

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

template <class Ctx> struct ApiOptionRow {
    using Handler = int (*)(Ctx &ctx, Json &req, Json &reply);
    const char *name;
    Handler handler;
    // Saved once the handler returned 0; a failed save answers "save
    // failed". DOC_COUNT: nothing is saved here (the handler saves what it
    // changed itself, or nothing changes).
    DocId save = DOC_COUNT;
    // Runs under the group's lock (the table's lock).
    bool locked = false;
};

inline Framework *api_context_framework(Framework &fw) { return &fw; }
template <class Ctx> Framework *api_context_framework(Ctx &ctx) { return ctx.fw; }

template <class Ctx> class ApiOptionTableOf {
  public:
    using Row = ApiOptionRow<Ctx>;
    using Handler = typename Row::Handler;
    using Lock = std::recursive_mutex &(*)(Ctx &ctx);

    // `unknown` answers an option that is not in the table, as the group
    // always has; `lock` is the group's lock (null: no row may be locked).
    ApiOptionTableOf(std::initializer_list<Row> rows, Handler unknown, Lock lock = nullptr)
        : rows_(rows), unknown_(unknown), lock_(lock) {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (!rows_[i].handler)
                throw std::logic_error(std::string("option without a handler: ") + rows_[i].name);
            if (rows_[i].locked && !lock_)
                throw std::logic_error(std::string("locked option of a group without a lock: ") + rows_[i].name);
            for (size_t j = 0; j < i; ++j)
                if (std::strcmp(rows_[i].name, rows_[j].name) == 0)
                    throw std::logic_error(std::string("option listed twice: ") + rows_[i].name);
        }
    }

    // The row named `name`, or null.
    const Row *find(const std::string &name) const {
        for (const Row &o : rows_)
            if (name == o.name)
                return &o;
        return nullptr;
    }

    // Runs the row named `name` (or the unknown answer); its result.
    int run(const std::string &name, Ctx &ctx, Json &req, Json &reply) const {
        const Row *o = find(name);
        if (!o)
            return unknown_ ? unknown_(ctx, req, reply) : 0;
        std::unique_lock<std::recursive_mutex> lk;
        if (o->locked)
            lk = std::unique_lock<std::recursive_mutex>(lock_(ctx));
        int r = o->handler(ctx, req, reply);
        if (r == 0 && o->save != DOC_COUNT) {
            Framework *fw = api_context_framework(ctx);
            if (!fw)
                throw std::logic_error(std::string("option saving without a Framework: ") + o->name);
            r = save_setup_answered(*fw, o->save, reply);
        }
        return r;
    }

    const std::vector<Row> &rows() const { return rows_; }

  private:
    std::vector<Row> rows_;
    Handler unknown_;
    Lock lock_;
};

using ApiOption = ApiOptionRow<Framework>;
using ApiOptionTable = ApiOptionTableOf<Framework>;

// The answer of an entry to a group it does not serve (api_run_entry
// turns it into the group refusal).
template <class Ctx> int api_unknown_group(Ctx &, Json &, Json &) { return GROUP_UNKNOWN; }
