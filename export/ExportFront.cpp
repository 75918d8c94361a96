/*
 * Walks an image's property dictionary and passes its {Exif}, {TIFF} and {ExifAux} groups to the
 * writer, after first handing the whole root to beforeGroups. An entry reaches setField only when
 * its key maps to a metadata code and its value decodes to a text.
 */
#include "export/ExportFront.h"

#include "platform/ImageProperties.h"
#include "platform/Log.h"

#include <exception>

using namespace platform;

void ExportFront::addMetaData(const Value& metaData) {
    const Dictionary* root = metaData.dictionary();
    if (!root || !hasWriter()) return;
    try {
        beforeGroups(*root);
        // Groups other than the three listed are skipped whole, as are group values that are not
        // dictionaries.
        for (const auto& [group, value] : *root) {
            if (group != kCGImagePropertyExifDictionary && group != kCGImagePropertyTIFFDictionary &&
                group != kCGImagePropertyExifAuxDictionary)
                continue;
            if (const Dictionary* properties = value.dictionary()) copyGroup(group, *properties);
        }
    } catch (const std::exception& e) {
        // A throw in any group ends the whole walk; it is logged, not rethrown.
        LV_LOG("Exception %s in %s", e.what(), __PRETTY_FUNCTION__);
    }
}

void ExportFront::copyGroup(const std::string&, const Dictionary& properties) {
    for (const auto& entry : properties)
        setEXIFFromMacImageProperty(entry.first, properties);
}

void ExportFront::setEXIFFromMacImageProperty(std::string_view key, const Dictionary& properties) {
    if (!hasWriter()) return;
    try {
        // Keys with no metadata code are dropped silently.
        const auto code = metadataKeyForProperty(key);
        if (!code) return;
        // Both numbers start at zero and go to setField as decodeObject leaves them.
        int32_t iValue = 0;
        double fValue = 0.0;
        if (auto text = decodeObject(properties, key, &iValue, &fValue))
            setField(*code, *text, iValue, fValue);
    } catch (const std::exception& e) {
        LV_LOG("Exception %s in %s", e.what(), __PRETTY_FUNCTION__);
    }
}
