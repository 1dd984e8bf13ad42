# Read by project() in the package test's second build folder: the same sources built and packaged
# as an older release, so that the upgrade is tested with a real older exe and package.
set(PROJECT_VERSION 0.9.0.0)
set(PROJECT_VERSION_MAJOR 0)
set(PROJECT_VERSION_MINOR 9)
set(PROJECT_VERSION_PATCH 0)
set(PROJECT_VERSION_TWEAK 0)
