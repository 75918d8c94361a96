# Sourced from the repository's root by the scripts that use the Release build: installs what
# the build needs and sets B to the Release build folder, configuring it when it is new.
# LUMIVAR_RELEASE_BUILD names another folder (CI passes the one it has just built); a folder
# already configured is only brought up to date by the caller's build.
bash scripts/setup.sh
B=$(realpath -m "${LUMIVAR_RELEASE_BUILD:-build-release}")
if [ ! -f "$B/CMakeCache.txt" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIVAR_TESTS=OFF
fi
