/*
 * Ties Qt controls to settings keys. A widget whose object name yields a parameter ID under the
 * settings prefix is filed under that key, shows the setting's current value and writes the user's
 * edits back through BindableSettings. Sliders map the key's control range onto integer positions,
 * buttons onto on/off, combo boxes onto item data or index, and line edits onto numbers checked by
 * a number formatter. One observer per key re-shows every control of that key on a change, with
 * signals blocked, so showing a value never comes back as an edit. unbindAll, also run by the
 * destructor, stops the observers and forgets the controls.
 */
#include "app/document/SettingBinder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/common/ControlRanges.h"
#include "app/common/WindowCommands.h"
#include "app/document/BindableSettings.h"
#include "display/widgets/LumivarNumberFormatter.h"
#include "settings/Schema.h"

namespace {

// A key without a defined range is treated as 0 to 1.
ControlRange rangeFor(const std::string& key) {
    if (auto range = controlRangeForKey(key)) return *range;
    return {key, 0.0, 1.0};
}

// A range with a step of its own (whole kelvin) lands on its multiples; the others are cut
// into kSliderSteps.
int sliderSteps(const ControlRange& range) {
    // With a step, the slider has one position per step: 2000–12000 K at step 1 gives 10000
    // positions. A zero step or an empty span falls back to kSliderSteps.
    const double span = range.maximum - range.minimum;
    if (range.step > 0 && span > 0) return int(std::lround(span / range.step));
    return SettingBinder::kSliderSteps;
}

int sliderPosition(const std::string& key, double value) {
    const ControlRange range = rangeFor(key);
    const double span = range.maximum - range.minimum;
    if (!(span > 0) || !std::isfinite(value)) return 0;
    // The fraction is clamped to 0–1 before scaling: in that 2000–12000 range, 5500 gives 0.35 →
    // position 3500, and 15000 is pinned to 10000. An empty span or a non-finite value gives 0.
    const double t = std::clamp((value - range.minimum) / span, 0.0, 1.0);
    return int(std::lround(t * sliderSteps(range)));
}

double sliderValue(const std::string& key, int position) {
    const ControlRange range = rangeFor(key);
    // The inverse of sliderPosition: with a step, position 3500 gives 2000 + 3500 = 5500;
    // otherwise it is spread linearly over kSliderSteps.
    if (range.step > 0) return range.minimum + range.step * position;
    return range.minimum + (range.maximum - range.minimum) * position / SettingBinder::kSliderSteps;
}

// At most six significant digits: 5500.25 shows as "5500.25", 1234567 as "1.23457e+06".
QString fieldText(double value) { return QString::number(value, 'g', 6); }

} // namespace

