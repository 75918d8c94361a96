#pragma once
// The new-preset sheet: a name and, per group of settings, a box; Save copies the ticked
// groups' settings into a new preset kept by the preset manager.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

class QWidget;

class NewPresetSheet {
  public:
    // A group: its box's title and the keys it copies.
    struct Group {
        const char* title;
        std::vector<const char*> keys;
    };
    static const std::vector<Group>& groups();

    // The preset named so, of the settings of the groups that are on, once the manager kept
    // it; EmptyPresetName for no name.
    static std::optional<platform::Dictionary> save(const std::string& name,
                                                    const std::vector<bool>& groupsOn,
                                                    const platform::Dictionary& settings,
                                                    platform::Error* error);

    // Runs the sheet over the window, named and ticked after the preset last applied (every
    // box on without one). Save hands the name and boxes on; a refusal is shown, and an empty
    // name keeps the sheet open.
    using Saver = std::function<bool(const std::string& name, const std::vector<bool>& groupsOn,
                                     platform::Error* error)>;
    static void exec(QWidget* window, const std::optional<platform::Dictionary>& lastApplied,
                     const Saver& save);
};
