#pragma once
// What every processing stage shares beyond the tiled engine: a cache name made of its kind
// and its address, border strips that need no work of their own (its tiles reach the
// edges), and the settings that concern it taken before the call goes upstream.
#include <optional>
#include <string>

#include "platform/Value.h"
#include "settings/Setting.h"
#include "tiling/TiledEngine.h"

class TiledStage : public TiledEngine {
  public:
    using TiledEngine::TiledEngine;

    // "<kind>_<address>": stages of one kind that share a cache identifier stay apart.
    std::string engineName() const override;
    void processEdge(int32_t, int32_t, int32_t, int32_t, ImageBuffer*, ImageBuffer*, int32_t) override {}
    // A missing key (a whole-settings update) concerns every stage; a key concerns the
    // stage when its schema row names the stage among its readers.
    void setParameters(const std::optional<std::string>& key,
                       const platform::Dictionary& parameters) override;

  protected:
    virtual const char* kind() const = 0;
    virtual settings::Reader reader() const { return settings::NoReader; }
    virtual void takeParameters(const platform::Dictionary&) {}
};
