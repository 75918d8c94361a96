#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/Schema.h"
#include "tiling/TiledStage.h"

namespace {

// Counts the whole-settings updates it takes, and every call that reaches it from below.
class CountingStage : public TiledStage {
  public:
    using TiledStage::TiledStage;
    int taken = 0;
    std::vector<std::optional<std::string>> heard;

    void setParameters(const std::optional<std::string>& key,
                       const platform::Dictionary& parameters) override {
        heard.push_back(key);
        TiledStage::setParameters(key, parameters);
    }

  protected:
    const char* kind() const override { return "CountingStage"; }
    settings::Reader reader() const override { return settings::MeanStage; }
    void takeParameters(const platform::Dictionary&) override { ++taken; }
};

} // namespace

TEST(TiledStage, NameIsKindAndAddressSoStagesOfOneKindStayApart) {
    CountingStage a(platform::Size{8, 8}, "", false), b(platform::Size{8, 8}, "", false);
    EXPECT_EQ(a.engineName().rfind("CountingStage_0x", 0), 0u) << a.engineName();
    EXPECT_NE(a.engineName(), b.engineName());
}

TEST(TiledStage, TakesOnlyItsOwnSettingsAndHandsEveryCallUpstream) {
    auto source = std::make_shared<CountingStage>(platform::Size{8, 8}, "", false);
    CountingStage stage(source, "", false);
    struct Case {
        std::optional<std::string> key;
        int taken; // by the stage, whose rows are the mean stage's
    };
    const Case cases[] = {
        {std::nullopt, 1},                              // a whole-settings update
        {std::string(settings::ArtifactFilter.key), 1}, // read by the mean stage
        {std::string(settings::InputRadius.key), 0},    // read by sharpening only
        {std::string("NoSuchSetting"), 0},              // no row at all
    };
    for (const Case& c : cases) {
        stage.taken = 0;
        source->heard.clear();
        stage.setParameters(c.key, platform::Dictionary{});
        EXPECT_EQ(stage.taken, c.taken) << c.key.value_or("(none)");
        ASSERT_EQ(source->heard.size(), 1u);
        EXPECT_EQ(source->heard[0], c.key);
    }
}
