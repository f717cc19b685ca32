// The lookup of a lens table by model name.
#include "lens_tables_data.h"

#include <cstring>

const LensTableData *lens_table_find(const char *model) {
    if (!model)
        return nullptr;
    // A model text may carry a suffix after the name (a revision, a
    // variant): each name is compared over its own length only.
    for (int i = 0; i < lens_table_name_count; ++i) {
        const LensTableName &n = lens_table_names[i];
        if (std::strncmp(model, n.name, std::strlen(n.name)) == 0)
            return n.table;
    }
    return nullptr;
}
