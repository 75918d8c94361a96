#pragma once
// The browser's thumbnail of a Photo CD image pack.
#include <QImage>
#include <filesystem>

namespace browser {

// The pack at its smallest level, through the Photo CD image wrapper; null when it cannot be read.
QImage photoCdThumbnail(const std::filesystem::path& file);

} // namespace browser
