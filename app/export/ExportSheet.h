#pragma once
// Export and the external-editor update of one document's window: the save chooser in the
// photo's folder, the render on the shared queue, the progress sheet over the window while
// it runs and the alert that names what failed.
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Geometry.h"

class MyDocument;
class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

class ExportSheet : public QObject {
    Q_OBJECT
  public:
    // The sheet belongs to the window: it goes when the window goes, and a render still
    // running then reports to nobody.
    ExportSheet(QWidget* window, std::shared_ptr<MyDocument> document);

    void exportAsType(const std::string& type);
    // The type the document's export setting selects.
    void exportAsSelected();
    void extEditorUpdate();

    bool running() const { return running_ > 0; }
    // The text of the last export or update error shown, empty when none.
    const QString& lastPresentedError() const { return lastError_; }

  private:
    void startTask(const std::filesystem::path& url, const std::string& type, const platform::Rect& crop,
                   const QString& title);
    void showProgressSheet(int value, const QString& text);
    void presentError(std::optional<platform::Error> error);

    QWidget* window_;
    std::shared_ptr<MyDocument> document_;
    QDialog* progressSheet_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressText_ = nullptr;
    int running_ = 0;
    QString lastError_;
};
