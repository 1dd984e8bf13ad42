#!/usr/bin/env bash
# Installs, once, the Debian packages the build, the tests and the demo need.
# Fast when everything is present; uses sudo when not run as root.
set -euo pipefail

packages=(
  make cmake
  g++-mingw-w64-x86-64-posix   # the cross compiler, posix threads variant
  googletest                   # sources, built with the cross compiler
  wine wine64                  # runs the program and its tests
  fonts-wine                   # Wine's own fonts, MS Sans Serif among them
  xvfb                         # a virtual display for windows without a screen
  imagemagick                  # screenshots of the window
  wixl msitools                # builds the Windows Installer package and reads its tables
  osslsigncode openssl         # signs the exe and the package; the tests make a throwaway certificate
  clang lld                    # make lint: a second compiler and linker for the same target
  clang-tidy cppcheck          # make lint: static analysis
  clang-format                 # make lint: the layout check
  python3                      # make lint: reads the compile database; the administrators' recipes test reads JSON
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
