/*
 * Turns a float RGBA render into an OpenEXR file: the constructor tries to make one writer, and
 * each write sets its pixel type and alpha from the output format, copies the metadata into its
 * header, then writes.
 */
#include "export/exrWrapper.h"

#include "platform/ImageProperties.h"
#include "platform/Log.h"

#include <exception>

using namespace platform;

exrWrapper::exrWrapper(int width, int height) {
    try {
        exrWriter_ = std::make_unique<exrWriter>(width, height);
    } catch (const std::exception& e) {
        LV_LOG("%s cannot make a writer: %s", __PRETTY_FUNCTION__, e.what());
    }
}

exrWrapper::~exrWrapper() = default;

bool exrWrapper::writeToFile(const float* buffer, int outputFormat, const std::filesystem::path& fileName,
                             const Value& metaData, std::string_view /*type*/, Error* error) {
    if (!exrWriter_) return fail(error, exporting::errors::Table.error(exporting::errors::NoExrWriter));
    exrWriter_->setWriteChromaticities(false);
    // Format 3, for example, gives float samples (3 % 2 == 1) without alpha (3 >= 2).
    if (outputFormat >= 0 && outputFormat <= 3) {
        exrWriter_->setFloatPixels(outputFormat % 2 == 1);
        exrWriter_->setOmitAlpha(outputFormat >= 2);
    }
    addMetaData(metaData);
    return exrWriter_->write(buffer, fileName.c_str(), error);
}

// Dereferences the writer unchecked, so it may run only while one exists.
void exrWrapper::setField(MetadataKey code, const std::string& text, int32_t iValue, double fValue) {
    exrWriter_->setMetadata(code, text, iValue, fValue);
}
