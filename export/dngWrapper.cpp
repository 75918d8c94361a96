/*
 * Writes a 16-bit buffer as a DNG or TIFF file through a DngTiffWriter. If the constructor cannot
 * make the writer, it logs the failure and every write then fails with NoDngWriter. write fixes
 * the order of calls: the CFA pattern before setImage, then setImage before the fixed make, model
 * and software and the metadata, since those setters need a negative. A failed setImage is
 * reported only after the metadata pass. copyGroup sends some {TIFF} and {Exif} keys to the
 * writer's own text setters and every other key down the coded path. beforeGroups sets the
 * resolution before any group is read.
 */
#include "export/dngWrapper.h"

#include "export/ExportErrors.h"
#include "platform/ImageProperties.h"
#include "platform/Log.h"

#include <exception>
#include <functional>
#include <map>

using namespace platform;

dngWrapper::dngWrapper(int width, int height) {
    try {
        dngWriter_ = std::make_unique<DngTiffWriter>(width, height);
    } catch (const std::exception& e) {
        LV_LOG("%s cannot make a writer: %s", __PRETTY_FUNCTION__, e.what());
    }
}

dngWrapper::~dngWrapper() = default;

bool dngWrapper::writeToFile(const uint16_t* buffer, int outputFormat, const std::filesystem::path& fileName,
                             const std::filesystem::path& embedFile, const Value& metaData,
                             std::string_view type, Error* error) {
    return write(buffer, nullptr, outputFormat, fileName, embedFile, metaData, type, error);
}

bool dngWrapper::writeToFile(std::unique_ptr<uint16_t[]> buffer, int outputFormat,
                             const std::filesystem::path& fileName, const std::filesystem::path& embedFile,
                             const Value& metaData, std::string_view type, Error* error) {
    const uint16_t* samples = buffer.get();
    return write(samples, &buffer, outputFormat, fileName, embedFile, metaData, type, error);
}

bool dngWrapper::write(const uint16_t* buffer, std::unique_ptr<uint16_t[]>* owned, int outputFormat,
                       const std::filesystem::path& fileName, const std::filesystem::path& embedFile,
                       const Value& metaData, std::string_view type, Error* error) {
    if (!dngWriter_) return fail(error, exporting::errors::Table.error(exporting::errors::NoDngWriter));
    // Format 1 selects the one-plane RGGB mosaic. Any other value keeps the pattern set before,
    // which is three-plane RGB on a new writer.
    if (outputFormat == 1) dngWriter_->setCFAPattern(DngTiffWriter::kCFA_RGGB);
    Error imageError;
    const bool imageSet = dngWriter_->setImage(buffer, 0, &imageError);
    // The owned buffer is freed here whether or not setImage succeeded. The pointer overload only
    // lends its samples.
    if (owned) owned->reset(); // the writer's image holds the samples now
    // These are set before addMetaData, so a {TIFF} Make, Model or Software in the metadata
    // replaces them.
    dngWriter_->setMake(kFixedMake);
    dngWriter_->setModel(kFixedModel);
    dngWriter_->setSoftware(kFixedSoftware);
    addMetaData(metaData);
    if (!imageSet) return fail(error, std::move(imageError));
    std::string embedPath;
    if (!embedFile.empty()) {
        // This runs after addMetaData, and setDocumentName also sets the image description, so the
        // embedded file's name replaces any ImageDescription from the metadata.
        dngWriter_->setDocumentName(embedFile.filename().string().c_str());
        embedPath = embedFile.string();
    }
    // type need not be null-terminated, so it is copied for c_str.
    const std::string typeText(type);
    return dngWriter_->writeFile(fileName.c_str(), embedFile.empty() ? nullptr : embedPath.c_str(),
                                 typeText.c_str(), error);
}

void dngWrapper::copyGroup(const std::string& group, const Dictionary& properties) {
    DngTiffWriter& writer = *dngWriter_;
    using Setter = void (DngTiffWriter::*)(const char*);
    // The EXIF dates go by their codes, each to its own field: a capture date never takes
    // the other's value, nor the file's modification date (DateTime).
    static const std::map<std::string_view, Setter> exifSetters = {
        {kCGImagePropertyExifUserComment, &DngTiffWriter::setUserComment}};
    // DateTime goes to setDateTime, which fills each capture date only where none was given.
    static const std::map<std::string_view, Setter> tiffSetters = {
        {kCGImagePropertyTIFFImageDescription, &DngTiffWriter::setImageDescription},
        {kCGImagePropertyTIFFDocumentName, &DngTiffWriter::setDocumentName},
        {kCGImagePropertyTIFFSoftware, &DngTiffWriter::setSoftware},
        {kCGImagePropertyTIFFMake, &DngTiffWriter::setMake},
        {kCGImagePropertyTIFFModel, &DngTiffWriter::setModel},
        {kCGImagePropertyTIFFCopyright, &DngTiffWriter::setCopyright},
        {kCGImagePropertyTIFFDateTime, &DngTiffWriter::setDateTime}};
    // {ExifAux}, or any other group, gets no map, so all its entries take the coded path.
    const std::map<std::string_view, Setter>* setters = group == kCGImagePropertyExifDictionary ? &exifSetters
                                                        : group == kCGImagePropertyTIFFDictionary
                                                            ? &tiffSetters
                                                            : nullptr;
    for (const auto& [key, value] : properties) {
        // The default iterator is used only when setters is null, and it is then neither compared
        // nor dereferenced.
        const auto setter =
            setters ? setters->find(key) : std::map<std::string_view, Setter>::const_iterator();
        if (!setters || setter == setters->end()) {
            setEXIFFromMacImageProperty(key, properties);
            continue;
        }
        // A key without a text (an empty array among them) is skipped alone.
        if (auto text = decodeObject(properties, key, nullptr, nullptr))
            (writer.*(setter->second))(text->c_str());
    }
}

// The image's own resolution, when its metadata carries one; the writer keeps its
// default otherwise.
void dngWrapper::copyResolution(const Dictionary& tiff) {
    const auto number = [&](const char* key) {
        // A missing key reads as 0.0, which setResolution treats as not positive and ignores.
        const auto found = tiff.find(key);
        return found == tiff.end() ? 0.0 : found->second.doubleValue();
    };
    const double x = number(kCGImagePropertyTIFFXResolution), y = number(kCGImagePropertyTIFFYResolution);
    // A missing unit means 2, pixels per inch. For example, XResolution 300 and YResolution 300
    // with no unit call setResolution(300, 300, 2). A unit of 2.5 truncates to 2.
    const double unit =
        tiff.count(kCGImagePropertyTIFFResolutionUnit) ? number(kCGImagePropertyTIFFResolutionUnit) : 2;
    // Units outside 1 to 3, such as 0 or 4, never reach the writer.
    if (unit >= 1 && unit <= 3) dngWriter_->setResolution(x, y, uint32_t(unit));
}

void dngWrapper::beforeGroups(const Dictionary& root) {
    // The resolution is read here, before the group loop, so it does not depend on where {TIFF}
    // falls among the groups.
    if (const auto tiff = root.find(kCGImagePropertyTIFFDictionary); tiff != root.end())
        if (const Dictionary* properties = tiff->second.dictionary()) copyResolution(*properties);
}

void dngWrapper::setField(MetadataKey code, const std::string& text, int32_t iValue, double fValue) {
    // Both numeric forms pass unchanged with the text; the writer picks what the code needs.
    dngWriter_->setEXIFField(code, text.c_str(), iValue, fValue);
}
