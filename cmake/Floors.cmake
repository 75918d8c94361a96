# The floors of the tree, lowest first. A source file may include headers of its own floor
# and of the floors below it, never of one above (cmake/CheckFloors.cmake checks it, run as
# the test IncludeFloors). A file belongs to the longest folder of the list its path starts
# with; tests/, bench/ and fuzz/ stand outside the floors.
set(LUMIVAR_FLOORS
    platform
    settings
    dng/foundation # streams, memory, strings, geometry, area tasks, tag codes
    dng/metadata
    dng/profile
    dng/image # images, the host, the negative, reading, opcodes, rendering
    dng/write
    tiling # the tiled-engine foundation: buffers, pixel storage, shared queue, tiled engine
    color
    raw/core # what the other raw/ folders build on
    raw
    raw/road # the decode road, above the stages it calls
    raw/wrapper
    photocd
    photocd/wrapper
    pipeline # the stages and the engine that chains them
    export
    display/widgets
    display
    app/common # what every feature of the application shares
    app/catalog
    app/presets
    app/document
    app/export
    app/photocd
    app/profiles
    app/inspector
    app/editing
    app/browser
    app/preferences
    app/shell
    app/automation
    app/main
    tools)
