/*
 * Converts list rows and daemon values without reporting errors: an input that a function does not
 * know becomes a default row or value, so the caller gets something it can show or send. Fan mode
 * 5, for example, gives row 1, whose value is 0.
 */
#include "edit_conversions.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kFanModes[] = {1, 0, 2};

// The protocol list's values by row; 0 marks a row without a value.
std::vector<int32_t> protocol_rows(int32_t list_variant, int32_t work_mode_id) {
    // With 0 the row stays in the list, but it converts to protocol 1 and no protocol finds it.
    const int32_t nine = work_mode_id == 1 ? 9 : 0;
    if (list_variant == 1)
        return {1, 3, 4, 5, nine};
    return {1, nine};
}

} // namespace

int fanModeToEditIndex(int32_t fan_mode) {
    if (fan_mode == 1)
        return 0;
    if (fan_mode == 2)
        return 2;
    return 1;
}

int editIndexToFanMode(uint32_t row) { return row <= 2 ? kFanModes[row] : 0; }

// Ids 1 to 4 are rows 0 to 3; id 9 gives row 3 and id 0 gives row 0.
int modeIdToEditIndex(int32_t mode_id) { return mode_id <= 0 ? 0 : std::min(mode_id - 1, 3); }

int editIndexToModeId(int32_t row) { return row >= 3 ? 4 : std::max(row + 1, 1); }

int32_t ptzProtocolToEditRow(int32_t protocol, int32_t list_variant, int32_t work_mode_id) {
    const auto rows = protocol_rows(list_variant, work_mode_id);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != 0 && rows[i] == protocol)
            return static_cast<int32_t>(i);
    return 0;
}

int32_t editRowToPtzProtocol(int32_t row, int32_t list_variant, int32_t work_mode_id) {
    const auto rows = protocol_rows(list_variant, work_mode_id);
    if (row < 0 || static_cast<size_t>(row) >= rows.size() || rows[row] == 0)
        return 1;
    return rows[row];
}
