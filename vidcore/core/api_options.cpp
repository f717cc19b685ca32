/*
 * Builds an option table that refuses a bad row at construction, then answers requests by name:
 * the row's handler runs, under the group's lock when the row asks for it, and a result of 0 saves
 * the row's document with that lock still held.
 */
#include "api_options.h"

#include <cstring>
#include <stdexcept>

ApiOptionTable::ApiOptionTable(std::initializer_list<ApiOption> rows, ApiOptionHandler unknown,
                               std::recursive_mutex &(*lock)(Framework &))
    : rows_(rows), unknown_(unknown), lock_(lock) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].handler)
            throw std::logic_error(std::string("option without a handler: ") + rows_[i].name);
        if (rows_[i].locked && !lock_)
            throw std::logic_error(std::string("locked option of a group without a lock: ") + rows_[i].name);
        // Compares each row with those before it: find returns the first match, so a second row of
        // the same name could never run.
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(rows_[i].name, rows_[j].name) == 0)
                throw std::logic_error(std::string("option listed twice: ") + rows_[i].name);
    }
}

const ApiOption *ApiOptionTable::find(const std::string &name) const {
    for (const ApiOption &o : rows_)
        if (name == o.name)
            return &o;
    return nullptr;
}

int ApiOptionTable::run(const std::string &name, Framework &fw, Json &req, Json &reply) const {
    const ApiOption *o = find(name);
    if (!o)
        return unknown_ ? unknown_(fw, req, reply) : 0;
    std::unique_lock<std::recursive_mutex> lk;
    if (o->locked)
        lk = std::unique_lock<std::recursive_mutex>(lock_(fw));
    int r = o->handler(fw, req, reply);
    if (r == 0 && o->save != DOC_COUNT)
        r = save_setup_answered(fw, o->save, reply);
    return r;
}
