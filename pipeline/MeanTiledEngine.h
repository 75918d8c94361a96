/*
 * Declares a stage that removes colour artifacts by averaging red and blue minus green over 5 x 5
 * neighbourhoods, with a pass count taken from the artifact-filter setting or set directly.
 */
#pragma once
// Strong colour-artifact removal: 5 x 5 means of red and blue minus green, in place.
#include "tiling/TiledStage.h"

class MeanTiledEngine : public TiledStage {
  public:
    using TiledStage::TiledStage;

    std::shared_ptr<TileProcess> runProcessToCompletion(const TileRegion& region) override;
    void processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd, ImageBuffer* src,
                     ImageBuffer* dest, int32_t pass) override;

    // With zero passes, a tile keeps only what was copied from the source.
    int32_t numberOfFilterPasses() const { return numberOfFilterPasses_; }
    void setNumberOfFilterPasses(int32_t passes) { numberOfFilterPasses_ = passes; }

  protected:
    const char* kind() const override { return "LumivarMeanEngine"; }
    settings::Reader reader() const override { return settings::MeanStage; }
    void takeParameters(const platform::Dictionary& parameters) override;

  private:
    int32_t numberOfFilterPasses_ = 0;
};
