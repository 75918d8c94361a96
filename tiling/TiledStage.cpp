/*
 * Builds each stage's cache name from its kind and address, and passes the settings that concern
 * the stage to it before its engine gets them.
 */
#include "tiling/TiledStage.h"

#include <cstdio>

#include "settings/Schema.h"

std::string TiledStage::engineName() const {
    char name[80];
    std::snprintf(name, sizeof name, "%s_%p", kind(), static_cast<const void*>(this));
    return name;
}

void TiledStage::setParameters(const std::optional<std::string>& key,
                               const platform::Dictionary& parameters) {
    const settings::Setting* setting = key ? settings::find(*key) : nullptr;
    // An unknown key finds no setting, so the stage takes nothing from it.
    if (!key || (setting && setting->readBy(reader()))) takeParameters(parameters);
    TiledEngine::setParameters(key, parameters);
}
