/*
 * Builds the new-preset dialog from the settings schema's preset groups. groups() lists the groups
 * once, in schema order, with their keys; exec() shows a name field and one check box per group,
 * and on Save passes the name and the box states to the caller's Saver. save() turns a name, those
 * states and a settings dictionary into a preset named by displayName and hands it to the preset
 * manager. Box n and groupsOn[n] both follow the order of groups().
 */
#include "app/presets/NewPresetSheet.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/common/WindowChoosers.h"
#include "app/presets/PresetManager.h"
#include "settings/Schema.h"

const std::vector<NewPresetSheet::Group>& NewPresetSheet::groups() {
    // The schema's groups in order, each with the keys of its rows.
    static const std::vector<Group> groups = [] {
        std::vector<Group> list;
        for (const settings::PresetGroupTitle& group : settings::kPresetGroups) {
            list.push_back({group.title.data(), {}});
            for (const settings::Setting* setting : settings::kAll)
                if (setting->presetGroup == group.group) list.back().keys.push_back(setting->c_str());
        }
        return list;
    }();
    return groups;
}

std::optional<platform::Dictionary> NewPresetSheet::save(const std::string& name,
                                                         const std::vector<bool>& groupsOn,
                                                         const platform::Dictionary& settings,
                                                         platform::Error* error) {
    if (name.empty()) {
        platform::fail(error, app::errors::Table.error(app::errors::EmptyPresetName));
        return std::nullopt;
    }
    platform::Dictionary preset{{"displayName", platform::Value(name)}};
    const auto& all = groups();
    // The loop stops at the shorter of the two lists, so missing flags count as off. Keys the
    // settings dictionary lacks are simply not copied.
    for (size_t n = 0; n < all.size() && n < groupsOn.size(); ++n) {
        if (!groupsOn[n]) continue;
        for (const char* key : all[n].keys)
            if (auto it = settings.find(key); it != settings.end()) preset[key] = it->second;
    }
    // The preset is passed by pointer because addPreset can set its PresetUUID, so the dictionary
    // returned carries the identity it was filed under.
    if (!PresetManager::sharedPresetManager().addPreset(&preset, error)) return std::nullopt;
    return preset;
}

void NewPresetSheet::exec(QWidget* window, const std::optional<platform::Dictionary>& lastApplied,
                          const Saver& save) {
    QDialog sheet(window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setWindowTitle("New Preset");
    auto* layout = new QVBoxLayout(&sheet);
    auto* name = new QLineEdit(&sheet);
    name->setObjectName("presetName");
    if (lastApplied) {
        auto it = lastApplied->find("displayName");
        if (it != lastApplied->end() && it->second.string())
            name->setText(QString::fromStdString(*it->second.string()));
    }
    auto* nameRow = new QFormLayout;
    nameRow->addRow("Preset name:", name);
    layout->addLayout(nameRow);
    auto* grid = new QGridLayout;
    std::vector<QCheckBox*> boxes;
    const auto& all = groups();
    for (size_t n = 0; n < all.size(); ++n) {
        auto* box = new QCheckBox(all[n].title, &sheet);
        // Without a last preset every box starts on; with one, a box starts on only if that preset
        // holds at least one of its group's keys.
        bool on = true;
        if (lastApplied) {
            on = false;
            for (const char* key : all[n].keys)
                on = on || lastApplied->count(key);
        }
        box->setChecked(on);
        // Groups fill two columns: group n goes to row n/2, column n%2, so group 5 sits at row 2,
        // column 1.
        grid->addWidget(box, int(n / 2), int(n % 2));
        boxes.push_back(box);
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &sheet);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    // Capturing by reference is safe here because sheet.exec() blocks until the dialog closes.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, [&] {
        std::vector<bool> on;
        for (QCheckBox* box : boxes)
            on.push_back(box->isChecked());
        // Save is the default button and the name comes filled in with the last preset's:
        // replacing a preset the photographer keeps is asked, never done on a Return alone.
        const std::string chosen = name->text().toStdString();
        if (!chosen.empty() && PresetManager::sharedPresetManager().presetNamed(chosen) &&
            !WindowChoosers::shared().confirm(
                &sheet, QString("A preset named “%1” already exists.").arg(name->text()),
                "Saving replaces its settings with these.", "Cancel", "Replace"))
            return;
        platform::Error error;
        if (save(chosen, on, &error)) {
            sheet.accept();
            return;
        }
        WindowChoosers::shared().alert(&sheet, QString::fromStdString(error.failureReason), QString());
        if (error.code != app::errors::EmptyPresetName) sheet.reject(); // an empty name keeps the sheet open
    });
    sheet.exec();
}
