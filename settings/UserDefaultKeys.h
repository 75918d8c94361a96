#pragma once
// Every user-default key, once: the program-wide preferences kept in the user's defaults file,
// read from every layer (the engine, the decoders' wrappers, the colour profiles and the
// application). Keys are the stored names: changing one loses what users have set.
#include <string_view>

namespace settings::defaults {

// Registered at start, with their first values (the application's tables).
inline constexpr std::string_view ShowSplashScreen = "ShowSplashScreen";
inline constexpr std::string_view ShowPopoverHelp = "ShowPopoverHelp";
inline constexpr std::string_view ShowOnlyPCDFiles = "ShowOnlyPCDFiles";
inline constexpr std::string_view ResolutionSelect = "ResolutionSelect";
inline constexpr std::string_view AutomaticColorProfile = "AutomaticColorProfile";
inline constexpr std::string_view UseAdvancedInterpolation = "UseAdvancedInterpolation";
inline constexpr std::string_view ShowExternalProfiles = "ShowExternalProfiles";
inline constexpr std::string_view DisableFrameBuffer = "DisableFrameBuffer";
inline constexpr std::string_view DisableImageCache = "DisableImageCache";
inline constexpr std::string_view DisableFastScreenUpdates = "DisableFastScreenUpdates";
inline constexpr std::string_view BrowserFileSelect = "BrowserFileSelect";
inline constexpr std::string_view EnableNewPV = "enableNewPV";
inline constexpr std::string_view EnableHighQualityDisplay = "EnableHighQualityDisplay";
inline constexpr std::string_view SilentlyOverwrite = "SilentlyOverwrite";
inline constexpr std::string_view EnableCinematic = "enableCinematic";

// Kept by the program, not registered.
inline constexpr std::string_view LumivarIsRunning = "LumivarIsRunning";
inline constexpr std::string_view ImageDirectory = "imageDirectory";
// File > Open Recent: the paths of the last files opened in a window, newest first.
inline constexpr std::string_view RecentDocuments = "RecentDocuments";
// Folders the user chose, stored as plain absolute paths.
inline constexpr std::string_view RawSearchDirectoryBookmark = "rawSearchDirectoryBookmark";
inline constexpr std::string_view ImageDirectoryBookmark = "imageDirectoryBookmark";
inline constexpr std::string_view ExportDirectoryBookmark = "exportDirectoryBookmark";
// Read only: the desktop's light or dark appearance.
inline constexpr std::string_view AppleInterfaceStyle = "AppleInterfaceStyle";

// Every key above, for the checks that keep them spelled out here only.
inline constexpr std::string_view All[] = {
    ShowSplashScreen,           ShowPopoverHelp,        ShowOnlyPCDFiles,
    ResolutionSelect,           AutomaticColorProfile,  UseAdvancedInterpolation,
    ShowExternalProfiles,       DisableFrameBuffer,     DisableImageCache,
    DisableFastScreenUpdates,   BrowserFileSelect,      EnableNewPV,
    EnableHighQualityDisplay,   SilentlyOverwrite,      EnableCinematic,
    LumivarIsRunning,           ImageDirectory,         RecentDocuments,
    RawSearchDirectoryBookmark, ImageDirectoryBookmark, ExportDirectoryBookmark,
    AppleInterfaceStyle,
};

} // namespace settings::defaults
