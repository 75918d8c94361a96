#pragma once
// Settings values the stages read (which keys concern a stage is TiledStage's to say).
#include <algorithm>
#include <optional>
#include <string>

#include "platform/Value.h"
#include "settings/Reads.h"
#include "settings/Schema.h"

namespace stages {

// Absent settings read as 0, as a missing number would.
inline float floatSetting(const platform::Dictionary& parameters, const settings::Setting& setting) {
    return settings::number(parameters, setting, 0.0f);
}

inline uint16_t clampU16(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, 65535)); }

} // namespace stages