SettingBinder::SettingBinder(BindableSettings* settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

// Unbinding here hands the observer tokens back, so settings_ must outlive the binder.
SettingBinder::~SettingBinder() { unbindAll(); }

void SettingBinder::bindTree(QWidget* root) {
    if (!root) return;
    // The root and all its descendants are offered; bind skips any without a settings key.
    bind(root);
    for (QWidget* child : root->findChildren<QWidget*>())
        bind(child);
}

void SettingBinder::bind(QWidget* control) {
    const std::string key = window_commands::parameterID(control->objectName().toStdString());
    if (!key.starts_with(settings::Prefix)) return;
    auto& list = controls_[key];
    // Binding a control twice is harmless; it keeps one entry and one connection.
    if (std::find(list.begin(), list.end(), control) != list.end()) return;
    list.push_back(control);

    if (auto* slider = qobject_cast<QSlider*>(control)) {
        slider->setRange(0, sliderSteps(rangeFor(key)));
        // A page step of about 1% of the positions, never below 1.
        slider->setPageStep(std::max(1, slider->maximum() / 100));
        connect(slider, &QSlider::valueChanged, this, [this, control, key] { userChanged(control, key); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // Forced checkable so toggled reports the on/off state the setting stores.
        button->setCheckable(true);
        connect(button, &QAbstractButton::toggled, this, [this, control, key] { userChanged(control, key); });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // activated fires only on a user's choice, not on setCurrentIndex from show.
        connect(combo, &QComboBox::activated, this, [this, control, key] { userChanged(control, key); });
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        auto* formatter = new LumivarNumberFormatter(field);
        const ControlRange range = rangeFor(key);
        formatter->setMinimum(range.minimum);
        formatter->setMaximum(range.maximum);
        field->setValidator(formatter);
        connect(field, &QLineEdit::editingFinished, this,
                [this, control, key] { userChanged(control, key); });
    }
    // One observer per key however many controls share it. The QPointer makes a callback arriving
    // after the binder is destroyed do nothing.
    if (!tokens_.count(key)) {
        QPointer<SettingBinder> self(this);
        tokens_[key] = settings_->observeSetting(key, [self, key] {
            if (self) self->refresh(key);
        });
    }
    show(control, key);
}

void SettingBinder::unbindAll() {
    for (const auto& [key, token] : tokens_)
        settings_->stopObserving(token);
    tokens_.clear();
    controls_.clear();
}

// A static empty list stands in for an unknown key so a reference can still be returned.
const std::vector<QWidget*>& SettingBinder::controlsForKey(const std::string& key) const {
    static const std::vector<QWidget*> none;
    auto it = controls_.find(key);
    return it == controls_.end() ? none : it->second;
}

void SettingBinder::refresh(const std::string& key) {
    auto it = controls_.find(key);
    if (it == controls_.end()) return;
    for (QWidget* control : it->second)
        show(control, key);
}

void SettingBinder::show(QWidget* control, const std::string& key) {
    const platform::Value value = settings_->settingValue(key);
    // Blocks valueChanged, toggled and the rest while the value is shown, so userChanged never
    // writes it back.
    const QSignalBlocker block(control);
    if (auto* slider = qobject_cast<QSlider*>(control)) {
        slider->setValue(sliderPosition(key, value.doubleValue()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setChecked(value.isNumber() && value.doubleValue() != 0);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        int index = -1;
        // The first item whose data equals the setting wins.
        for (int i = 0; i < combo->count() && index < 0; ++i) {
            const QVariant data = combo->itemData(i);
            if (data.isValid() && data.canConvert<platform::Value>() &&
                data.value<platform::Value>() == value)
                index = i;
        }
        // A combo without item data treats a numeric value as its index: 2 selects the third
        // entry.
        if (index < 0 && value.isNumber() && !combo->itemData(0).isValid()) index = int(value.int64Value());
        // An index past the end becomes -1, clearing the selection.
        combo->setCurrentIndex(index < combo->count() ? index : -1);
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        // A null shows an empty field; the formatter keeps the value as its last good number.
        field->setText(value.isNull() ? QString() : fieldText(value.doubleValue()));
        if (auto* formatter = qobject_cast<const LumivarNumberFormatter*>(field->validator()))
            const_cast<LumivarNumberFormatter*>(formatter)->setLastGoodNumber(value.doubleValue());
    }
}

void SettingBinder::userChanged(QWidget* control, const std::string& key) {
    platform::Value value;
    if (auto* slider = qobject_cast<QSlider*>(control)) {
        value = sliderValue(key, slider->value());
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        value = button->isChecked();
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        const QVariant data = combo->currentData();
        if (data.isValid() && data.canConvert<platform::Value>())
            value = data.value<platform::Value>();
        else
            value = int64_t(combo->currentIndex());
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        auto* formatter = qobject_cast<const LumivarNumberFormatter*>(field->validator());
        value = formatter ? const_cast<LumivarNumberFormatter*>(formatter)->getObjectValue(field->text())
                          : field->text().toDouble();
    } else {
        return;
    }
    settings_->setSettingValue(key, value);
    // The document notifies its observers; refresh the others of this key in case it did not.
    refresh(key);
}
