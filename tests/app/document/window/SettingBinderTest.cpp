/*
 * Tests the binder that ties named Qt controls to settings keys: it shows each key's value in its
 * controls, writes user changes back through the settings interface, follows changes made
 * elsewhere and stops observing when it is destroyed. A fake store records writes and calls its
 * observers synchronously, so each check can follow a change straight through to the controls.
 * Controls are found by object name: the key for a slider, check box or pop-up, and the key plus
 * "2" for the text field that shares a slider's key.
 */
#include "app/document/SettingBinder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>
#include <map>

#include "app/document/BindableSettings.h"
#include "settings/Schema.h"
#include "tests/app/qtsupport/WindowTestSupport.h"

namespace {

// Settings that notify their observers synchronously, as the document does on the main thread.
class FakeSettings : public BindableSettings {
  public:
    // A missing key reads as a null Value, which is what the binder gets for every control in the
    // test that sets no values.
    platform::Value settingValue(std::string_view key) const override {
        auto it = values.find(std::string(key));
        return it == values.end() ? platform::Value() : it->second;
    }
    // Counts only writes that come through the interface, so sets tells whether the binder wrote;
    // the write then notifies the key's observers, the binder's own included.
    void setSettingValue(std::string_view key, const platform::Value& value) override {
        ++sets;
        values[std::string(key)] = value;
        notify(key);
    }
    // Tokens start at 1 and grow by one per call, so each observation gets its own entry and
    // observers.size() counts the live ones.
    int observeSetting(std::string_view key, std::function<void()> changed) override {
        observers[++lastToken] = {std::string(key), std::move(changed)};
        return lastToken;
    }
    void stopObserving(int token) override { observers.erase(token); }
    // Changes the value and notifies like a write but does not count it, standing for an edit made
    // outside the binder.
    void changeFromElsewhere(std::string_view key, platform::Value value) {
        values[std::string(key)] = std::move(value);
        notify(key);
    }

    std::map<std::string, platform::Value> values;
    std::map<int, std::pair<std::string, std::function<void()>>> observers;
    int lastToken = 0;
    int sets = 0;

  private:
    // Calls, in token order, every observer registered for exactly this key.
    void notify(std::string_view key) {
        for (auto& [token, observer] : observers)
            if (observer.first == key) observer.second();
    }
};

QApplication& app() { return windowtest::app(); }

struct Pane {
    QWidget root;
    QSlider* slider = new QSlider(&root);
    QLineEdit* field = new QLineEdit(&root);
    QCheckBox* check = new QCheckBox(&root);
    QComboBox* type = new QComboBox(&root);
    QComboBox* profile = new QComboBox(&root);
    Pane() {
        slider->setObjectName(settings::InputEV.c_str());
        field->setObjectName(QString(settings::InputEV.c_str()) + "2");
        check->setObjectName(settings::SceneReferred.c_str());
        type->setObjectName(settings::ExportFileType.c_str());
        type->addItems({"JPEG", "TIFF", "DNG"});
        profile->setObjectName(settings::CameraProfile.c_str());
        platform::Dictionary a{{"name", platform::Value("A")}};
        platform::Dictionary b{{"name", platform::Value("B")}};
        // Each profile item carries its dictionary as item data, so the entry shown and the value
        // written back both go by that dictionary, not by the item's index or text.
        profile->addItem("A", QVariant::fromValue(platform::Value(a)));
        profile->addItem("B", QVariant::fromValue(platform::Value(b)));
    }
};

} // namespace

