/*
 * Adapts MyDocument to batch export's document interface: the factory creates a document and reads
 * the file into it, and the wrapper forwards preset values and the export to it, then closes it.
 */
#include "app/export/MyDocumentBatch.h"

#include "app/document/MyDocument.h"

namespace browser {
namespace {

class MyDocumentBatch : public BatchDocument {
  public:
    explicit MyDocumentBatch(std::shared_ptr<MyDocument> document) : document_(std::move(document)) {}
    // A document dropped after a failed export is still closed; close() checks isClosed, so an
    // earlier explicit close is not repeated.
    ~MyDocumentBatch() override { close(); }

    void addSettingValues(const platform::Dictionary& preset) override {
        document_->addSettingValues(preset);
    }
    bool exportToURL(const std::filesystem::path& destination, std::string_view type,
                     platform::Error* error) override {
        // A zero rectangle exports the whole image, and true lets the engine's images go instead
        // of restoring the display.
        return document_->exportToURL(destination, type, platform::Rect{0, 0, 0, 0}, true, error);
    }
    void close() override {
        if (!document_->isClosed()) document_->close();
    }

  private:
    std::shared_ptr<MyDocument> document_;
};

} // namespace

std::unique_ptr<BatchDocument> MyDocumentBatchFactory::makeDocument(const std::filesystem::path& source,
                                                                    platform::Error* error) {
    std::shared_ptr<MyDocument> document = MyDocument::create();
    // Null when no document is created or the read fails; read fills the error.
    if (!document || !document->read(source.string(), error)) return nullptr;
    return std::make_unique<MyDocumentBatch>(std::move(document));
}

} // namespace browser
