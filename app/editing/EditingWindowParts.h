#pragma once
// The editing window's two links to its document, shared by the files that build and run the
// window: what the document asks of its window, and the settings as the controls see them.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/document/BindableSettings.h"
#include "app/document/DocumentWindow.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingWindow.h"
#include "platform/MainQueue.h"

// The document holds its windows; it holds this link, which never keeps the widget alive.
class EditingWindow::Link : public DocumentWindow {
  public:
    explicit Link(EditingWindow* window) : window_(window) {}
    platform::Rect activeTiledRect() override {
        return window_ ? window_->activeTiledRect() : platform::Rect{-1, -1, -1, -1};
    }
    void setTempAndTint(float temperature, float tint) override {
        if (window_) window_->setTempAndTint(temperature, tint);
    }
    void setSceneReferred(bool sceneReferred) override {
        if (window_) window_->setSceneReferred(sceneReferred);
    }
    void closeWindow() override {
        if (window_) window_->close();
    }

  private:
    QPointer<EditingWindow> window_;
};

// The document's settings as the controls see them; observations arrive on the main thread.
class EditingWindow::Settings : public BindableSettings {
  public:
    explicit Settings(std::shared_ptr<MyDocument> document) : document_(std::move(document)) {}
    ~Settings() override {
        for (const auto& [id, token] : tokens_)
            document_->removeObserver(token);
    }
    platform::Value settingValue(std::string_view key) const override {
        return document_->valueForKey(key).value_or(platform::Value());
    }
    void setSettingValue(std::string_view key, const platform::Value& value) override {
        document_->setValue(value, key);
    }
    int observeSetting(std::string_view key, std::function<void()> changed) override {
        auto alive = alive_;
        const platform::ObserverToken token =
            document_->addObserver(key, [alive, changed = std::move(changed)](const std::string&) {
                auto call = [alive, changed] {
                    if (*alive) changed();
                };
                if (platform::MainQueue::isMainThread())
                    call();
                else
                    platform::MainQueue::shared().async(call);
            });
        tokens_[++lastId_] = token;
        return lastId_;
    }
    void stopObserving(int id) override {
        auto it = tokens_.find(id);
        if (it == tokens_.end()) return;
        document_->removeObserver(it->second);
        tokens_.erase(it);
    }
    void detach() { *alive_ = false; }

  private:
    std::shared_ptr<MyDocument> document_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<int, platform::ObserverToken> tokens_;
    int lastId_ = 0;
};