TEST(SettingBinder, ControlsShowTheValuesAndSliderAndFieldShareAKey) {
    app();
    FakeSettings settings;
    settings.values = {{settings::InputEV.c_str(), platform::Value(1.0)},
                       {settings::SceneReferred.c_str(), platform::Value(true)},
                       {settings::ExportFileType.c_str(), platform::Value(2)},
                       {settings::CameraProfile.c_str(),
                        platform::Value(platform::Dictionary{{"name", platform::Value("B")}})}};
    Pane pane;
    SettingBinder binder(&settings);
    binder.bindTree(&pane.root);

    EXPECT_EQ(binder.controlsForKey(settings::InputEV.c_str()).size(), 2u);
    EXPECT_EQ(pane.slider->value(), 600); // EV -5..5 in 1000 steps
    EXPECT_EQ(pane.field->text(), "1");
    EXPECT_TRUE(pane.check->isChecked());
    EXPECT_EQ(pane.type->currentIndex(), 2);
    EXPECT_EQ(pane.profile->currentIndex(), 1);
    EXPECT_EQ(settings.sets, 0); // showing values sets nothing

    // A user's slider move sets the key and the field follows.
    pane.slider->setValue(700);
    // Slider 700 of 1000 maps to −5 + 0.7 × 10 = 2.0, which the field then shows as "2".
    EXPECT_DOUBLE_EQ(settings.values[settings::InputEV.c_str()].doubleValue(), 2.0);
    EXPECT_EQ(pane.field->text(), "2");

    // A field entry beyond the range is held to it by the formatter.
    pane.field->setText("12");
    // setText does not emit editingFinished, so the signal is sent by hand to commit the entry; 12
    // is held to the top of 5, which puts the slider at 1000.
    Q_EMIT pane.field->editingFinished();
    EXPECT_DOUBLE_EQ(settings.values[settings::InputEV.c_str()].doubleValue(), 5.0);
    EXPECT_EQ(pane.slider->value(), 1000);

    pane.profile->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, the user-choice signal the binder writes on, so it
    // is emitted here.
    Q_EMIT pane.profile->activated(0);
    EXPECT_EQ(settings.values[settings::CameraProfile.c_str()],
              platform::Value(platform::Dictionary{{"name", platform::Value("A")}}));
}

TEST(SettingBinder, ChangesFromElsewhereRefreshAndUnbindStopsObserving) {
    app();
    FakeSettings settings;
    Pane pane;
    {
        // No values are set, so binding reads null for every key; five controls share four keys,
        // hence four observations.
        SettingBinder binder(&settings);
        binder.bindTree(&pane.root);
        settings.changeFromElsewhere(settings::InputEV.c_str(), -5.0);
        EXPECT_EQ(pane.slider->value(), 0);
        settings.changeFromElsewhere(settings::SceneReferred.c_str(), false);
        EXPECT_FALSE(pane.check->isChecked());
        EXPECT_EQ(settings.sets, 0);              // refreshing a control does not write back
        EXPECT_EQ(settings.observers.size(), 4u); // one observation a key
    }
    // Leaving the scope destroys the binder, which has to stop every observation it opened, or the
    // fake's next change would call into a destroyed binder.
    EXPECT_TRUE(settings.observers.empty());
}

// The temperature slider steps in whole kelvin, and a typed temperature is kept as typed.
TEST(SettingBinder, TemperatureLandsOnWholeKelvinAndKeepsWhatWasTyped) {
    app();
    FakeSettings settings;
    settings.values = {{settings::InputTemperature.c_str(), platform::Value(5003.0)}};
    QWidget root;
    auto* slider = new QSlider(&root);
    slider->setObjectName(settings::InputTemperature.c_str());
    auto* field = new QLineEdit(&root);
    field->setObjectName(QString(settings::InputTemperature.c_str()) + "2");
    SettingBinder binder(&settings);
    binder.bindTree(&root);
    EXPECT_EQ(slider->maximum(), 13000); // 1000 to 14000 K
    // 5003 K sits 4003 steps above the 1000 K minimum, one step per kelvin out of 13000.
    EXPECT_EQ(slider->value(), 4003);
    const char* key = settings::InputTemperature.c_str();
    for (int kelvin : {3000, 9000, 1000, 14000, 6504}) {
        // The slider position is kelvin − 1000, e.g. 5504 for 6504 K, and the stored value and the
        // field both come back as that whole kelvin.
        slider->setValue(kelvin - 1000);
        EXPECT_EQ(settings.values[key].doubleValue(), double(kelvin));
        EXPECT_EQ(field->text(), QString::number(kelvin));
    }
    // Typed values are stored and shown unchanged, so 5432.5 keeps its half kelvin though the
    // slider's integer steps cannot show it.
    for (const char* typed : {"3000", "9000", "5432.5"}) {
        field->setText(typed);
        Q_EMIT field->editingFinished();
        EXPECT_EQ(settings.values[key].doubleValue(), std::stod(typed)) << typed;
        EXPECT_EQ(field->text(), typed);
    }
    // Other sliders keep their thousand steps.
    QSlider ev;
    ev.setObjectName(settings::InputEV.c_str());
    // bind attaches a single control outside bindTree; an EV slider gets the standard kSliderSteps
    // maximum rather than the temperature range.
    binder.bind(&ev);
    EXPECT_EQ(ev.maximum(), SettingBinder::kSliderSteps);
}
