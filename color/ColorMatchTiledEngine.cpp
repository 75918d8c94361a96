/*
 * Runs the source stage to completion and converts its finished buffer in place between the two
 * profiles; unset profiles or a failed conversion are logged.
 */
#include "color/ColorMatchTiledEngine.h"

#include <cstdio>

#include "color/ColorMatchTransform.h"
#include "platform/Log.h"

bool ColorMatchTiledEngine::convertBuffer(ImageBuffer& buffer) const {
    if (srcProfile_ && destProfile_ && ColorMatchTransform::convertBuffer(buffer, srcProfile_, destProfile_))
        return true;
    LV_LOG("%s error in ColorSyncTransformConvert", "-[ColorMatchTiledEngine convertBuffer:]");
    return false;
}

std::shared_ptr<TileProcess> ColorMatchTiledEngine::runProcessToCompletion(const TileRegion& region) {
    if (!sourceBuf()) return nullptr;
    auto process = sourceBuf()->runProcessToCompletion(region);
    // The source's process is returned even when the conversion fails.
    if (process && process->buffer) convertBuffer(*process->buffer);
    return process;
}
