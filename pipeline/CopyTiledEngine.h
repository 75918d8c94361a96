/*
 * A TiledStage that overrides only the tile pass and its kind string.
 */
#pragma once
// Passes its source through unchanged.
#include "tiling/TiledStage.h"

class CopyTiledEngine : public TiledStage {
  public:
    using TiledStage::TiledStage;

    void processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd, ImageBuffer* src,
                     ImageBuffer* dest, int32_t pass) override;

  protected:
    const char* kind() const override { return "LumivarCopyTiledEngine"; }
};
