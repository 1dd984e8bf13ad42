# scripts/package.sh builds the package with Debian's wixl; where there is none (Visual Studio on
# Windows), there is no msi target.
find_program(ZORV_WIXL wixl)
if(NOT ZORV_WIXL)
  message(STATUS "Package (msi target): off, no wixl found")
  return()
endif()

# make package: the Windows Installer package of the exe and the .com, build/package/ZorvBridgeOnOff-<version>.msi.
# It always runs, so that a certificate given in the environment (SIGN_PFX) is always used; it runs
# in the source folder, where make runs, so that a relative SIGN_PFX means what it says.
add_custom_target(msi
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/package.sh $<TARGET_FILE:ZorvBridgeOnOff>
          $<TARGET_FILE:ZorvBridgeOnOffConsole> ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/package
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  VERBATIM)
add_dependencies(msi ZorvBridgeOnOff ZorvBridgeOnOffConsole)
