#pragma once
// Unsharp masking with a Gaussian kernel, applied to the square roots of the samples so
// that dark and light edges are sharpened alike.
#include <array>
#include <mutex>
#include <span>
#include <vector>

#include "tiling/TiledStage.h"

class SharpeningTiledEngine : public TiledStage {
  public:
    using TiledStage::TiledStage;

    // Runs the tiles with the kernel of the radius and intensity the run's tiles were marked
    // for; null when the kernel cannot be allocated.
    std::shared_ptr<TileProcess> runProcessToCompletion(const TileRegion& region) override;
    // Builds the kernel together with taking the dirty tiles, so that a setting that comes
    // while the stages above run is either in this run's kernel or leaves its tiles dirty.
    std::shared_ptr<TileProcess> prepareBuffers(const TileRegion& region,
                                                const std::shared_ptr<TileProcess>& prevProcess) override;
    void processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd, ImageBuffer* src,
                     ImageBuffer* dest, int32_t pass) override;

    float radius() const;
    void setRadius(float radius);
    float intensity() const;
    void setIntensity(float intensity);
    // The sample level at and above which a rendering's channel was clipped in the decoder
    // (65535: none below full scale). An unsharp mask would take a clip edge for detail and
    // dig a dark rim and dark dots into what surrounds a blown area, from the clipped value
    // and from the transition the demosaicing left beside it. So near a clipped sample,
    // within the kernel's reach and kClipReachBeyondKernel pixels more, sharpening only
    // brightens, and no further than the brightest sample the kernel reads.
    uint16_t clipLevel() const;
    void setClipLevel(uint16_t level);
    // The clip level of renderings the decoder darkened by this many EV to keep highlights.
    static uint16_t clipLevelForHighlightAdjust(float highlightExposureAdjust);
    // The demosaicing's transition beside a clip is a pixel wide.
    static constexpr int32_t kClipReachBeyondKernel = 1;
    int32_t length() const { return length_; }
    const std::vector<float>& kernel() const { return kernel_; }

    // The normalised length x length unsharp kernel.
    static std::vector<float> fill2DGaussian(int32_t length, float sigma, float amount);
    // The weights 1 / (sqrt(2 pi) sigma) exp(-i^2 / (2 sigma^2)), i = -length / 2 ..
    // length / 2; they add up to 1 only when the length spans the bell (some 7 sigma).
    static std::vector<float> fillGaussian(int32_t length, float sigma);
    // One pass of a separable convolution: the rectangle of foutputImage receives
    // finputImage convolved with the odd-length `kernel` along the rows (dir 0) or the
    // columns (dir 1). Both are float RGBA images the size of destBuffer, rows without
    // padding; samples past the image's edge repeat the edge pixel, so a row pass and a
    // column pass give the same as the two-dimensional kernel in one.
    static void oneDConvolve(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd, int32_t dir,
                             const ImageBuffer& destBuffer, std::span<const float> kernel,
                             const float* finputImage, float* foutputImage);

    // sqrt(sample / 65535) for every 16-bit sample.
    static const std::array<float, 65536>& sampleRoots();
    // What a kernel that changes nothing makes of every sample.
    static const std::array<uint16_t, 65536>& unsharpenedSamples();

  protected:
    const char* kind() const override { return "LumivarSharpeningEngine"; }
    settings::Reader reader() const override { return settings::SharpeningStage; }
    void takeParameters(const platform::Dictionary& parameters) override;

  private:
    // The tile widened for its kernel and clip edges: columns [x0, x1), rows [y0, y1).
    struct WideArea {
        int32_t x0, y0, x1, y1;
    };
    bool buildKernel();
    // Limits the sharpened roots of row y, [from, to), near clipped samples; `roots` and
    // `clipped` cover the widened area.
    void limitAtClipEdges(float* sums, const float* roots, const std::vector<uint8_t>& clipped,
                          const WideArea& area, int32_t y, int32_t from, int32_t to) const;

    // What the settings ask for, taken into the kernel when a run starts.
    mutable std::mutex parametersLock_;
    float radius_ = 0.0f;
    float intensity_ = 0.0f;
    uint16_t clipLevel_ = 65535;

    // The run's kernel, written only while a run is prepared.
    std::vector<float> kernel_;
    int32_t length_ = 3;
    bool identity_ = false; // the kernel is 1 at its centre and 0 elsewhere
    bool kernelBuilt_ = false;
    uint16_t runClipLevel_ = 65535;
};
