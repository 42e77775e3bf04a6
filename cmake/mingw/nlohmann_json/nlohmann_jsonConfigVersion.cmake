# The version of Debian's package, read from its own version file.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
