/*
 * Builds the range table once from the schema's settings that carry a range, keeping schema order.
 * Lookups are a linear scan that returns the first entry with an equal key.
 */
#include "app/common/ControlRanges.h"

#include "settings/Schema.h"

const std::vector<ControlRange>& controlRanges() {
    // A function-local static: built on the first call and shared by every later one.
    static const std::vector<ControlRange> table = [] {
        std::vector<ControlRange> ranges;
        for (const settings::Setting* setting : settings::kAll)
            if (setting->range)
                ranges.push_back(
                    {setting->key, setting->range->minimum, setting->range->maximum, setting->range->step});
        return ranges;
    }();
    return table;
}

std::optional<ControlRange> controlRangeForKey(std::string_view key) {
    for (const auto& range : controlRanges())
        if (range.key == key) return range;
    return std::nullopt;
}
