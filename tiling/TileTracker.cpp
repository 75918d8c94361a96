/*
 * Atomics cannot be copied, so state and pass are loaded one by one.
 */
#include "tiling/TileTracker.h"

TileTracker::TileTracker(const TileTracker& other)
    : location_(other.location_), state_(other.state()), passTrack_(other.passTrack()) {}
