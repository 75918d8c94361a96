/*
 * Declares a tiled stage that makes each tile through processTile, with two private helpers, stage
 * and filter, doing the work. The colour it treats can be read and set from outside, while the
 * number of filter passes can only be read, since no setter is declared.
 */
#pragma once
// Colour-artifact removal: repeated 3 x 3 medians of one colour's difference to green.
#include "tiling/TiledStage.h"

class MedianTiledEngine : public TiledStage {
  public:
    using TiledStage::TiledStage;

    std::string engineName() const override;
    void processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd, ImageBuffer* src,
                     ImageBuffer* dest, int32_t pass) override;

    int32_t colorToProcess() const { return colorToProcess_; }
    void setColorToProcess(int32_t color) { colorToProcess_ = color; }
    int32_t medianFilterPasses() const { return medianFilterPasses_; }

  protected:
    const char* kind() const override { return "LumivarMedianEngine"; }
    settings::Reader reader() const override { return settings::MedianStage; }
    void takeParameters(const platform::Dictionary& parameters) override;

  private:
    void stage(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd, const ImageBuffer& src,
               ImageBuffer& dest) const;
    // Reads readChannel of input and writes writeChannel of dest, so source and target channels
    // are chosen per call.
    void filter(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd, const ImageBuffer& input,
                int32_t readChannel, ImageBuffer& dest, int32_t writeChannel);

    int32_t colorToProcess_ = 0;
    // Has no public setter, so only the class's own code changes it.
    int32_t medianFilterPasses_ = 0;
};
