# make package: the Windows Installer package of the exe, build/package/ZorvBridgeOnOff-<version>.msi.
# It always runs, so that a certificate given in the environment (SIGN_PFX) is always used.
add_custom_target(msi
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/package.sh $<TARGET_FILE:ZorvBridgeOnOff> ${PROJECT_VERSION}
          ${CMAKE_BINARY_DIR}/package
  VERBATIM)
add_dependencies(msi ZorvBridgeOnOff)
