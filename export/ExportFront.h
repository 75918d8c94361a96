#pragma once
// What the DNG and OpenEXR export fronts share: the image's property dictionary goes to the
// writer one {TIFF}, {Exif} or {ExifAux} entry at a time, under its metadata code.
#include "export/MetadataKey.h"
#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ExportFront {
  public:
    virtual ~ExportFront() = default;

    // Copies {TIFF}, {Exif} and {ExifAux} entries into the writer; nothing without a writer.
    void addMetaData(const platform::Value& metaData);
    // One entry, when its key has a code and its value a text.
    void setEXIFFromMacImageProperty(std::string_view key, const platform::Dictionary& properties);
    static std::optional<std::string> decodeObject(const platform::Dictionary& properties,
                                                   std::string_view key, int32_t* iValue, double* fValue) {
        return decodeMetadataValue(properties, key, iValue, fValue);
    }

    static bool logThisObject() { return false; }

  protected:
    virtual bool hasWriter() const = 0;
    // Hands one entry's value to the writer.
    virtual void setField(MetadataKey code, const std::string& text, int32_t iValue, double fValue) = 0;
    // Before the groups, with the whole dictionary: nothing by default.
    virtual void beforeGroups(const platform::Dictionary&) {}
    // One group's entries: each through setEXIFFromMacImageProperty by default.
    virtual void copyGroup(const std::string& group, const platform::Dictionary& properties);
};
